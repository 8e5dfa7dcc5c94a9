// The fast similar grouping against the BK-tree searches on randomised collections.
#include "analysis/hamming_index.h"
#include "analysis/similar_groups.h"
#include "analysis/similar_regrouping.h"
#include "analysis/similarity_trees.h"

#include "support/records.h"

#include <QRandomGenerator>
#include <QTest>

using namespace lichtsieb;
using lichtsieb::test::content_hash;
using lichtsieb::test::group_paths;
using lichtsieb::test::hex_hash;

Q_DECLARE_METATYPE(lichtsieb::HammingKernel)

namespace {

struct Dimensions {
    int width;
    int height;
};

// Sizes that fall into neighbouring and distant buckets: aspect 26/27, resolution buckets
// 19..24 of 4:3, portrait, square, narrow, and none.
const Dimensions SIZES[] = {
    {4000, 3000}, {4032, 3024}, {2048, 1536}, {2000, 1500}, {1600, 1200}, {1024, 768},
    {640, 480},   {3000, 4000}, {1324, 1000}, {1326, 1000}, {1000, 1000}, {2896, 2896},
    {276, 1000},  {324, 1000},  {6000, 4000}, {1920, 1080}, {0, 0},
};

struct Collection {
    ImageRecordList records;
};

ImageRecordList random_collection(quint32 seed, int cluster_count) {
    QRandomGenerator random(seed);
    ImageRecordList records;
    const auto pick_size = [&random]() { return SIZES[random.bounded(int(std::size(SIZES)))]; };
    int serial = 0;
    const auto add = [&](quint64 hash, Dimensions size, int variant) {
        ImageRecord record;
        // Some paths differ only in letter case, so the member order has ties.
        const QString folder = random.bounded(4) == 0 ? QStringLiteral("/Fotos") : QStringLiteral("/fotos");
        record.path = QStringLiteral("%1/%2/IMG_%3.jpg").arg(folder).arg(random.bounded(5)).arg(serial);
        record.sha256 = content_hash(QStringLiteral("content %1").arg(serial));
        ++serial;
        if (size.width > 0) {
            record.width = size.width;
            record.height = size.height;
        }
        switch (variant) {
        case 0:
            record.dhash = std::nullopt;
            break;
        case 1:
            record.dhash = QString();
            break;
        case 2: {
            static const char* const unreadable[] = {"not-a-hash", "0x12ab", "g000000000000000", "12 34"};
            record.dhash = QString::fromLatin1(unreadable[random.bounded(4)]);
            break;
        }
        case 3:
            record.dhash = hex_hash(hash).toUpper();
            break;
        default:
            record.dhash = hex_hash(hash);
        }
        records << record;
    };
    const auto variant = [&random]() {
        const int roll = int(random.bounded(100));
        if (roll < 5)
            return 0;
        if (roll < 7)
            return 1;
        if (roll < 10)
            return 2;
        if (roll < 15)
            return 3;
        return 4;
    };

    for (int cluster = 0; cluster < cluster_count; ++cluster) {
        const quint64 base = random.generate64();
        const Dimensions family = pick_size();
        const int members = 1 + int(random.bounded(8));
        for (int member = 0; member < members; ++member) {
            quint64 hash = base;
            for (int flips = int(random.bounded(9)); flips > 0; --flips)
                hash ^= quint64(1) << random.bounded(64);
            // Mostly the cluster's own size; sometimes a resize into a neighbouring bucket.
            const Dimensions size = random.bounded(4) == 0 ? pick_size() : family;
            add(hash, size, variant());
            const int extra = int(random.bounded(10));
            if (extra == 0 && !records.isEmpty()) {
                // An exact copy elsewhere: same content, same hash text.
                ImageRecord copy = records.back();
                copy.path = QStringLiteral("/kopie/%1").arg(serial++);
                records << copy;
            } else if (extra == 1) {
                // The same dHash for another content.
                add(hash, size, 4);
            }
        }
    }
    // Shuffle so that clusters are spread over positions.
    for (qsizetype i = records.size() - 1; i > 0; --i)
        records.swapItemsAt(i, qsizetype(random.bounded(quint64(i + 1))));
    return records;
}

// Many records on a few dHashes, as dark frames and blank scans give them: classes of equal hash
// and size with one content or several, one content in several sizes, hashes a few bits from a
// shared one, the same value as upper-case text, and unreadable hashes. Among the sizes:
// 300 x 1050 and 315 x 1000 have one resolution and one aspect bucket but fail the aspect test;
// 1024 x 1024 and 1448 x 1448 share a bucket, and only the second passes the resolution test
// against 2896 x 2896 two buckets up.
ImageRecordList skewed_collection(quint32 seed, int count) {
    constexpr quint64 SHARED_BASE = 0x8f3c5a7e1b2d4c69ULL;
    const quint64 shared[] = {0, ~quint64(0), SHARED_BASE, SHARED_BASE ^ 1, SHARED_BASE ^ 0x700};
    const Dimensions sizes[] = {{4000, 3000}, {2000, 1500}, {1024, 1024}, {1448, 1448}, {2896, 2896},
                                {1000, 1000}, {300, 1050},  {315, 1000},  {1326, 1000}, {0, 0}};
    QRandomGenerator random(seed);
    quint64 islands[60];
    for (quint64& island : islands)
        island = random.generate64();
    ImageRecordList records;
    for (int serial = 0; serial < count; ++serial) {
        ImageRecord record;
        const QString folder = random.bounded(3) == 0 ? QStringLiteral("/Dunkel") : QStringLiteral("/dunkel");
        record.path = QStringLiteral("%1/%2/IMG_%3.jpg").arg(folder).arg(random.bounded(3)).arg(serial);
        // Half of the records reuse one of a few contents: copies, and one content in other sizes.
        record.sha256 = random.bounded(2) == 0
                            ? content_hash(QStringLiteral("pool %1").arg(random.bounded(12)))
                            : content_hash(QStringLiteral("own %1").arg(serial));
        const Dimensions size = sizes[random.bounded(int(std::size(sizes)))];
        if (size.width > 0) {
            record.width = size.width;
            record.height = size.height;
        }
        // Dominant hashes chain most of their records; islands of a few records each show how
        // single classes link.
        const int kind = int(random.bounded(10));
        quint64 hash = kind < 2   ? random.generate64()
                       : kind < 5 ? islands[random.bounded(int(std::size(islands)))]
                                  : shared[random.bounded(int(std::size(shared)))];
        // Noise of a dark frame: a bit or two off the shared hash, a dense cluster of near hashes.
        if (kind >= 5 && random.bounded(3) == 0) {
            for (int flip = 1 + int(random.bounded(2)); flip > 0; --flip)
                hash ^= quint64(1) << random.bounded(64);
        }
        const int roll = int(random.bounded(100));
        if (roll < 3)
            record.dhash = std::nullopt;
        else if (roll < 6)
            record.dhash = QStringLiteral("kein-hash");
        else if (roll < 16)
            record.dhash = hex_hash(hash).toUpper();
        else
            record.dhash = hex_hash(hash);
        records << record;
    }
    return records;
}

// Marks on about half of the pairs of contents that share a group at the default threshold, so
// that groups split, shrink or vanish, and classes of one dHash hold marked contents.
DismissedPairs marks_within_groups(const ImageRecordList& records, quint32 seed) {
    QRandomGenerator random(seed);
    DismissedPairs marks;
    for (const Group& group : find_similar_groups_with_trees(records, DEFAULT_SIMILAR_HASH_THRESHOLD)) {
        QStringList contents;
        for (const ImageRecord& member : group)
            contents << member.sha256;
        for (const ContentPair& pair : pairs_among(contents))
            if (random.bounded(2) == 0)
                marks.insert(pair);
    }
    return marks;
}

struct Outcome {
    QList<QStringList> groups;
    QList<int> progress;
    QStringList log;
};

template <typename Finder>
Outcome outcome_of(Finder finder) {
    Outcome outcome;
    const GroupList groups = finder([&outcome](int current, int) { outcome.progress << current; },
                                    [&outcome](const QString& line) { outcome.log << line; });
    outcome.groups = group_paths(groups);
    return outcome;
}

} // namespace

class TestSimilarEquivalence : public QObject {
    Q_OBJECT

private slots:
    void same_groups_as_the_trees_data() {
        QTest::addColumn<quint32>("seed");
        QTest::addColumn<int>("clusters");
        QTest::addColumn<bool>("skewed");
        QTest::addColumn<HammingKernel>("kernel");
        QTest::addColumn<bool>("marked");
        const QPair<const char*, HammingKernel> kernels[] = {
            {"portable", HammingKernel::Portable},
            {"popcnt", HammingKernel::Popcnt},
            {"avx-512", HammingKernel::Avx512},
        };
        for (const auto& [name, kernel] : kernels) {
            const auto row = [name = name](const char* collection) -> QTestData& {
                return QTest::newRow(qPrintable(
                    QStringLiteral("%1, %2").arg(QLatin1StringView(collection), QLatin1StringView(name))));
            };
            row("seed 1") << quint32(1) << 400 << false << kernel << false;
            row("seed 2") << quint32(2) << 700 << false << kernel << false;
            row("seed 3, few records") << quint32(3) << 12 << false << kernel << false;
            row("skewed, seed 4") << quint32(4) << 600 << true << kernel << false;
            row("skewed, seed 5") << quint32(5) << 1500 << true << kernel << false;
            row("seed 6, pairs marked as no duplicates") << quint32(6) << 500 << false << kernel << true;
            row("skewed, seed 7, pairs marked as no duplicates")
                << quint32(7) << 900 << true << kernel << true;
        }
    }

    void same_groups_as_the_trees() {
        QFETCH(quint32, seed);
        QFETCH(int, clusters);
        QFETCH(bool, skewed);
        QFETCH(HammingKernel, kernel);
        QFETCH(bool, marked);
        if (!hamming_kernel_available(kernel))
            QSKIP("this processor cannot run the kernel");
        const ImageRecordList records =
            skewed ? skewed_collection(seed, clusters) : random_collection(seed, clusters);
        const DismissedPairs marks = marked ? marks_within_groups(records, seed) : DismissedPairs();
        if (marked) {
            QVERIFY(marks.size() > 20);
            QVERIFY(group_paths(find_similar_groups_with_trees(records, DEFAULT_SIMILAR_HASH_THRESHOLD, {},
                                                               {}, marks)) !=
                    group_paths(find_similar_groups_with_trees(records, DEFAULT_SIMILAR_HASH_THRESHOLD)));
        }
        QList<QPair<const char*, SimilarSearchOptions>> variants{
            {"automatic", {CandidateSearch::Automatic, 1, kernel}},
            {"scan", {CandidateSearch::Scan, 1, kernel}},
            {"multi-index", {CandidateSearch::MultiIndex, 1, kernel}},
            {"multi-index, 4 threads", {CandidateSearch::MultiIndex, 4, kernel}},
            {"automatic, 3 threads", {CandidateSearch::Automatic, 3, kernel}},
        };
        for (auto& variant : variants)
            variant.second.dismissed = marks;
        int grouped_thresholds = 0;
        for (int threshold = SIMILAR_HASH_MIN; threshold <= SIMILAR_HASH_MAX; ++threshold) {
            const Outcome expected = outcome_of([&](const auto& progress, const auto& log) {
                return find_similar_groups_with_trees(records, threshold, progress, log, marks);
            });
            if (!expected.groups.isEmpty())
                ++grouped_thresholds;
            for (const auto& [name, options] : variants) {
                const Outcome actual = outcome_of([&](const auto& progress, const auto& log) {
                    return find_similar_groups(records, threshold, progress, log, options);
                });
                const QByteArray where = QByteArray(name) + " at threshold " + QByteArray::number(threshold);
                QVERIFY2(actual.groups == expected.groups, where.constData());
                QVERIFY2(actual.progress == expected.progress, where.constData());
                QVERIFY2(actual.log == expected.log, where.constData());
            }
        }
        // The inputs must give the comparison something to compare.
        if (clusters > 100)
            QCOMPARE(grouped_thresholds, SIMILAR_HASH_MAX - SIMILAR_HASH_MIN + 1);
    }

    // Marks made after an analysis regroup only the groups they touch; the result is the one a new
    // analysis of every record with the marks gives.
    void regrouping_after_marks_equals_a_new_analysis_data() {
        QTest::addColumn<quint32>("seed");
        QTest::addColumn<int>("clusters");
        QTest::addColumn<bool>("skewed");
        QTest::newRow("seed 8") << quint32(8) << 500 << false;
        QTest::newRow("skewed, seed 9") << quint32(9) << 900 << true;
    }

    void regrouping_after_marks_equals_a_new_analysis() {
        QFETCH(quint32, seed);
        QFETCH(int, clusters);
        QFETCH(bool, skewed);
        const ImageRecordList records =
            skewed ? skewed_collection(seed, clusters) : random_collection(seed, clusters);
        const SimilarSearchOptions options;
        for (const int threshold : {2, DEFAULT_SIMILAR_HASH_THRESHOLD, SIMILAR_HASH_MAX}) {
            const GroupList before = find_similar_groups(records, threshold, {}, {}, options);
            SimilarSearchOptions marked = options;
            marked.dismissed = marks_within_groups(records, seed);
            const GroupList anew = find_similar_groups(records, threshold, {}, {}, marked);
            QVERIFY(group_paths(anew) != group_paths(before));
            QCOMPARE(group_paths(regroup_with_dismissed(before, threshold, marked)), group_paths(anew));
        }
    }

    // A forced kernel is the one the searches run, for the scan and the multi-index alike; one
    // that the processor lacks falls back to the portable loops.
    void forced_kernel_is_used_data() {
        QTest::addColumn<HammingKernel>("kernel");
        QTest::newRow("portable") << HammingKernel::Portable;
        QTest::newRow("popcnt") << HammingKernel::Popcnt;
        QTest::newRow("avx-512") << HammingKernel::Avx512;
    }
    void forced_kernel_is_used() {
        QFETCH(HammingKernel, kernel);
        const HammingKernel expected = hamming_kernel_available(kernel) ? kernel : HammingKernel::Portable;
        for (const CandidateSearch method : {CandidateSearch::Scan, CandidateSearch::MultiIndex}) {
            const HammingIndex index({0x0fULL, 0xf0ULL, 0xffULL}, {0, 1, 2}, 4, method, 3.0, kernel);
            QCOMPARE(index.uses_multi_index(), method == CandidateSearch::MultiIndex);
            QCOMPARE(index.kernel(), expected);
            std::vector<std::int32_t> found;
            index.search(0x0fULL, -1, found);
            std::sort(found.begin(), found.end());
            QCOMPARE(found, (std::vector<std::int32_t>{0, 2}));
        }
        QVERIFY(hamming_kernel_available(HammingKernel::Portable));
    }
};

QTEST_GUILESS_MAIN(TestSimilarEquivalence)
#include "tst_similar_equivalence.moc"
