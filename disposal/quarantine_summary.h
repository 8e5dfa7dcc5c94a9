#pragma once

#include <QList>
#include <QString>
#include <QStringList>

#include <optional>
#include <vector>

namespace lichtsieb {

// One partition folder of the quarantine (the first level of the mirror tree).
struct PartitionSummary {
    QString partition;     // the folder's name, the partition label
    QString path;          // the folder's normalised path
    qint64 file_count = 0; // files at any depth whose size could be read
    qint64 size_bytes = 0; // the sum of their sizes

    friend bool operator==(const PartitionSummary&, const PartitionSummary&) = default;
};

// Gigabytes (bytes / 1073741824) with two decimals and a decimal point, whatever the locale.
QString format_size_gb(qint64 size_bytes);

// The files below a folder, at any depth, produced while the caller consumes them: the files of a
// folder first, then its subfolders one after another, each in the order the file system lists
// them. Folders that cannot be listed are passed over; links to folders are never entered (a
// link to a file is a file).
class FileWalk {
public:
    explicit FileWalk(const QString& root);

    // The next file's normalised path, or absent at the end.
    std::optional<QString> next();

    class iterator;
    struct sentinel {};
    iterator begin();
    sentinel end() const { return {}; }

private:
    std::vector<QString> pending_folders_; // a stack: the next folder to list is at the back
    QString folder_;                       // the folder whose files are being handed out
    QStringList files_;
    qsizetype next_file_ = 0;
};

class FileWalk::iterator {
public:
    using value_type = QString;
    using difference_type = std::ptrdiff_t;

    iterator() = default;
    explicit iterator(FileWalk* walk)
        : walk_(walk)
        , current_(walk->next()) {}
    const QString& operator*() const { return *current_; }
    iterator& operator++() {
        current_ = walk_->next();
        return *this;
    }
    void operator++(int) { ++*this; }
    friend bool operator==(const iterator& it, sentinel) { return !it.current_; }

private:
    FileWalk* walk_ = nullptr;
    std::optional<QString> current_;
};

inline FileWalk::iterator FileWalk::begin() {
    return iterator(this);
}

FileWalk iter_files_recursive(const QString& root);

// The partition folders directly in the quarantine folder, sorted by name without regard to case,
// each with its count and size. Files directly in the quarantine folder, and links there (they
// are not partitions the program made), are left out. Empty when the folder does not exist or
// cannot be listed.
QList<PartitionSummary> scan_quarantine_summary(const QString& quarantine_root);

// The same list after a change inside one partition: the partition folders are listed afresh, the
// touched one and any new one are counted, and every other keeps its entry from `previous`, so
// that one portion does not cost a walk of the whole quarantine.
QList<PartitionSummary> rescan_quarantine_summary(const QString& quarantine_root,
                                                  const QList<PartitionSummary>& previous,
                                                  const QString& touched_partition);

// Counts the files below one partition folder and sums their sizes.
PartitionSummary summarize_partition(const QString& partition, const QString& folder);

// The first `count` of `files` in the order of their lower-cased full paths (code point order),
// ties in the order given.
QStringList first_in_path_order(const QStringList& files, qsizetype count);

} // namespace lichtsieb
