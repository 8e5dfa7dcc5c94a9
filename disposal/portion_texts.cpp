/*
 * Builds the German texts shown before and after a portion, with paths passed through
 * displayable_path so that names with undecodable bytes can still be shown.
 */
#include "disposal/portion_texts.h"

#include "platform/native_names.h"

#include <algorithm>

namespace lichtsieb {

namespace {

constexpr qsizetype QUESTION_FILE_LINES = 10;

} // namespace

QString portion_question_text(const QString& sentence, const QStringList& files) {
    QStringList lines{sentence, QString()};
    // With 12 files, 10 are listed and the last line reads "… und 2 weitere"; with exactly 10 no
    // such line follows.
    const qsizetype shown = std::min(QUESTION_FILE_LINES, files.size());
    for (qsizetype i = 0; i < shown; ++i)
        lines.append(displayable_path(files[i]));
    if (files.size() > shown)
        lines.append(QStringLiteral("… und %1 weitere").arg(files.size() - shown));
    return lines.join(u'\n');
}

QString portion_outcome_text(const QString& counts_line, const QString& protocol_path,
                             const QString& protocol_error, qsizetype untouched) {
    QString text = counts_line + QStringLiteral("\nProtokoll: ") + displayable_path(protocol_path);
    // The error text goes in with the last arg, so a "%1" inside it is not mistaken for a
    // placeholder.
    if (!protocol_error.isEmpty())
        text += QStringLiteral("\n\nDas Protokoll nimmt keine Zeile mehr an; %1 Datei(en) der Portion "
                               "blieben deshalb unberührt:\n%2")
                    .arg(untouched)
                    .arg(protocol_error);
    return text;
}

} // namespace lichtsieb
