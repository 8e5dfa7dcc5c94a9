/*
 * Finds the links that a keep move left without a target and writes them into the run's report.
 * The search goes from the moved source paths to their content hashes, and from these to the other
 * records of the same content, which are the only paths probed. Records already rewritten to the
 * new paths would match no source path and so yield no links.
 */
#include "review/dangling_links.h"

#include "disposal/delete_worker.h"

#include <QSet>

#include <algorithm>

namespace lichtsieb {

namespace {

constexpr qsizetype REPORT_LINK_LINES = 8;

} // namespace

QStringList dangling_links_after_keep_move(const ImageRecordList& records, const FileOperationResult& result,
                                           const EntryProbe& probe) {
    if (result.action_mode != ACTION_MODE_KEEP_MOVE || result.moved_targets.isEmpty())
        return {};
    QSet<QString> moved;
    for (const auto& move : result.moved_targets)
        moved.insert(move.first);
    QSet<QString> moved_contents;
    for (const ImageRecord& record : records) {
        // A record without a hash adds nothing here, since an empty entry would make every
        // unhashed record a candidate below.
        if (!record.sha256.isEmpty() && moved.contains(record.path))
            moved_contents.insert(record.sha256);
    }
    QStringList links;
    QSet<QString> looked_at;
    for (const ImageRecord& record : records) {
        if (!moved_contents.contains(record.sha256) || moved.contains(record.path) ||
            looked_at.contains(record.path))
            continue;
        looked_at.insert(record.path);
        // Something is there, but nothing can be read through it: a link whose target is gone.
        const EntryStatus status = probe(record.path);
        if (status.exists && !status.identity)
            links.append(record.path);
    }
    return links;
}

void report_dangling_links(OperationReport& report, const QStringList& links) {
    if (links.isEmpty())
        return;
    for (const QString& link : links)
        report.log_lines << QStringLiteral("Verknüpfung zeigt jetzt ins Leere: %1").arg(link);
    // The empty first entry makes the blank line: one line break ends the text already in the box,
    // the next follows the empty entry.
    QStringList box{QString(), QStringLiteral("%1 Verknüpfung(en) zeigen jetzt ins Leere").arg(links.size())};
    // With 11 links this takes 8 and the line below counts 3 more; with 3 links the minimum keeps
    // first() within the list.
    box << links.first(std::min(REPORT_LINK_LINES, links.size()));
    if (links.size() > REPORT_LINK_LINES)
        box << QStringLiteral("... und %1 weitere").arg(links.size() - REPORT_LINK_LINES);
    report.box_text += u'\n' + box.join(u'\n');
}

} // namespace lichtsieb
