#pragma once

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>

namespace lichtsieb::test {

// The rows of a protocol file, parsed by the rules of the format (quotes, doubled quotes,
// CR LF row ends). Fails the current test on malformed input via an empty result and `error`.
QList<QStringList> parse_protocol(const QByteArray& bytes, QString* error);

} // namespace lichtsieb::test
