/*
 * Keeps pairs of contents as joined text keys, beside a count of how many pairs each content
 * belongs to. content_pair() brings two hashes into one lower-case, sorted form, so that either
 * order of arguments leads to the same key. insert() and remove() change the set and the counts
 * together; contains() relies on that to turn most contents away early.
 */
#include "catalogue/dismissed_pairs.h"

#include <QRegularExpression>

#include <algorithm>

namespace lichtsieb {

namespace {

bool is_sha256_text(const QString& text) {
    static const QRegularExpression hex(QStringLiteral("^[0-9a-f]{64}$"));
    return hex.match(text).hasMatch();
}

} // namespace

std::optional<ContentPair> content_pair(const QString& a, const QString& b) {
    const QString left = a.toLower();
    const QString right = b.toLower();
    if (left == right || !is_sha256_text(left) || !is_sha256_text(right))
        return std::nullopt;
    return left < right ? ContentPair{left, right} : ContentPair{right, left};
}

QString DismissedPairs::key(const ContentPair& pair) {
    // Hex digits contain no bar, so pairs() can split the key again at the first one.
    return pair.low + u'|' + pair.high;
}

bool DismissedPairs::insert(const ContentPair& pair) {
    const QString pair_key = key(pair);
    if (pairs_.contains(pair_key))
        return false;
    pairs_.insert(pair_key);
    ++sides_[pair.low];
    ++sides_[pair.high];
    return true;
}

bool DismissedPairs::remove(const ContentPair& pair) {
    if (!pairs_.remove(key(pair)))
        return false;
    // With the pairs A|B and A|C stored, removing A|B lowers A from 2 to 1 and drops B. A count
    // left at zero would make touches() report a content that has no pair.
    for (const QString& side : {pair.low, pair.high}) {
        auto it = sides_.find(side);
        if (--it.value() == 0)
            sides_.erase(it);
    }
    return true;
}

bool DismissedPairs::contains(const QString& a, const QString& b) const {
    // Two hash lookups spare the pattern checks and the key building. They cannot settle a yes:
    // with A|B and C|D stored, A and C are both known sides but no pair.
    if (pairs_.isEmpty() || !sides_.contains(a) || !sides_.contains(b))
        return false;
    const std::optional<ContentPair> pair = content_pair(a, b);
    return pair && pairs_.contains(key(*pair));
}

QList<ContentPair> DismissedPairs::pairs() const {
    QList<ContentPair> result;
    result.reserve(pairs_.size());
    for (const QString& pair_key : pairs_) {
        const qsizetype bar = pair_key.indexOf(u'|');
        result.append({pair_key.left(bar), pair_key.mid(bar + 1)});
    }
    // The set has no fixed order; sorting makes the list the same for the same pairs.
    std::sort(result.begin(), result.end(), [](const ContentPair& left, const ContentPair& right) {
        return left.low != right.low ? left.low < right.low : left.high < right.high;
    });
    return result;
}

QList<ContentPair> pairs_among(const QStringList& contents) {
    QList<ContentPair> result;
    QSet<QString> seen;
    for (qsizetype i = 0; i < contents.size(); ++i) {
        for (qsizetype j = i + 1; j < contents.size(); ++j) {
            const std::optional<ContentPair> pair = content_pair(contents[i], contents[j]);
            // The list may name a content twice: A, B, A gives A|B once, the second B and A is
            // already seen, and A with A is no pair.
            if (!pair || seen.contains(pair->low + u'|' + pair->high))
                continue;
            seen.insert(pair->low + u'|' + pair->high);
            result.append(*pair);
        }
    }
    return result;
}

} // namespace lichtsieb
