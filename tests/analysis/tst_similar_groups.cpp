/*
 * Checks the similar-image grouping from its parts up to whole results: hash distance, BK-tree,
 * size buckets, compatibility tests, and then the groups with their log lines and progress
 * reports. The grouping tables run through the tree search and several settings of the fast
 * search, which must all give the same fixed answer. Records are mostly built from one base hash
 * with chosen bits flipped, so the distance between two records can be read from the row. Groups
 * are compared as ordered lists of paths, so the order of groups and members is part of the
 * result.
 */
#include "analysis/bk_tree.h"
#include "analysis/hamming.h"
#include "analysis/similar_groups.h"
#include "analysis/similar_regrouping.h"
#include "analysis/similarity_buckets.h"
#include "analysis/similarity_trees.h"

#include "support/records.h"

#include <QRandomGenerator>
#include <QSet>
#include <QTest>

#include <bit>
#include <functional>

using namespace lichtsieb;
using lichtsieb::test::content_hash;
using lichtsieb::test::group_paths;
using lichtsieb::test::hex_hash;
using lichtsieb::test::similar_record;

namespace {

QString text(const char* utf8) {
    return QString::fromUtf8(utf8);
}

// The optional lets a row pass an empty text as something other than an absent hash.
std::optional<QString> hash_text(const char* utf8) {
    return QString::fromUtf8(utf8);
}

// Path, content and hash are the same for all records made here, because the bucket and
// compatibility tests vary the dimensions alone.
ImageRecord sized(int width, int height) {
    return similar_record(QStringLiteral("/x.jpg"), QStringLiteral("x"), width, height, QStringLiteral("0"));
}

ImageRecord unsized() {
    return similar_record(QStringLiteral("/x.jpg"), QStringLiteral("x"), 0, 0, QStringLiteral("0"));
}

// What one search reported and returned. The name goes into the failure message, since all
// searches share one set of expectations.
struct Run {
    QString name;
    QList<QStringList> groups;
    QList<QPair<int, int>> progress;
    QStringList log;
};

// The same input through the BK-tree path and every variant of the fast path.
QList<Run> run_all_paths(const ImageRecordList& records, int threshold) {
    using Finder = std::function<GroupList(const SimilarProgressCallback&, const SimilarLogCallback&)>;
    // The lambdas hold records and threshold by reference. They are called before this function
    // returns, so the references stay valid.
    const QList<QPair<QString, Finder>> finders{
        {QStringLiteral("trees"),
         [&](const auto& progress, const auto& log) {
             return find_similar_groups_with_trees(records, threshold, progress, log);
         }},
        {QStringLiteral("automatic"),
         [&](const auto& progress, const auto& log) {
             return find_similar_groups(records, threshold, progress, log);
         }},
        {QStringLiteral("scan"),
         [&](const auto& progress, const auto& log) {
             return find_similar_groups(records, threshold, progress, log, {CandidateSearch::Scan, 1});
         }},
        {QStringLiteral("multi-index"),
         [&](const auto& progress, const auto& log) {
             return find_similar_groups(records, threshold, progress, log, {CandidateSearch::MultiIndex, 1});
         }},
        {QStringLiteral("threads"),
         [&](const auto& progress, const auto& log) {
             // The second option is the number of threads. Three threads must give the same
             // groups, log and progress as one.
             return find_similar_groups(records, threshold, progress, log, {CandidateSearch::Automatic, 3});
         }},
    };
    QList<Run> runs;
    for (const auto& [name, finder] : finders) {
        Run run;
        run.name = name;
        // Both callbacks append to run without a lock, so a search has to call them one at a time,
        // also when it works with several threads.
        const GroupList groups = finder(
            [&run](int current, int total) {
                run.progress.append({current, total});
            },
            [&run](const QString& line) { run.log.append(line); });
        run.groups = group_paths(groups);
        runs << run;
    }
    return runs;
}

// The second number counts the distinct pairs of aspect and resolution bucket among the records
// with a dHash, not the groups.
QString started(int comparable, int buckets) {
    return QStringLiteral(
               "Optimierte Analyse ähnlicher Bilder gestartet: %1 vergleichbare Bilder in %2 Buckets.")
        .arg(comparable)
        .arg(buckets);
}

QString completed(int groups) {
    return QStringLiteral("Optimierte Analyse ähnlicher Bilder abgeschlossen: %1 Gruppen gefunden.")
        .arg(groups);
}

// Keeps the order as written, because the rows also fix the order of the groups and of the paths
// within them.
QList<QStringList> path_lists(std::initializer_list<std::initializer_list<const char*>> lists) {
    QList<QStringList> result;
    for (const auto& list : lists) {
        QStringList paths;
        for (const char* path : list)
            paths << QString::fromUtf8(path);
        result << paths;
    }
    return result;
}

// Base hash and the same with the lowest `bits` bits flipped.
QString near(quint64 base, int bits) {
    // Shifting a 64-bit value by 64 is undefined, so that case gets its own mask. For 3 bits the
    // mask is 7. As the masks nest, near(BASE, 2) and near(BASE, 5) are 3 bits apart.
    const quint64 flips = bits >= 64 ? ~quint64(0) : (quint64(1) << bits) - 1;
    return hex_hash(base ^ flips);
}

// The tests depend on differences from this value and not on the value itself. Its complement is
// 64 bits away, which the ordering row uses for an unrelated pair.
constexpr quint64 BASE = 0x8f3c5a7e1b2d4c69ULL;

// Marks between contents named as the records name them ("a-b" marks contents a and b).
DismissedPairs marks_of(const QStringList& named) {
    DismissedPairs marks;
    for (const QString& pair : named) {
        // An entry must contain a hyphen, because the second side is read without a check.
        // Splitting an empty text still gives one empty entry, so a row has to name at least one
        // pair.
        const QStringList sides = pair.split(u'-');
        marks.insert(*content_pair(content_hash(sides[0]), content_hash(sides[1])));
    }
    return marks;
}

} // namespace

class TestSimilarGroups : public QObject {
    Q_OBJECT

private slots:
    // An empty optional as the expected distance means that one side cannot be read as a hash.
    void hamming_data() {
        QTest::addColumn<std::optional<QString>>("a");
        QTest::addColumn<std::optional<QString>>("b");
        QTest::addColumn<std::optional<int>>("distance");
        const std::optional<QString> none;
        QTest::newRow("equal") << hash_text("00000000000000ff") << hash_text("00000000000000ff")
                               << std::optional<int>(0);
        QTest::newRow("one bit") << hash_text("0000000000000001") << hash_text("0000000000000000")
                                 << std::optional<int>(1);
        QTest::newRow("all bits") << hash_text("ffffffffffffffff") << hash_text("0000000000000000")
                                  << std::optional<int>(64);
        QTest::newRow("upper case digits")
            << hash_text("FFFF000000000000") << hash_text("ffff000000000001") << std::optional<int>(1);
        // The text is read as a number, not compared digit by digit: f against e differs in the
        // lowest bit, whatever the length of the two texts.
        QTest::newRow("short text is a number")
            << hash_text("f") << hash_text("000000000000000e") << std::optional<int>(1);
        // More than sixteen digits are accepted as long as the extra ones are leading zeros.
        QTest::newRow("extra leading zeros")
            << hash_text("0000ffffffffffffffff") << hash_text("ffffffffffffffff") << std::optional<int>(0);
        QTest::newRow("absent") << none << hash_text("00") << std::optional<int>();
        QTest::newRow("empty") << hash_text("") << hash_text("00") << std::optional<int>();
        QTest::newRow("not hexadecimal")
            << hash_text("000000000000000g") << hash_text("00") << std::optional<int>();
        QTest::newRow("prefix is not a digit")
            << hash_text("0x0f") << hash_text("0f") << std::optional<int>();
        QTest::newRow("space") << hash_text(" 0f") << hash_text("0f") << std::optional<int>();
        // Here the extra leading digit is a 1, so the value no longer fits and there is no
        // distance, rather than one taken from a truncated number.
        QTest::newRow("beyond 64 bits")
            << hash_text("1ffffffffffffffff") << hash_text("00") << std::optional<int>();
        // U+FF10 is a decimal digit in Unicode, but just the ASCII digits and letters count as
        // hexadecimal here.
        QTest::newRow("fullwidth digit") << hash_text("０") << hash_text("00") << std::optional<int>();
    }

    void hamming() {
        QFETCH(std::optional<QString>, a);
        QFETCH(std::optional<QString>, b);
        QFETCH(std::optional<int>, distance);
        QCOMPARE(hamming_distance(a, b), distance);
        QCOMPARE(hamming_distance(b, a), distance);
    }

    void bk_tree_finds_what_a_full_scan_finds_data() {
        QTest::addColumn<int>("max_distance");
        for (int t = 0; t <= 12; t += 3)
            QTest::addRow("t=%d", t) << t;
        // At 64 every stored hash matches. At -1 none does, not even the searched hash itself at
        // distance 0.
        QTest::newRow("t=64") << 64;
        QTest::newRow("t=-1") << -1;
    }

    void bk_tree_finds_what_a_full_scan_finds() {
        QFETCH(int, max_distance);
        // Clustered hashes so that every distance 0..12 occurs.
        QRandomGenerator random(42);
        // Gives 300 values in 20 clusters. A member has up to seven random flips, and a bit hit
        // twice flips back, so two members of a cluster are at most 14 bits apart.
        QList<quint64> values;
        for (int cluster = 0; cluster < 20; ++cluster) {
            const quint64 base = random.generate64();
            for (int member = 0; member < 15; ++member) {
                quint64 value = base;
                for (int flip = int(random.bounded(8)); flip > 0; --flip)
                    value ^= quint64(1) << random.bounded(64);
                values << value;
            }
        }
        BKTree tree;
        for (qsizetype i = 0; i < values.size(); ++i)
            tree.add(hex_hash(values[i]), i);
        // Queries every seventh value, 43 in all, which reaches each cluster of 15 while keeping
        // the comparison with the full scan short.
        for (qsizetype q = 0; q < values.size(); q += 7) {
            QSet<qsizetype> expected;
            for (qsizetype i = 0; i < values.size(); ++i) {
                if (std::popcount(values[q] ^ values[i]) <= max_distance)
                    expected.insert(i);
            }
            const QList<qsizetype> found = tree.search(hex_hash(values[q]), max_distance);
            QCOMPARE(QSet<qsizetype>(found.begin(), found.end()), expected);
            // The set comparison above would hide a position returned twice; the sizes reveal it.
            QCOMPARE(found.size(), expected.size()); // no position twice
        }
    }

    // Fixes the inner shape of the tree and the order of its results. A child is filed under its
    // distance from the parent. In the search with radius 2 the root gives 0 and 1 and pushes the
    // children at distances 1 and 2; the latter is taken first and gives 3, then the other gives
    // 2, and its own child gives 4.
    void bk_tree_structure() {
        BKTree tree;
        tree.add(QStringLiteral("00000000000000ff"), 0);
        tree.add(QStringLiteral("00000000000000FF"), 1); // same value, other case: same node
        tree.add(QStringLiteral("00000000000000fe"), 2); // distance 1: child 1
        tree.add(QStringLiteral("00000000000000fc"), 3); // distance 2 from the root: child 2
        tree.add(QStringLiteral("00000000000000fd"), 4); // distance 1 from root, 1 from node 2: below it
        tree.add(std::nullopt, 5);
        tree.add(QString(), 6);
        tree.add(QStringLiteral("xyz"), 7);
        // Eight calls leave four nodes: the second call shares the root, and the last three hashes
        // are absent, empty or unreadable and add nothing.
        QCOMPARE(tree.node_count(), 4);
        QCOMPARE(tree.node(0).indices, (QList<qsizetype>{0, 1}));
        // The node keeps the text it was created with, not the upper-case one added later.
        QCOMPARE(tree.node(0).hash_value, QStringLiteral("00000000000000ff"));
        QCOMPARE(tree.node(0).children.size(), size_t(2));
        QCOMPARE(tree.node(0).children[0].first, 1);
        QCOMPARE(tree.node(0).children[1].first, 2);
        // fe and fd are both one bit from the root. Slot 1 is taken by fe when fd arrives, so fd
        // goes down into that node and becomes its child.
        const BKTree::Node& first_child = tree.node(tree.node(0).children[0].second);
        QCOMPARE(first_child.children.size(), size_t(1));
        QCOMPARE(tree.node(first_child.children[0].second).indices, QList<qsizetype>{4});

        // Visiting order: root, then the most recently pushed child first.
        QCOMPARE(tree.search(QStringLiteral("00000000000000ff"), 2), (QList<qsizetype>{0, 1, 3, 2, 4}));
        // Radius 0 still returns both positions of the root, because they share one value.
        QCOMPARE(tree.search(QStringLiteral("00000000000000ff"), 0), (QList<qsizetype>{0, 1}));
        QVERIFY(tree.search(std::nullopt, 64).isEmpty());
        QVERIFY(tree.search(QStringLiteral("zz"), 64).isEmpty());
        QVERIFY(BKTree().search(QStringLiteral("00"), 64).isEmpty());
    }

    // An unreadable hash must not become the root, since no distance to it could be computed and
    // later hashes would have no place.
    void bk_tree_unreadable_first_hash_blocks_nothing() {
        BKTree tree;
        tree.add(QStringLiteral("not a hash"), 0);
        QVERIFY(tree.is_empty());
        tree.add(QStringLiteral("00000000000000ff"), 1);
        tree.add(QStringLiteral("00000000000000fe"), 2);
        const QList<qsizetype> found = tree.search(QStringLiteral("00000000000000ff"), 1);
        QCOMPARE(QSet<qsizetype>(found.begin(), found.end()), (QSet<qsizetype>{1, 2}));
    }

    // The expected bucket is width / height * 20, rounded. 4000 x 3000 gives 26.67 and thus 27,
    // and 4000 x 6000 gives 13.33 and thus 13.
    void aspect_bucket_data() {
        QTest::addColumn<ImageRecord>("record");
        QTest::addColumn<int>("bucket");
        QTest::newRow("4:3") << sized(4000, 3000) << 27;
        QTest::newRow("3:2") << sized(6000, 4000) << 30;
        QTest::newRow("16:9") << sized(1920, 1080) << 36;
        QTest::newRow("1:1") << sized(1000, 1000) << 20;
        QTest::newRow("2:3") << sized(4000, 6000) << 13;
        // 900 / 800 * 20 is exactly 22.5 and goes to the even 22, while 1100 / 800 * 20 is 27.5
        // and goes to the even 28. Rounding halves up would turn the first into 23.
        QTest::newRow("9:8 half to even down") << sized(900, 800) << 22;
        QTest::newRow("11:8 half to even up") << sized(1100, 800) << 28;
        // 26.48 and 26.52 fall on two sides of a bucket limit although the ratios are nearly
        // equal. The grouping rows rely on this pair.
        QTest::newRow("1.324") << sized(1324, 1000) << 26;
        QTest::newRow("1.326") << sized(1326, 1000) << 27;
        QTest::newRow("no dimensions") << unsized() << -1;
    }

    void aspect_bucket() {
        QFETCH(ImageRecord, record);
        QFETCH(int, bucket);
        // Qualified because the slot of the same name hides the function.
        QCOMPARE(lichtsieb::aspect_bucket(record), bucket);
    }

    // The expected bucket is the base-2 logarithm of the pixel count, rounded down. 1920 x 1080
    // has 2073600 pixels, just under 2^21 = 2097152, and stays in 20.
    void resolution_bucket_data() {
        QTest::addColumn<ImageRecord>("record");
        QTest::addColumn<int>("bucket");
        QTest::newRow("640x480") << sized(640, 480) << 18;
        QTest::newRow("1920x1080") << sized(1920, 1080) << 20;
        QTest::newRow("4000x3000") << sized(4000, 3000) << 23;
        QTest::newRow("6000x4000") << sized(6000, 4000) << 24;
        QTest::newRow("2000x1500") << sized(2000, 1500) << 21;
        // 2096688 pixels are barely below 2^21, and the 8467200 of the next row barely above 2^23.
        // The two are three buckets apart with a ratio of only about 1 to 4.
        QTest::newRow("1672x1254") << sized(1672, 1254) << 20;
        QTest::newRow("3360x2520") << sized(3360, 2520) << 23;
        QTest::newRow("exact power of two") << sized(1024, 1024) << 20;
        QTest::newRow("one pixel") << sized(1, 1) << 0;
        // The product is 2^32, so it must be computed in more than 32 bits.
        QTest::newRow("beyond 32 bits") << sized(65536, 65536) << 32;
        QTest::newRow("no dimensions") << unsized() << -1;
    }

    void resolution_bucket() {
        QFETCH(ImageRecord, record);
        QFETCH(int, bucket);
        QCOMPARE(lichtsieb::resolution_bucket(record), bucket);
    }

    void compatibility_data() {
        QTest::addColumn<ImageRecord>("a");
        QTest::addColumn<ImageRecord>("b");
        QTest::addColumn<bool>("aspect");
        QTest::addColumn<bool>("resolution");
        QTest::newRow("equal") << sized(4000, 3000) << sized(4000, 3000) << true << true;
        QTest::newRow("1.324 and 1.326") << sized(1324, 1000) << sized(1326, 1000) << true << true;
        // The smaller ratio may fall to 0.92 of the larger one. 0.919 is already too far.
        QTest::newRow("aspect at tolerance") << sized(1000, 1000) << sized(920, 1000) << true << true;
        QTest::newRow("aspect beyond tolerance") << sized(1000, 1000) << sized(919, 1000) << false << true;
        // The tolerance is relative: 0.276 and 0.324 lie only 0.048 apart, but the smaller is
        // about 0.85 of the larger. Both round to aspect bucket 6, so sharing a bucket does not
        // replace the exact test.
        QTest::newRow("narrow ratios in one bucket") << sized(276, 1000) << sized(324, 1000) << false << true;
        QTest::newRow("quarter resolution") << sized(2000, 1500) << sized(4000, 3000) << true << true;
        // 90000 / 499849 is about 0.18005, and with 708 x 708 it is 90000 / 501264, about 0.17955.
        // The two rows enclose the limit closely.
        QTest::newRow("resolution ratio just above 0.18")
            << sized(300, 300) << sized(707, 707) << true << true;
        QTest::newRow("resolution ratio just below 0.18")
            << sized(300, 300) << sized(708, 708) << true << false;
        QTest::newRow("eighth resolution") << sized(1024, 1024) << sized(2896, 2896) << true << false;
        // Unknown dimensions rule nothing out in the pairwise tests. It is the buckets that keep
        // such records apart from sized ones.
        QTest::newRow("missing dimensions") << unsized() << sized(4000, 3000) << true << true;
    }

    void compatibility() {
        QFETCH(ImageRecord, a);
        QFETCH(ImageRecord, b);
        QFETCH(bool, aspect);
        QFETCH(bool, resolution);
        QCOMPARE(is_aspect_ratio_compatible(a, b), aspect);
        QCOMPARE(is_aspect_ratio_compatible(b, a), aspect);
        QCOMPARE(is_resolution_compatible(a, b), resolution);
        QCOMPARE(is_resolution_compatible(b, a), resolution);
    }

    // Records with an absent or empty dHash are dropped, which leaves /a, /c, /e and /f. An
    // unreadable text such as "zz" still counts as comparable, although it never enters a tree.
    void build_trees() {
        ImageRecordList records{
            similar_record("/a", "a", 4000, 3000, near(BASE, 0)),
            similar_record("/b", "b", 4000, 3000, std::nullopt),
            similar_record("/c", "c", 1920, 1080, near(BASE, 1)),
            similar_record("/d", "d", 4000, 3000, QString()),
            similar_record("/e", "e", 4000, 3000, near(BASE, 2)),
            similar_record("/f", "f", 300, 300, text("zz")),
        };
        const SimilarityTrees trees = build_similarity_trees(records);
        QCOMPARE(trees.comparable.size(), 4);
        QCOMPARE(trees.comparable[1].path, QStringLiteral("/c"));
        // The keys stand in the order in which their buckets first occur among the records, not
        // sorted by value.
        QCOMPARE(trees.keys, (QList<BucketKey>{{27, 23}, {36, 20}, {20, 16}}));
        QCOMPARE(trees.tree({27, 23})->node_count(), 2);
        QCOMPARE(trees.tree({27, 23})->node(0).indices, QList<qsizetype>{0});
        // Tree positions refer to the comparable list: /e is fifth in the input but third there,
        // hence 2.
        QCOMPARE(trees.tree({27, 23})->node(1).indices, QList<qsizetype>{2});
        // The bucket of /f exists, with a tree that holds no node. A bucket without records, as in
        // the next check, has no tree at all.
        QVERIFY(trees.tree({20, 16})->is_empty());
        QVERIFY(!trees.tree({27, 22}));
    }

    // An empty expected log also stands for a search that ends before it reports any progress.
    void groups_data() {
        QTest::addColumn<ImageRecordList>("records");
        QTest::addColumn<int>("threshold");
        QTest::addColumn<QList<QStringList>>("expected");
        QTest::addColumn<QStringList>("log");

        QTest::newRow("no record with a dHash")
            << ImageRecordList{similar_record("/a", "a", 10, 10, std::nullopt),
                               similar_record("/b", "b", 10, 10, QString())}
            << 6 << QList<QStringList>() << QStringList();
        // One comparable record has no partner, so the search ends without a log line.
        QTest::newRow("a single record with a dHash")
            << ImageRecordList{similar_record("/a", "a", 10, 10, near(BASE, 0)),
                               similar_record("/b", "b", 10, 10, std::nullopt)}
            << 6 << QList<QStringList>() << QStringList();
        // Files with one content are not linked to each other as similar. The log lines still
        // appear, because two records were comparable.
        QTest::newRow("two exact copies only")
            << ImageRecordList{similar_record("/a", "same", 10, 10, near(BASE, 0)),
                               similar_record("/b", "same", 10, 10, near(BASE, 0))}
            << 6 << QList<QStringList>() << QStringList{started(2, 1), completed(0)};
        QTest::newRow("threshold 0 links equal hashes only")
            << ImageRecordList{similar_record("/a", "a", 10, 10, near(BASE, 0)),
                               similar_record("/b", "b", 10, 10, near(BASE, 0)),
                               similar_record("/c", "c", 10, 10, near(BASE, 1))}
            << 0 << path_lists({{"/a", "/b"}}) << QStringList{started(3, 1), completed(1)};
        // A to B and B to C are 4 bits each, A to C is 8. C is listed first, so the chain must
        // close whatever the input order.
        QTest::newRow("chain A-B-C")
            << ImageRecordList{similar_record("/C", "c", 10, 10, hex_hash(BASE ^ 0xFF0)),
                               similar_record("/A", "a", 10, 10, hex_hash(BASE)),
                               similar_record("/B", "b", 10, 10, hex_hash(BASE ^ 0xF0))}
            << 4 << path_lists({{"/A", "/B", "/C"}}) << QStringList{started(3, 1), completed(1)};
        QTest::newRow("chain broken below the link distance")
            << ImageRecordList{similar_record("/C", "c", 10, 10, hex_hash(BASE ^ 0xFF0)),
                               similar_record("/A", "a", 10, 10, hex_hash(BASE)),
                               similar_record("/B", "b", 10, 10, hex_hash(BASE ^ 0xF0))}
            << 3 << QList<QStringList>() << QStringList{started(3, 1), completed(0)};
        // Equal hashes and ratios that pass the aspect test, yet the buckets are 26 and 27, and
        // candidates come from the same aspect bucket alone.
        QTest::newRow("neighbouring aspect buckets are never compared")
            << ImageRecordList{similar_record("/a", "a", 1324, 1000, near(BASE, 0)),
                               similar_record("/b", "b", 1326, 1000, near(BASE, 0))}
            << 6 << QList<QStringList>() << QStringList{started(2, 2), completed(0)};
        // The buckets are 21 and 23, and the pixel ratio of 0.25 is above the limit.
        QTest::newRow("resolution buckets two apart are compared")
            << ImageRecordList{similar_record("/a", "a", 2000, 1500, near(BASE, 0)),
                               similar_record("/b", "b", 4000, 3000, near(BASE, 3))}
            << 6 << path_lists({{"/a", "/b"}}) << QStringList{started(2, 2), completed(1)};
        // The ratio of about 0.25 would pass the resolution test. The distance between buckets 20
        // and 23 alone keeps the pair apart.
        QTest::newRow("resolution buckets three apart are not")
            << ImageRecordList{similar_record("/a", "a", 1672, 1254, near(BASE, 0)),
                               similar_record("/b", "b", 3360, 2520, near(BASE, 0))}
            << 6 << QList<QStringList>() << QStringList{started(2, 2), completed(0)};
        // Buckets 20 and 22 are near enough to be compared, but the pixel ratio of 0.125 fails the
        // exact test.
        QTest::newRow("incompatible resolution two buckets apart")
            << ImageRecordList{similar_record("/a", "a", 1024, 1024, near(BASE, 0)),
                               similar_record("/b", "b", 2896, 2896, near(BASE, 0))}
            << 6 << QList<QStringList>() << QStringList{started(2, 2), completed(0)};
        QTest::newRow("incompatible aspect inside one bucket")
            << ImageRecordList{similar_record("/a", "a", 276, 1000, near(BASE, 0)),
                               similar_record("/b", "b", 324, 1000, near(BASE, 0))}
            << 6 << QList<QStringList>() << QStringList{started(2, 1), completed(0)};
        // The copies have no link of their own. Each is 2 bits from /other, and that places all
        // three in one group.
        QTest::newRow("copies join through a third image")
            << ImageRecordList{similar_record("/copy1", "same", 10, 10, near(BASE, 0)),
                               similar_record("/other", "other", 10, 10, near(BASE, 2)),
                               similar_record("/copy2", "same", 10, 10, near(BASE, 0))}
            << 6 << path_lists({{"/copy1", "/copy2", "/other"}}) << QStringList{started(3, 1), completed(1)};
        // The group of three comes first, then the pairs by their lower-cased first path: /q/a
        // before /y/pair1, which a plain comparison would reverse because Y sorts before q. Hashes
        // 0 and 7 are 3 bits apart and meet through 3 at threshold 2.
        QTest::newRow("members by lower-cased path, groups by size then first path")
            << ImageRecordList{similar_record("/z/Pair2", "p2", 10, 10, near(~BASE, 0)),
                               similar_record("/Q/b", "q2", 10, 10, hex_hash(0x1234)),
                               similar_record("/x/big3", "b3", 640, 480, hex_hash(7)),
                               similar_record("/Y/pair1", "p1", 10, 10, near(~BASE, 1)),
                               similar_record("/x/Big1", "b1", 640, 480, hex_hash(0)),
                               similar_record("/q/A", "q1", 10, 10, hex_hash(0x1235)),
                               similar_record("/x/big2", "b2", 640, 480, hex_hash(3))}
            << 2
            << path_lists({{"/x/Big1", "/x/big2", "/x/big3"}, {"/q/A", "/Q/b"}, {"/Y/pair1", "/z/Pair2"}})
            << QStringList{started(7, 2), completed(3)};
        // /c has the very hash of /a but sits in a sized bucket, so it is not compared with the
        // two unsized records.
        QTest::newRow("records without dimensions group among themselves")
            << ImageRecordList{similar_record("/a", "a", 0, 0, near(BASE, 0)),
                               similar_record("/b", "b", 0, 0, near(BASE, 1)),
                               similar_record("/c", "c", 4000, 3000, near(BASE, 0))}
            << 6 << path_lists({{"/a", "/b"}}) << QStringList{started(3, 2), completed(1)};
        QTest::newRow("unreadable hash first in its bucket")
            << ImageRecordList{similar_record("/bad", "bad", 10, 10, text("not-hex")),
                               similar_record("/a", "a", 10, 10, near(BASE, 0)),
                               similar_record("/b", "b", 10, 10, near(BASE, 5))}
            << 6 << path_lists({{"/a", "/b"}}) << QStringList{started(3, 1), completed(1)};
        // Records of one hash and one size stand or fall together, whatever their number.
        QTest::newRow("copies of one hash and size join another content as a whole")
            << ImageRecordList{similar_record("/a1", "x", 10, 10, near(BASE, 0)),
                               similar_record("/a2", "x", 10, 10, near(BASE, 0)),
                               similar_record("/a3", "x", 10, 10, near(BASE, 0)),
                               similar_record("/b", "y", 10, 10, near(BASE, 1))}
            << 1 << path_lists({{"/a1", "/a2", "/a3", "/b"}}) << QStringList{started(4, 1), completed(1)};
        // /b is 1 bit from the /a files but has their content, so there is no link. /c is 1 bit
        // from /b and 2 bits from the /a files, which therefore stay outside.
        QTest::newRow("one content under a hash and a near hash is not linked directly")
            << ImageRecordList{similar_record("/a1", "x", 10, 10, near(BASE, 0)),
                               similar_record("/a2", "x", 10, 10, near(BASE, 0)),
                               similar_record("/b", "x", 10, 10, near(BASE, 1)),
                               similar_record("/c", "y", 10, 10, hex_hash(BASE ^ 3))}
            << 1 << path_lists({{"/b", "/c"}}) << QStringList{started(4, 1), completed(1)};
        // /a1 and /b share a content and have no direct link. /a2 has another content, equals the
        // hash of /a1 and is 1 bit from /b, so it joins them.
        QTest::newRow("a content joins equal hashes through their other content")
            << ImageRecordList{similar_record("/a1", "x", 10, 10, near(BASE, 0)),
                               similar_record("/a2", "y", 10, 10, near(BASE, 0)),
                               similar_record("/b", "x", 10, 10, near(BASE, 1))}
            << 1 << path_lists({{"/a1", "/a2", "/b"}}) << QStringList{started(3, 1), completed(1)};
        // /x and /y share bucket 20, hash and content, yet they must be judged separately: against
        // /z the pixel ratio is 0.25 for /y and 0.125 for /x. Treating them as one unit because of
        // their hash and bucket would pull /x in.
        QTest::newRow("equal hash, one content, other resolution in the same bucket")
            << ImageRecordList{similar_record("/x", "x", 1024, 1024, near(BASE, 0)),
                               similar_record("/y", "x", 1448, 1448, near(BASE, 0)),
                               similar_record("/z", "z", 2896, 2896, near(BASE, 0))}
            << 0 << path_lists({{"/y", "/z"}}) << QStringList{started(3, 2), completed(1)};
        // Both have 315000 pixels and aspect bucket 6, but the ratios 0.286 and 0.315 differ by
        // more than the tolerance. Equal hash and pixel count are not enough to link.
        QTest::newRow("equal hash and resolution, aspect ratios apart in one bucket")
            << ImageRecordList{similar_record("/x", "x", 300, 1050, near(BASE, 0)),
                               similar_record("/y", "y", 315, 1000, near(BASE, 0))}
            << 0 << QList<QStringList>() << QStringList{started(2, 1), completed(0)};
        QTest::newRow("upper-case hash text")
            << ImageRecordList{similar_record("/a", "a", 10, 10, near(BASE, 0).toUpper()),
                               similar_record("/b", "b", 10, 10, near(BASE, 1))}
            << 1 << path_lists({{"/a", "/b"}}) << QStringList{started(2, 1), completed(1)};
    }

    void groups() {
        QFETCH(ImageRecordList, records);
        QFETCH(int, threshold);
        QFETCH(QList<QStringList>, expected);
        QFETCH(QStringList, log);
        for (const Run& run : run_all_paths(records, threshold)) {
            QVERIFY2(run.groups == expected, qPrintable(run.name));
            QVERIFY2(run.log == log, qPrintable(run.name));
            // Progress has to be reported exactly when log lines are: both or neither.
            QVERIFY2(run.progress.isEmpty() == log.isEmpty(), qPrintable(run.name));
        }
    }

    // Pairs of contents marked "Kein Duplikat" are never linked: through the trees, every variant
    // of the fast path, and regrouping the groups found without the marks.
    void marked_pairs_are_never_linked_data() {
        QTest::addColumn<ImageRecordList>("records");
        QTest::addColumn<int>("threshold");
        QTest::addColumn<QString>("marks"); // "a-b c-d": contents a and b, c and d
        QTest::addColumn<QList<QStringList>>("expected");
        // Neighbours are 1 bit apart and /a to /c is 2, so at threshold 6 all three pairs are
        // linked directly and a single mark would not split the group.
        const ImageRecordList three{similar_record("/a", "a", 10, 10, near(BASE, 0)),
                                    similar_record("/b", "b", 10, 10, near(BASE, 1)),
                                    similar_record("/c", "c", 10, 10, near(BASE, 2))};
        // The mark is written in the reverse order of the records; a pair has no direction.
        QTest::newRow("a marked pair of two is no group")
            << ImageRecordList{three[0], three[1]} << 6 << text("b-a") << QList<QStringList>();
        QTest::newRow("a group whose pairs are all marked disappears")
            << three << 6 << text("a-b a-c b-c") << QList<QStringList>();
        QTest::newRow("a member marked against the others leaves the group")
            << three << 6 << text("c-a c-b") << path_lists({{"/a", "/b"}});
        // /d is within 3 bits of the others and has no mark against them. It links to all three,
        // so marked contents can still meet in one group through another file.
        QTest::newRow("a new similar file still joins the rest")
            << three + ImageRecordList{similar_record("/d", "d", 10, 10, near(BASE, 3))} << 6
            << text("a-b a-c b-c") << path_lists({{"/a", "/b", "/c", "/d"}});
        // A and C are 8 bits apart, so without the link to B nothing holds A in the group.
        QTest::newRow("a marked link of a chain splits it")
            << ImageRecordList{similar_record("/C", "c", 10, 10, hex_hash(BASE ^ 0xFF0)),
                               similar_record("/A", "a", 10, 10, hex_hash(BASE)),
                               similar_record("/B", "b", 10, 10, hex_hash(BASE ^ 0xF0))}
            << 4 << text("a-b") << path_lists({{"/B", "/C"}});
        QTest::newRow("a mark holds for every copy of its content")
            << ImageRecordList{similar_record("/copy1", "same", 10, 10, near(BASE, 0)),
                               similar_record("/other", "other", 10, 10, near(BASE, 2)),
                               similar_record("/copy2", "same", 10, 10, near(BASE, 0))}
            << 6 << text("other-same") << QList<QStringList>();
        // /z is unmarked against both contents and ties them together, also the two copies of x,
        // although the hash is the same for all four.
        QTest::newRow("equal hashes, one pair of their contents marked")
            << ImageRecordList{similar_record("/x1", "x", 10, 10, near(BASE, 0)),
                               similar_record("/y", "y", 10, 10, near(BASE, 0)),
                               similar_record("/x2", "x", 10, 10, near(BASE, 0)),
                               similar_record("/z", "z", 10, 10, near(BASE, 0))}
            << 0 << text("x-y") << path_lists({{"/x1", "/x2", "/y", "/z"}});
        // The content x is marked against both others and its two copies do not link to each
        // other, so /x1 and /x2 each end up alone.
        QTest::newRow("equal hashes, each pair but one marked")
            << ImageRecordList{similar_record("/x1", "x", 10, 10, near(BASE, 0)),
                               similar_record("/y", "y", 10, 10, near(BASE, 0)),
                               similar_record("/x2", "x", 10, 10, near(BASE, 0)),
                               similar_record("/z", "z", 10, 10, near(BASE, 0))}
            << 0 << text("x-y x-z") << path_lists({{"/y", "/z"}});
        // One side or both sides of these marks name a content that no record has.
        QTest::newRow("marks of contents not scanned change nothing")
            << three << 6 << text("a-q q-r") << path_lists({{"/a", "/b", "/c"}});
    }

    void marked_pairs_are_never_linked() {
        QFETCH(ImageRecordList, records);
        QFETCH(int, threshold);
        QFETCH(QString, marks);
        QFETCH(QList<QStringList>, expected);
        const DismissedPairs dismissed = marks_of(marks.split(u' '));
        // The tree search takes the marks as its last argument, while the fast search reads them
        // from its options.
        QCOMPARE(group_paths(find_similar_groups_with_trees(records, threshold, {}, {}, dismissed)),
                 expected);
        for (const CandidateSearch method :
             {CandidateSearch::Automatic, CandidateSearch::Scan, CandidateSearch::MultiIndex}) {
            for (const int threads : {1, 3}) {
                SimilarSearchOptions options{method, threads};
                options.dismissed = dismissed;
                QCOMPARE(group_paths(find_similar_groups(records, threshold, {}, {}, options)), expected);
                // Searches again without marks and applies them afterwards. That is enough because
                // a mark can just remove links: a group may split or vanish, but two groups can
                // never merge.
                const GroupList unmarked = find_similar_groups(records, threshold, {}, {}, {method, threads});
                QCOMPARE(group_paths(regroup_with_dismissed(unmarked, threshold, options)), expected);
            }
        }
    }

    void progress_reports_data() {
        QTest::addColumn<int>("count");
        QTest::addColumn<QList<int>>("expected");
        // A report comes at the first record, then after every 25 more, and at the last one: 1,
        // 26, 51 and 60.
        QTest::newRow("60 records") << 60 << QList<int>{1, 26, 51, 60};
        QTest::newRow("2 records") << 2 << QList<int>{1, 2};
        // Record 26 is both a regular step and the last one, and must be reported once.
        QTest::newRow("26 records") << 26 << QList<int>{1, 26};
        QTest::newRow("27 records") << 27 << QList<int>{1, 26, 27};
        QList<int> many;
        // The loop ends with 8976, so 9000 has to be added as the final report.
        for (int i = 0; i < 9000; i += 25)
            many << i + 1;
        many << 9000;
        QTest::newRow("9000 records") << 9000 << many;
    }

    void progress_reports() {
        QFETCH(int, count);
        QFETCH(QList<int>, expected);
        ImageRecordList records;
        QRandomGenerator random(7);
        for (int i = 0; i < count; ++i) {
            records << similar_record(QStringLiteral("/p/%1").arg(i), QString::number(i), 4000, 3000,
                                      hex_hash(random.generate64()));
            // Doubles the input with records that have no dHash. The total must stay at count, so
            // these may not be included in the progress.
            records << similar_record(QStringLiteral("/q/%1").arg(i), QString::number(i), 4000, 3000,
                                      std::nullopt);
        }
        for (const Run& run : run_all_paths(records, 6)) {
            QList<int> currents;
            for (const auto& [current, total] : run.progress) {
                QCOMPARE(total, count);
                currents << current;
            }
            QVERIFY2(currents == expected, qPrintable(run.name));
        }
    }

    // The input has /b first and the result is ordered by path, so groups[0][1] must carry the
    // fields of records[0].
    void members_carry_their_fields() {
        const ImageRecordList records{similar_record("/b", "b", 10, 10, near(BASE, 1)),
                                      similar_record("/a", "a", 10, 10, near(BASE, 0))};
        const GroupList groups = find_similar_groups(records, 6);
        QCOMPARE(group_paths(groups), path_lists({{"/a", "/b"}}));
        QCOMPARE(groups[0][1].width, std::optional<int>(10));
        QCOMPARE(groups[0][1].dhash, records[0].dhash);
    }
};

QTEST_GUILESS_MAIN(TestSimilarGroups)
#include "tst_similar_groups.moc"
