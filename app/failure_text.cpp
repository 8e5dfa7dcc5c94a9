#include "app/failure_text.h"

#include <exception>

namespace lichtsieb {

QString current_failure_text() {
    try {
        throw;
    } catch (const std::exception& error) {
        return QString::fromLocal8Bit(error.what());
    } catch (...) {
        return QStringLiteral("Unbekannter Fehler");
    }
}

} // namespace lichtsieb
