#pragma once

#include <QString>
#include <QStringList>

namespace lichtsieb {

// The question before a portion: `sentence`, an empty line, the first 10 files of the portion
// one per line and, for a longer portion, "… und N weitere".
QString portion_question_text(const QString& sentence, const QStringList& files);

// What the box after a portion adds to its count line: the protocol, and when the protocol
// stopped taking rows, why and how many files of the portion were left untouched.
QString portion_outcome_text(const QString& counts_line, const QString& protocol_path,
                             const QString& protocol_error, qsizetype untouched);

} // namespace lichtsieb
