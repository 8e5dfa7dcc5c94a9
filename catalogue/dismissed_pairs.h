#pragma once

#include <QHash>
#include <QList>
#include <QSet>
#include <QString>
#include <QStringList>

#include <optional>

namespace lichtsieb {

// Two contents the user marked as "Kein Duplikat": SHA-256 texts in lower case, `low` < `high`, so
// that a pair reads the same whichever file of it is named first.
struct ContentPair {
    QString low;
    QString high;
    friend bool operator==(const ContentPair&, const ContentPair&) = default;
};

// The pair of two contents in its stored order; absent when they are one content, or either is no
// SHA-256 text (identical content is a duplicate by definition, and a file without a hash has no
// content to name).
std::optional<ContentPair> content_pair(const QString& a, const QString& b);

// The pairs of contents that are never linked as similar. A plain value, cheap to copy and safe to
// hand to another thread as a copy.
class DismissedPairs {
public:
    bool isEmpty() const { return pairs_.isEmpty(); }
    qsizetype size() const { return pairs_.size(); }
    // True when the pair is new.
    bool insert(const ContentPair& pair);
    // True when the pair was there.
    bool remove(const ContentPair& pair);
    bool contains(const QString& a, const QString& b) const;
    // The content is one side of some pair: only such contents need the pairwise test.
    bool touches(const QString& content) const { return sides_.contains(content); }
    // Every pair, ordered by `low`, then `high`.
    QList<ContentPair> pairs() const;

private:
    static QString key(const ContentPair& pair);
    QSet<QString> pairs_;       // "low|high"
    QHash<QString, int> sides_; // content -> number of pairs it is a side of
};

// Every pair of two different contents among `contents`, each once, in stored order.
QList<ContentPair> pairs_among(const QStringList& contents);

} // namespace lichtsieb
