/*
 * Counts and sums the files below each partition folder of a quarantine, and offers helpers to
 * format sizes and to pick the first paths of a list. FileWalk keeps its own stack of folders and
 * lists one at a time, as the caller asks for files. Summaries are built on that walk; a full scan
 * is a rescan for which no earlier entries are known. Sorting goes through lower-cased keys that
 * remember their position in the source list.
 */
#include "disposal/quarantine_summary.h"

#include "catalogue/paths.h"
#include "catalogue/text_compare.h"
#include "platform/directory_listing.h"
#include "platform/file_status.h"

#include <algorithm>

namespace lichtsieb {

namespace {

constexpr double BYTES_PER_GB = 1073741824.0;

struct KeyedName {
    QString key;
    qsizetype index = 0;
};

// Stable order of `texts` by lower-cased code points; each text is lower-cased once.
std::vector<KeyedName> keyed(const QStringList& texts) {
    std::vector<KeyedName> keys;
    keys.reserve(std::size_t(texts.size()));
    for (qsizetype i = 0; i < texts.size(); ++i)
        keys.push_back({lower_case_key(texts[i]), i});
    return keys;
}

// Equal keys fall back to the position, which gives the unstable std::sort and std::partial_sort
// one fixed result: "B.jpg" at 0 stays before "b.jpg" at 1.
bool keyed_less(const KeyedName& a, const KeyedName& b) {
    const int order = compare_code_points(a.key, b.key);
    return order != 0 ? order < 0 : a.index < b.index;
}

// The partition folders of the quarantine, sorted by name without regard to case; absent when
// the quarantine folder cannot be listed.
std::optional<QStringList> partition_names(const QString& root) {
    const std::optional<FileStatus> status = read_file_status(root);
    if (!status || !status->is_directory)
        return std::nullopt;
    const std::optional<DirectoryEntries> entries = list_directory(root);
    if (!entries)
        return std::nullopt;
    std::vector<KeyedName> keys = keyed(entries->folders);
    std::sort(keys.begin(), keys.end(), keyed_less);
    QStringList names;
    names.reserve(entries->folders.size());
    for (const KeyedName& k : keys)
        names.append(entries->folders[k.index]);
    return names;
}

} // namespace

QString format_size_gb(qint64 size_bytes) {
    // 1610612736 bytes give "1.50"; 5242880 bytes give "0.00", since two decimals round small
    // sizes away.
    return QString::number(double(size_bytes) / BYTES_PER_GB, 'f', 2);
}

FileWalk::FileWalk(const QString& root) {
    pending_folders_.push_back(normalize_path(root));
}

// Loops until a file turns up or the stack is empty, so folders without files are passed through
// within one call. Once absent was returned, further calls return absent again.
std::optional<QString> FileWalk::next() {
    for (;;) {
        if (next_file_ < files_.size())
            return join_path(folder_, files_[next_file_++]);
        if (pending_folders_.empty())
            return std::nullopt;
        folder_ = std::move(pending_folders_.back());
        pending_folders_.pop_back();
        // Cleared before the listing: if that fails, the loop must not hand out the previous
        // folder's names under the new folder_.
        files_.clear();
        next_file_ = 0;
        std::optional<DirectoryEntries> entries = list_directory(folder_);
        if (!entries)
            continue;
        files_ = std::move(entries->files);
        // Reversed onto the stack, so that the subfolders are walked in listing order.
        for (qsizetype i = entries->folders.size(); i-- > 0;)
            pending_folders_.push_back(join_path(folder_, entries->folders[i]));
    }
}

FileWalk iter_files_recursive(const QString& root) {
    return FileWalk(root);
}

PartitionSummary summarize_partition(const QString& partition, const QString& folder) {
    PartitionSummary summary{partition, normalize_path(folder), 0, 0};
    for (const QString& file : iter_files_recursive(summary.path)) {
        // A file that disappears between listing and reading is left out of both figures, so count
        // and sum describe the same files.
        if (const std::optional<FileStatus> status = read_file_status(file)) {
            ++summary.file_count;
            summary.size_bytes += status->size;
        }
    }
    return summary;
}

QList<PartitionSummary> scan_quarantine_summary(const QString& quarantine_root) {
    return rescan_quarantine_summary(quarantine_root, {}, QString());
}

QList<PartitionSummary> rescan_quarantine_summary(const QString& quarantine_root,
                                                  const QList<PartitionSummary>& previous,
                                                  const QString& touched_partition) {
    const QString root = normalize_path(quarantine_root);
    const std::optional<QStringList> names = partition_names(root);
    QList<PartitionSummary> summary;
    if (!names)
        return summary;
    summary.reserve(names->size());
    for (const QString& name : *names) {
        const QString folder = join_path(root, name);
        // The path must match as well as the name, so an entry from another quarantine root with
        // the same label is not reused.
        const auto known = std::find_if(previous.begin(), previous.end(), [&](const PartitionSummary& p) {
            return p.partition == name && p.path == folder;
        });
        if (name != touched_partition && known != previous.end())
            summary.append(*known);
        else
            summary.append(summarize_partition(name, folder));
    }
    return summary;
}

QStringList first_in_path_order(const QStringList& files, qsizetype count) {
    // Keeps keys.begin() + count within the vector below: a negative count becomes 0, one beyond
    // the list its full size.
    count = std::clamp<qsizetype>(count, 0, files.size());
    std::vector<KeyedName> keys = keyed(files);
    std::partial_sort(keys.begin(), keys.begin() + count, keys.end(), keyed_less);
    QStringList first;
    first.reserve(count);
    for (qsizetype i = 0; i < count; ++i)
        first.append(files[keys[std::size_t(i)].index]);
    return first;
}

} // namespace lichtsieb
