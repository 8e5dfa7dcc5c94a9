/*
 * Writes a line-based journal of intended moves beside a protocol file and reads such a journal
 * back. MoveJournal is the writing side: open takes the lock and writes the header, record adds an
 * intent, settle cuts the file back to the header, and finish removes it, while abandon leaves it
 * on disk. parse_journal is the reading side and yields the intents up to the first line that does
 * not hold. Both sides share the tags, the escaping and the check, so a change of format has to be
 * made in both. open must succeed before record or settle, since it sets the length settle cuts
 * back to.
 */
#include "disposal/move_journal.h"

#include "platform/native_names.h"

#include <QList>

namespace lichtsieb {

namespace {

constexpr char HEADER_TAG[] = "lichtsieb-journal";
// parse_journal reports no header for another version, and reconcile_journal then leaves the file
// alone. Raise it whenever the fields change.
constexpr char FORMAT_VERSION[] = "1";
constexpr char INTENT_TAG[] = "move";
constexpr int INTENT_FIELDS = 9; // tag, index, source, target, device, inode, size, mtime, check

// Every byte that could split a field or a line, and the escape itself, as %XX.
QByteArray escape(const QByteArray& bytes) {
    QByteArray out;
    out.reserve(bytes.size());
    for (const char c : bytes) {
        // char may be signed; without the cast a byte such as 0xC3 would be negative and count as
        // a control character below.
        const auto byte = static_cast<unsigned char>(c);
        // Covers the space between fields and the line feed that ends a line: "a b%" becomes
        // "a%20b%25". Bytes from 0x80 up stay as they are.
        if (byte <= 0x20 || byte == 0x7f || c == '%') {
            out += '%';
            // Padded because unescape reads exactly two digits: a line feed is "0a", not "a".
            out += QByteArray::number(byte, 16).rightJustified(2, '0');
        } else {
            out += c;
        }
    }
    return out;
}

// Reverses escape; absent when a '%' is not followed by two hex digits.
std::optional<QByteArray> unescape(const QByteArray& text) {
    QByteArray out;
    out.reserve(text.size());
    for (qsizetype i = 0; i < text.size(); ++i) {
        if (text[i] != '%') {
            out += text[i];
            continue;
        }
        bool ok = false;
        // Without two characters left, `ok` stays false, so a text ending in "%2" is rejected
        // instead of read past its end.
        const int byte = i + 2 < text.size() ? text.mid(i + 1, 2).toInt(&ok, 16) : 0;
        if (!ok)
            return std::nullopt;
        out += char(byte);
        i += 2;
    }
    return out;
}

// FNV-1a: a line that a kill cut short or that another program changed does not pass for whole.
QByteArray check_of(const QByteArray& line) {
    // Unsigned arithmetic wraps modulo 2^64, which the hash relies on.
    quint64 hash = 14695981039346656037ULL;
    for (const char c : line) {
        hash ^= static_cast<unsigned char>(c);
        hash *= 1099511628211ULL;
    }
    return QByteArray::number(hash, 16).rightJustified(16, '0');
}

// Accepts a line only as a whole: a wrong field count, check, path or number makes it absent, so
// no half-filled intent gets out.
std::optional<MoveIntent> parse_intent(const QByteArray& line) {
    const QList<QByteArray> fields = line.split(' ');
    if (fields.size() != INTENT_FIELDS || fields[0] != INTENT_TAG)
        return std::nullopt;
    // The check covers everything before the space in front of it, the same bytes
    // format_move_intent hashed.
    const qsizetype checked = line.size() - fields.last().size() - 1;
    if (check_of(line.left(checked)) != fields.last())
        return std::nullopt;
    const std::optional<QByteArray> source = unescape(fields[2]);
    const std::optional<QByteArray> target = unescape(fields[3]);
    bool ok[5] = {};
    MoveIntent intent;
    intent.file_index = fields[1].toInt(&ok[0]);
    intent.identity.device = fields[4].toULongLong(&ok[1]);
    intent.identity.file = fields[5].toULongLong(&ok[2]);
    intent.size = fields[6].toLongLong(&ok[3]);
    intent.mtime_ns = fields[7].toLongLong(&ok[4]);
    if (!source || !target || source->isEmpty() || target->isEmpty() || intent.file_index < 0)
        return std::nullopt;
    // A failed conversion gives 0, which would pass for a real value; only the flags tell them
    // apart.
    for (const bool field_ok : ok)
        if (!field_ok)
            return std::nullopt;
    intent.source = path_from_native(*source);
    intent.target = path_from_native(*target);
    return intent;
}

} // namespace

QString journal_path_for(const QString& protocol_path) {
    return protocol_path + QLatin1String(JOURNAL_SUFFIX);
}

// Empty for a name without the suffix and for the bare suffix, which would leave no protocol name.
// reconcile_journals_in uses this to pick journals out of a folder.
QString protocol_path_for_journal(const QString& journal_path) {
    const QLatin1String suffix(JOURNAL_SUFFIX);
    if (!journal_path.endsWith(suffix) || journal_path.size() == suffix.size())
        return QString();
    return journal_path.chopped(suffix.size());
}

QByteArray format_journal_header(const QString& action_mode) {
    return QByteArray(HEADER_TAG) + ' ' + FORMAT_VERSION + ' ' + escape(action_mode.toUtf8()) + '\n';
}

// The order of the fields is the one parse_intent reads by position. Only the paths need escaping,
// as the numbers contain no separators.
QByteArray format_move_intent(const MoveIntent& intent) {
    const QByteArray line = QByteArray(INTENT_TAG) + ' ' + QByteArray::number(intent.file_index) + ' ' +
                            escape(native_path(intent.source)) + ' ' + escape(native_path(intent.target)) +
                            ' ' + QByteArray::number(intent.identity.device) + ' ' +
                            QByteArray::number(intent.identity.file) + ' ' + QByteArray::number(intent.size) +
                            ' ' + QByteArray::number(intent.mtime_ns);
    return line + ' ' + check_of(line) + '\n';
}

JournalContent parse_journal(const QByteArray& bytes) {
    JournalContent content;
    qsizetype start = 0;
    bool first = true;
    // Only lines that end in a line feed are whole.
    for (qsizetype end = bytes.indexOf('\n'); end >= 0; start = end + 1, end = bytes.indexOf('\n', start)) {
        const QByteArray line = bytes.mid(start, end - start);
        if (first) {
            const QList<QByteArray> fields = line.split(' ');
            if (fields.size() != 3 || fields[0] != HEADER_TAG || fields[1] != FORMAT_VERSION)
                return content;
            const std::optional<QByteArray> mode = unescape(fields[2]);
            if (!mode)
                return content;
            content.has_header = true;
            content.action_mode = QString::fromUtf8(*mode);
            first = false;
            continue;
        }
        const std::optional<MoveIntent> intent = parse_intent(line);
        // Ends the reading instead of skipping the line: after a damaged line nothing further is
        // relied on, while the intents before it are kept.
        if (!intent)
            break;
        content.intents.append(*intent);
    }
    return content;
}

MoveJournal::MoveJournal(const QString& protocol_path)
    : path_(journal_path_for(protocol_path)) {}

QString MoveJournal::failure_text(const QString& reason) const {
    return QStringLiteral("Journaldatei %1 konnte nicht geschrieben werden: %2").arg(path_, reason);
}

bool MoveJournal::open(const QString& action_mode, QString* error) {
    QString reason;
    // Locked before it is emptied: a journal that another process still writes stays untouched.
    if (!file_.open(path_, RecordFile::Opening::Kept, &reason)) {
        if (error)
            *error = QStringLiteral("Journaldatei %1 konnte nicht angelegt werden: %2").arg(path_, reason);
        return false;
    }
    const std::optional<bool> locked = file_.try_lock(&reason);
    // Absent means that locking itself failed and `reason` says why; false means that another
    // process holds the file. Either way the content has not been touched.
    if (!locked || !*locked) {
        file_.close(nullptr);
        if (error)
            *error = locked
                         ? QStringLiteral("Journaldatei %1 wird von einem anderen Vorgang benutzt").arg(path_)
                         : failure_text(reason);
        return false;
    }
    const QByteArray header = format_journal_header(action_mode);
    // Drops whatever an earlier run left in the file, so reconcile_journal has to deal with that
    // journal before this call.
    if (!file_.truncate(0, &reason) || !file_.append(header, true, &reason)) {
        file_.close(nullptr);
        if (error)
            *error = failure_text(reason);
        return false;
    }
    header_size_ = header.size();
    return true;
}

// Call it before the move and move only when it returns true. Recording the same file_index again
// with a new target is fine, since reconcile_journal goes by the last intent of a file.
bool MoveJournal::record(const MoveIntent& intent, QString* error) {
    QString reason;
    if (!file_.append(format_move_intent(intent), true, &reason)) {
        if (error)
            *error = failure_text(reason);
        return false;
    }
    holds_intents_ = true;
    return true;
}

// Call it once the rows of the recorded moves are written: the intents are gone afterwards, and
// reconcile_journal could no longer supply a missing row. After a failure holds_intents_ stays
// set, so the next call tries again.
bool MoveJournal::settle(QString* error) {
    if (!holds_intents_)
        return true;
    QString reason;
    // Not synced: an intent that outlives its row is recognised by the row's place.
    if (!file_.truncate(header_size_, &reason)) {
        if (error)
            *error = failure_text(reason);
        return false;
    }
    holds_intents_ = false;
    return true;
}

// Counts as done when the file is not open, for example after abandon. The file is removed before
// it is closed, and it is closed even if the removal fails.
bool MoveJournal::finish(QString* error) {
    if (!file_.is_open())
        return true;
    QString reason;
    const bool removed = file_.remove(&reason);
    file_.close(nullptr);
    if (!removed && error)
        *error = QStringLiteral("Journaldatei %1 konnte nicht entfernt werden: %2").arg(path_, reason);
    return removed;
}

// Closes without removing, so that the intents stay on disk for reconcile_journal.
void MoveJournal::abandon() {
    file_.close(nullptr);
}

} // namespace lichtsieb
