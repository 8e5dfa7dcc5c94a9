/*
 * Looks through the arguments in order for a request for the version or the help. The first match
 * decides: "--help --version" prints the help.
 */
#include "app/program_arguments.h"

namespace lichtsieb {

std::optional<QString> terminal_answer(const QStringList& arguments, const QString& version) {
    for (const QString& argument : arguments) {
        // Compares the whole argument, so "--version=1" does not match and is passed over.
        if (argument == u"--version")
            return QStringLiteral("lichtsieb %1\n").arg(version);
        if (argument == u"--help" || argument == u"-h")
            return QStringLiteral(R"(Aufruf: lichtsieb [--help | --version] [Qt-Optionen]

Findet doppelte und ähnliche Fotos und räumt sie behutsam auf: in den
Papierkorb oder in eine Quarantäne, aus der sich alles wiederherstellen lässt.
Ohne Argumente öffnet sich das Fenster; alles Weitere stellst du dort ein.

  --help, -h   Zeigt die Hilfe und endet, ohne ein Fenster zu öffnen.
  --version    Zeigt die Version und endet, ohne ein Fenster zu öffnen.

Die übrigen Argumente nimmt Qt, etwa -platform oder -style.
Mehr in lichtsieb(1).
)");
    }
    // Also the result for an empty list.
    return std::nullopt;
}

} // namespace lichtsieb
