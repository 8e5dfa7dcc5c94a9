#pragma once

#include <QByteArray>
#include <QString>

#include <optional>

namespace lichtsieb {

// A file that grows by whole records (protocol rows, journal entries): an append lands whole or,
// when the system takes only part of it (a full disk, a size limit), is cut back to where it
// started, so that a reader never finds half a record left by a refused write. A process killed
// in the middle of a write can still leave a partial record; readers of such files look for the
// end of the last whole one.
class RecordFile {
public:
    RecordFile() = default;
    ~RecordFile();
    RecordFile(RecordFile&& other) noexcept;
    RecordFile& operator=(RecordFile&& other) noexcept;
    RecordFile(const RecordFile&) = delete;
    RecordFile& operator=(const RecordFile&) = delete;

    enum class Opening {
        Emptied,  // created, or emptied when it exists
        New,      // created; fails when the name exists
        Existing, // opened as it is; fails when nothing is there
        Kept,     // created when missing, else opened as it is
    };

    // False with a German text in `error`; the file is then closed.
    bool open(const QString& path, Opening opening, QString* error);
    bool is_open() const { return fd_ >= 0; }
    const QString& path() const { return path_; }

    // An exclusive advisory lock held until close, which tells another process that this file is in
    // use. Absent when it could not be asked for; false when another process holds it.
    std::optional<bool> try_lock(QString* error);

    // Writes `record` at the end, whole or not at all; with `synced` it is on the disk on return.
    bool append(const QByteArray& record, bool synced, QString* error);
    // The whole content, read from the start.
    std::optional<QByteArray> read_all(QString* error);
    // Cuts the file to `size` bytes; later appends go to the new end.
    bool truncate(qint64 size, QString* error);
    bool sync(QString* error);
    // Removes the file's name; the file stays open (and locked) until close.
    bool remove(QString* error);
    // False when the last buffered write turned out not to have arrived.
    bool close(QString* error);

    // The system's reason for `err` as the program words it; a full disk in German.
    static QString error_text(int err);

private:
    QString path_;
    int fd_ = -1;
    qint64 end_ = 0;
};

} // namespace lichtsieb
