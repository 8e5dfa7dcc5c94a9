#pragma once

#include <QString>
#include <QStringList>

#include <optional>

namespace lichtsieb {

// What the window program prints on the terminal instead of opening its window, for the
// arguments after the program name: the help for "--help" or "-h", the version for "--version";
// absent when the window opens. Every other argument is left to the toolkit.
std::optional<QString> terminal_answer(const QStringList& arguments, const QString& version);

} // namespace lichtsieb
