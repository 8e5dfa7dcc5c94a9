#pragma once

#include <QList>
#include <QString>
#include <QStringList>

namespace lichtsieb::test {

// Rows of the program's CSV dialect: fields separated by ";", quotes around fields that hold ";",
// quotes or line ends (a quote inside doubled), CR LF after each row. `well_formed` is false when
// the text breaks that dialect anywhere.
QList<QStringList> parse_csv(const QString& text, bool* well_formed);

} // namespace lichtsieb::test
