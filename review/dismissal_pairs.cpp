/*
 * Works out which pairs of contents a "Kein Duplikat" marking covers and words the messages about
 * it. Pairs are built from content hashes, not paths, so a pair stands for all copies of its two
 * contents, and paths_by_content leads from a hash back to the files.
 */
#include "review/dismissal_pairs.h"

#include <QSet>

namespace lichtsieb {

// Unless member_is_kept is set, member must be a valid index into the group, as it is used
// unchecked to read the content.
QList<ContentPair> dismissal_pairs(const Group& group, qsizetype member, bool member_is_kept) {
    QStringList contents;
    contents.reserve(group.size());
    for (const ImageRecord& record : group)
        contents.append(record.sha256);
    if (member_is_kept)
        return pairs_among(contents);
    QList<ContentPair> pairs;
    QSet<QString> seen;
    for (qsizetype i = 0; i < contents.size(); ++i) {
        if (i == member)
            continue;
        const std::optional<ContentPair> pair = content_pair(contents[member], contents[i]);
        // Copies among the other members repeat a content: for contents A, B, B and member 0, the
        // pair of A and B comes up twice and is kept once.
        if (!pair || seen.contains(pair->low + pair->high))
            continue;
        seen.insert(pair->low + pair->high);
        pairs.append(*pair);
    }
    return pairs;
}

QHash<QString, QStringList> paths_by_content(const ImageRecordList& records) {
    QHash<QString, QStringList> paths;
    for (const ImageRecord& record : records) {
        // The first look-up of a content creates its empty list. Records without a hash gather
        // under one empty key.
        QStringList& known = paths[record.sha256];
        if (!known.contains(record.path))
            known.append(record.path);
    }
    return paths;
}

QString dismissed_count_text(qsizetype count) {
    return count == 1 ? QStringLiteral("Als verschieden markiert: 1 Paar")
                      : QStringLiteral("Als verschieden markiert: %1 Paare").arg(count);
}

QString dismiss_button_tool_tip() {
    return QStringLiteral("Markiert die gewählte Datei als verschieden von den anderen Dateien ihrer Gruppe, "
                          "in der Zeile der behaltenen Datei die ganze Gruppe. Als verschieden markierte "
                          "Bilder zeigt Lichtsieb nicht mehr zusammen als ähnlich an.");
}

QString dismissal_log_text(int group_number, const QString& path, bool whole_group, qsizetype pairs) {
    if (whole_group)
        return QStringLiteral("Gruppe %1 als „Kein Duplikat“ markiert: %2 Paare.")
            .arg(group_number)
            .arg(pairs);
    // The path is filled in last, because a later arg() would also replace a marker such as %1
    // inside a file name.
    return QStringLiteral("Als „Kein Duplikat“ zu den anderen Dateien der Gruppe %1 markiert: %2")
        .arg(group_number)
        .arg(path);
}

} // namespace lichtsieb
