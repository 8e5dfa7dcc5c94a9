/*
 * Tests the grouping of exact duplicates, the metadata score and the choice of the file to keep,
 * including the influence of keep-target, quarantine and protected folders. Most tests are tables:
 * a slot ending in _data fills rows, and the slot of the same name runs once per row and fetches
 * the columns by name. The helpers at the top turn short literals into records and expected path
 * lists. The paths are made up, and the tests read no image files.
 */
#include "analysis/exact_groups.h"
#include "analysis/keep_recommendation.h"

#include "support/records.h"

#include <QTest>

using namespace lichtsieb;
using lichtsieb::test::group_paths;
using lichtsieb::test::record;
using lichtsieb::test::similar_record;

namespace {

// Decodes the literals as UTF-8, which the rows with umlauts, Greek letters and emoji depend on.
QStringList texts(std::initializer_list<const char*> items) {
    QStringList result;
    for (const char* item : items)
        result << QString::fromUtf8(item);
    return result;
}

QList<QStringList> path_lists(std::initializer_list<std::initializer_list<const char*>> lists) {
    QList<QStringList> result;
    for (const auto& list : lists)
        result << texts(list);
    return result;
}

// "path|content" or "path|content|size": records whose content names are equal share a sha256.
ImageRecordList records_from(const QStringList& entries) {
    ImageRecordList records;
    for (const QString& entry : entries) {
        const QStringList parts = entry.split(u'|');
        // The size is passed on only when a third part is given; otherwise the helper's default
        // applies to each record, so equal content names also mean equal sizes.
        records << (parts.size() > 2 ? record(parts.at(0), parts.at(1), parts.at(2).toLongLong())
                                     : record(parts.at(0), parts.at(1)));
    }
    return records;
}

// Every photo has the content "same", so the members of a group differ just in path, size,
// dimensions and metadata, the values the recommendation weighs.
ImageRecord photo(const char* path, qint64 size, std::optional<int> width, std::optional<int> height,
                  std::optional<QString> exif = std::nullopt, std::optional<QString> model = std::nullopt,
                  std::optional<double> lat = std::nullopt, std::optional<double> lon = std::nullopt) {
    ImageRecord made = similar_record(path, "same", width, height, std::nullopt, size);
    made.exif_datetime = exif;
    made.camera_model = model;
    made.gps_lat = lat;
    made.gps_lon = lon;
    return made;
}

// Puts the common opening before the reasons, so that rows list only the criteria they expect.
QString because(const QString& reasons) {
    return QStringLiteral("Behalten, weil ") + reasons;
}

} // namespace

class TestExactGroups : public QObject {
    Q_OBJECT

private slots:
    // Each row gives the records in input order and the groups expected, with the order of groups
    // and of members both significant.
    void exact_groups_data() {
        QTest::addColumn<QStringList>("entries");
        QTest::addColumn<QList<QStringList>>("expected");

        QTest::newRow("empty input") << QStringList() << QList<QStringList>();
        QTest::newRow("all different") << texts({"/a|1", "/b|2", "/c|3"}) << QList<QStringList>();
        // Members stay in input order: /z comes before /a because it was read first, and the
        // single /m forms no group.
        QTest::newRow("one pair, input order kept")
            << texts({"/z|1", "/m|2", "/a|1"}) << path_lists({{"/z", "/a"}});
        // The larger group comes first although content X appears before Y.
        QTest::newRow("four members before two")
            << texts({"/a1|X", "/b1|Y", "/a2|X", "/b2|Y", "/b3|Y", "/b4|Y"})
            << path_lists({{"/b1", "/b2", "/b3", "/b4"}, {"/a1", "/a2"}});
        // Groups of equal size are ordered by their first path in lower case: /a/1 before /z/1.
        // Raw text would put /Z/1 first, since capitals precede small letters.
        QTest::newRow("pairs by lower-cased first path") << texts({"/Z/1|X", "/a/1|Y", "/Z/2|X", "/a/2|Y"})
                                                         << path_lists({{"/a/1", "/a/2"}, {"/Z/1", "/Z/2"}});
        // Both first paths become /öl/1 in lower case, so the tie falls to X, which appears first.
        QTest::newRow("tie after Unicode lower-casing keeps first appearance")
            << texts({"/Öl/1|X", "/öl/1|Y", "/Öl/2|X", "/öl/2|Y"})
            << path_lists({{"/Öl/1", "/Öl/2"}, {"/öl/1", "/öl/2"}});
        // The same tie with the appearance reversed. A fallback to raw text would put Ö before ö
        // and fail here, while the row above would still pass.
        QTest::newRow("tie order follows appearance, not text")
            << texts({"/öl/1|Y", "/Öl/1|X", "/öl/2|Y", "/Öl/2|X"})
            << path_lists({{"/öl/1", "/öl/2"}, {"/Öl/1", "/Öl/2"}});
        // Sigma at the end of a word lowers to ς (U+03C2), which sorts before σ (U+03C3), so the
        // ΑΣ group comes first although it appears second. Lowering each character on its own
        // would give a tie and the opposite order.
        QTest::newRow("a final capital sigma lower-cases to the final form")
            << texts({"/ασ/1|Y", "/ΑΣ/1|X", "/ασ/2|Y", "/ΑΣ/2|X"})
            << path_lists({{"/ΑΣ/1", "/ΑΣ/2"}, {"/ασ/1", "/ασ/2"}});
        // 😀 is U+1F600 and ～ is U+FF5E, so ～ comes first by code point. Comparing UTF-16 units
        // would reverse this, because the emoji starts with the surrogate U+D83D.
        QTest::newRow("characters beyond the BMP sort by code point")
            << texts({"/😀|X", "/～|Y", "/😀2|X", "/～2|Y"}) << path_lists({{"/～", "/～2"}, {"/😀", "/😀2"}});
        // Records are not merged by path, so one file listed twice forms a group of two.
        QTest::newRow("same file reached twice")
            << texts({"/a.jpg|X", "/a.jpg|X"}) << path_lists({{"/a.jpg", "/a.jpg"}});
        // Equal content has equal length; a hash that says otherwise comes from a damaged cache row.
        QTest::newRow("equal hash, different sizes: no group")
            << texts({"/a.jpg|X|526600", "/b.jpg|X|744777"}) << QList<QStringList>();
        // Size 11 is alone in its class and drops out, while the two records of size 10 still form
        // a group.
        QTest::newRow("equal hash, the odd size left out")
            << texts({"/a|X|10", "/odd|X|11", "/b|X|10"}) << path_lists({{"/a", "/b"}});
        // One hash yields two groups here: three records of size 20, then two of size 10. The
        // count of members orders them, as it does for groups with different hashes.
        QTest::newRow("equal hash, each size class a group of its own, ordered as usual")
            << texts({"/z1|X|10", "/a1|X|20", "/z2|X|10", "/a2|X|20", "/a3|X|20"})
            << path_lists({{"/a1", "/a2", "/a3"}, {"/z1", "/z2"}});
        // Two members each and the same lower-cased path leave only the first appearance, so size
        // 20 leads. Sorting by raw path or by ascending size would put the /M group first.
        QTest::newRow("equal hash and size classes tie: first appearance")
            << texts({"/m1|X|20", "/M1|X|10", "/m2|X|20", "/M2|X|10"})
            << path_lists({{"/m1", "/m2"}, {"/M1", "/M2"}});
    }

    void exact_groups() {
        QFETCH(QStringList, entries);
        QFETCH(QList<QStringList>, expected);
        const ImageRecordList records = records_from(entries);
        QCOMPARE(group_paths(find_exact_duplicates(records)), expected);
    }

    // Guards against groups that carry only paths or hashes: what later steps need, such as
    // dimensions, metadata and dHash, must arrive unchanged. Both photos have size 10, without
    // which they would not be grouped.
    void groups_carry_whole_records() {
        ImageRecordList records;
        records << photo("/a.jpg", 10, 40, 30, QStringLiteral("2020:01:01 00:00:00"),
                         QStringLiteral("Kamera"), 1.5, -2.5)
                << photo("/b.jpg", 10, std::nullopt, std::nullopt);
        // Set afterwards because photo() leaves the dHash absent.
        records[0].dhash = QStringLiteral("00000000000000ff");
        const GroupList groups = find_exact_duplicates(records);
        QCOMPARE(groups.size(), 1);
        const ImageRecord& first = groups[0][0];
        QCOMPARE(first.width, std::optional<int>(40));
        QCOMPARE(first.camera_model, std::optional<QString>(QStringLiteral("Kamera")));
        QCOMPARE(first.gps_lon, std::optional<double>(-2.5));
        QCOMPARE(first.dhash, records[0].dhash);
        // An absent width must stay absent and not turn into 0 or take the value of the other
        // member.
        QVERIFY(!groups[0][1].width);
    }

    // The score gives one point each for a date, a camera model and a complete position, so it
    // ranges from 0 to 3 in these rows.
    void metadata_score_counts_data() {
        QTest::addColumn<ImageRecord>("record");
        QTest::addColumn<int>("score");
        const QString date = QStringLiteral("2020:01:01 10:00:00");
        const QString model = QStringLiteral("Kamera");
        QTest::newRow("nothing") << photo("/a", 1, 1, 1) << 0;
        // The optionals are set but hold empty strings, which must score like absent ones.
        QTest::newRow("empty texts") << photo("/a", 1, 1, 1, QString(), QString()) << 0;
        QTest::newRow("date") << photo("/a", 1, 1, 1, date) << 1;
        QTest::newRow("model") << photo("/a", 1, 1, 1, std::nullopt, model) << 1;
        QTest::newRow("latitude only") << photo("/a", 1, 1, 1, std::nullopt, std::nullopt, 50.0) << 0;
        // A position counts by being present, not by being non-zero: 0.0, 0.0 is a real place and
        // scores 1.
        QTest::newRow("position at zero") << photo("/a", 1, 1, 1, std::nullopt, std::nullopt, 0.0, 0.0) << 1;
        // Latitude and longitude together are one point, hence 3 and not 4.
        QTest::newRow("everything") << photo("/a", 1, 1, 1, date, model, 50.0, 8.0) << 3;
    }

    void metadata_score_counts() {
        QFETCH(ImageRecord, record);
        QFETCH(int, score);
        QCOMPARE(metadata_score(record), score);
    }

    // The rows fix the ranking: resolution, then file size, then metadata score, then the greatest
    // lower-cased path, then group order. The reason names each criterion in which the chosen
    // member reaches the group's highest value, ties included, provided that value is not zero. It
    // is thus not a list of what decided the choice.
    void keep_recommendation_data() {
        QTest::addColumn<Group>("group");
        QTest::addColumn<QString>("keep_path");
        QTest::addColumn<QString>("reason");
        QTest::addColumn<int>("keep_index");

        const QString date = QStringLiteral("2021:05:01 10:00:00");
        const QString model = QStringLiteral("Kamera X");
        const QString all = QStringLiteral("höchste Auflösung, größte Datei, meiste Metadaten");

        // All values are equal, so the path decides: "d:\alt" is greater than "c:\fotos" and
        // "c:\backup". The reason still names all three criteria, since the winner shares each
        // highest value.
        QTest::newRow("three copies: greatest lower-cased path")
            << Group{photo("C:\\Fotos\\a.jpg", 2000, 4000, 3000, date, model),
                     photo("C:\\Backup\\a.jpg", 2000, 4000, 3000, date, model),
                     photo("D:\\Alt\\a.jpg", 2000, 4000, 3000, date, model)}
            << "D:\\Alt\\a.jpg" << because(all) << 2;
        // With size 0, no dimensions and no metadata there is no criterion to name, so the reason
        // falls back to the text for a stable choice.
        QTest::newRow("zero-byte files")
            << Group{photo("/x/a.jpg", 0, std::nullopt, std::nullopt),
                     photo("/x/b.jpg", 0, std::nullopt, std::nullopt)}
            << "/x/b.jpg" << because(QStringLiteral("stabile Auswahl bei gleichen Werten")) << 1;
        // Both metadata scores are 0, so metadata is left out of the reason although neither
        // member has more.
        QTest::newRow("copies without EXIF")
            << Group{photo("/b.jpg", 500, 640, 480), photo("/a.jpg", 500, 640, 480)} << "/b.jpg"
            << because(QStringLiteral("höchste Auflösung, größte Datei")) << 0;
        QTest::newRow("higher resolution is the smaller file")
            << Group{photo("/small.jpg", 5000, 2000, 1500), photo("/big.jpg", 1000, 4000, 3000)} << "/big.jpg"
            << because(QStringLiteral("höchste Auflösung")) << 1;
        // The winner has the highest resolution and score but not the largest file, so the reason
        // skips the middle criterion.
        QTest::newRow("higher resolution with the most metadata")
            << Group{photo("/small.jpg", 5000, 2000, 1500), photo("/big.jpg", 1000, 4000, 3000, date)}
            << "/big.jpg" << because(QStringLiteral("höchste Auflösung, meiste Metadaten")) << 1;
        // Size ranks before metadata: 200 bytes without a date beat 100 bytes with one, even
        // though /z.jpg would win by path.
        QTest::newRow("file size decides at equal resolution")
            << Group{photo("/z.jpg", 100, 800, 600, date), photo("/a.jpg", 200, 800, 600)} << "/a.jpg"
            << because(QStringLiteral("höchste Auflösung, größte Datei")) << 1;
        // Scores 3 against 1 decide before the path order, which would favour /z.jpg.
        QTest::newRow("metadata decides at equal resolution and size")
            << Group{photo("/z.jpg", 100, 800, 600, std::nullopt, model),
                     photo("/a.jpg", 100, 800, 600, date, model, 1.0, 2.0)}
            << "/a.jpg" << because(all) << 1;
        QTest::newRow("position at 0.0 counts")
            << Group{photo("/a.jpg", 100, 800, 600, std::nullopt, std::nullopt, 0.0, 0.0),
                     photo("/z.jpg", 100, 800, 600)}
            << "/a.jpg" << because(all) << 0;
        QTest::newRow("same path twice: the first")
            << Group{photo("/f/a.jpg", 100, 800, 600), photo("/f/a.jpg", 100, 800, 600)} << "/f/a.jpg"
            << because(QStringLiteral("höchste Auflösung, größte Datei")) << 0;
        // Equal after lower-casing, so the first member stays. Comparing raw text would choose the
        // same one, since "a" is greater than "A".
        QTest::newRow("paths equal up to case keep group order")
            << Group{photo("/f/a.jpg", 100, 800, 600), photo("/f/A.jpg", 100, 800, 600)} << "/f/a.jpg"
            << because(QStringLiteral("höchste Auflösung, größte Datei")) << 0;
        // In lower case "c" is greater than "b", so index 1 wins; in raw text "b" is greater than
        // "C" and index 0 would.
        QTest::newRow("lower-cased path, not the raw one")
            << Group{photo("/f/b.jpg", 100, 800, 600), photo("/f/C.jpg", 100, 800, 600)} << "/f/C.jpg"
            << because(QStringLiteral("höchste Auflösung, größte Datei")) << 1;
        // The path tie uses code points as the group order does, but takes the greatest: U+1F600
        // beats U+FF5E.
        QTest::newRow("code point order in the path tie")
            << Group{photo("/f/😀.jpg", 100, 800, 600), photo("/f/～.jpg", 100, 800, 600)} << "/f/😀.jpg"
            << because(QStringLiteral("höchste Auflösung, größte Datei")) << 0;
        // The first folder lowers to "ας", which is less than "ασ", so the second member wins.
        // Without the final form the paths would tie and the first would be kept.
        QTest::newRow("final sigma in the path tie")
            << Group{photo("/x/ΑΣ/a.jpg", 100, 800, 600), photo("/x/ασ/a.jpg", 100, 800, 600)}
            << "/x/ασ/a.jpg" << because(QStringLiteral("höchste Auflösung, größte Datei")) << 1;
        // One known side gives no resolution, so neither 600 nor 800 counts. Size 20 beats 10, and
        // the reason names nothing else.
        QTest::newRow("absent dimensions")
            << Group{photo("/a.jpg", 10, std::nullopt, 600), photo("/b.jpg", 20, 800, std::nullopt)}
            << "/b.jpg" << because(QStringLiteral("größte Datei")) << 1;
        // 65536 × 65536 is 4294967296, which wraps to 0 in 32 bits and would lose to 50000 ×
        // 50000, or 2500000000. The product therefore needs a wider type.
        QTest::newRow("resolution beyond 32 bits")
            << Group{photo("/a.jpg", 100, 50000, 50000), photo("/b.jpg", 10, 65536, 65536)} << "/b.jpg"
            << because(QStringLiteral("höchste Auflösung")) << 1;
        QTest::newRow("single member")
            << Group{photo("/only.jpg", 0, std::nullopt, std::nullopt)} << "/only.jpg"
            << because(QStringLiteral("stabile Auswahl bei gleichen Werten")) << 0;
    }

    void keep_recommendation() {
        QFETCH(Group, group);
        QFETCH(QString, keep_path);
        QFETCH(QString, reason);
        QFETCH(int, keep_index);
        const KeepRecommendation choice = choose_preferred_file_with_reason(group);
        QCOMPARE(choice.keep_path, keep_path);
        QCOMPARE(choice.reason, reason);
        // The column holds an int, so it is converted to the type of the index before the
        // comparison.
        QCOMPARE(choice.keep_index, qsizetype(keep_index));
    }

    void keep_target_member_wins_data() {
        QTest::addColumn<Group>("group");
        QTest::addColumn<QString>("keep_target");
        QTest::addColumn<QString>("keep_path");
        QTest::addColumn<int>("keep_index");
        // The moved copy is equal in every value and has the lesser path, so only its place in the
        // keep target can make it win.
        const Group moved{photo("/b/ROOT/f/a.jpg", 100, 800, 600), photo("/f/z.jpg", 100, 800, 600)};
        QTest::newRow("moved copy sorts lower but wins") << moved << "/b"
                                                         << "/b/ROOT/f/a.jpg" << 0;
        // An empty keep target must hold no file; the usual path order then applies.
        QTest::newRow("no keep target: the path order decides") << moved << ""
                                                                << "/f/z.jpg" << 1;
        // /bb/a.jpg starts with the text "/b" but lies in another folder, so membership must
        // respect the separator.
        QTest::newRow("a sibling folder with the same prefix is outside")
            << Group{photo("/bb/a.jpg", 100, 800, 600), photo("/z.jpg", 100, 800, 600)} << "/b"
            << "/z.jpg" << 1;
        // Being in the keep target narrows the choice first: /f/z.jpg has the greatest path
        // overall but is out, and /b/c.jpg beats /b/a.jpg.
        QTest::newRow("two inside: the usual order among them")
            << Group{photo("/f/z.jpg", 100, 800, 600), photo("/b/a.jpg", 100, 800, 600),
                     photo("/b/c.jpg", 100, 800, 600)}
            << "/b"
            << "/b/c.jpg" << 2;
    }

    void keep_target_member_wins() {
        QFETCH(Group, group);
        QFETCH(QString, keep_target);
        QFETCH(QString, keep_path);
        QFETCH(int, keep_index);
        const KeepRecommendation choice =
            choose_preferred_file_with_reason(group, KeepPlaces{FolderMembership(keep_target), {}, {}});
        QCOMPARE(choice.keep_path, keep_path);
        QCOMPARE(choice.keep_index, qsizetype(keep_index));
        // The keep-target reason is checked only for winners inside /b; the other rows expect a
        // file elsewhere, chosen by the usual order.
        if (keep_path.startsWith(u"/b/"))
            QCOMPARE(choice.reason,
                     QStringLiteral("Behalten, weil bereits im Zielordner für behaltene Dateien"));
    }

    // Folders that exist nowhere on disk: the members' spelling decides; the folders on disk under
    // other spellings are the app tests' business.
    void quarantined_member_is_passed_over_data() {
        QTest::addColumn<Group>("group");
        QTest::addColumn<QString>("keep_target");
        QTest::addColumn<QString>("keep_path");
        QTest::addColumn<int>("keep_index");
        QTest::addColumn<bool>("keep_target_reason");
        // By path alone the copy under /q would win, so the row fails if the quarantine is
        // ignored.
        const Group copies{photo("/a/b.jpg", 100, 800, 600), photo("/q/ROOT/a/b.jpg", 100, 800, 600)};
        QTest::newRow("quarantined copy sorts last but is passed over") << copies << "" << "/a/b.jpg" << 0 << false;
        QTest::newRow("passed over even when larger")
            << Group{photo("/q/ROOT/a/b.jpg", 900, 1600, 1200), photo("/a/b.jpg", 100, 800, 600)} << ""
            << "/a/b.jpg" << 1 << false;
        // With no member outside the quarantine, nothing is passed over and a choice is still
        // made, here by the greater path.
        QTest::newRow("all of them quarantined: the usual order")
            << Group{photo("/q/ROOT/a/b.jpg", 100, 800, 600), photo("/q/ROOT/c/b.jpg", 100, 800, 600)} << ""
            << "/q/ROOT/c/b.jpg" << 1 << false;
        // The second member lies in the keep target /q/k, but also in the quarantine /q. The
        // quarantine is weighed first, so the member gets no preference.
        QTest::newRow("keep-target inside the quarantine gives no way round it")
            << Group{photo("/a/b.jpg", 100, 800, 600), photo("/q/k/ROOT/a/b.jpg", 100, 800, 600)} << "/q/k"
            << "/a/b.jpg" << 0 << false;
        // The three members show the order of the rules: the quarantined one drops out, then the
        // keep target beats /z/b.jpg despite its greater path.
        QTest::newRow("keep-target member outside the quarantine still wins")
            << Group{photo("/z/b.jpg", 100, 800, 600), photo("/k/ROOT/a/b.jpg", 100, 800, 600),
                     photo("/q/ROOT/z/b.jpg", 100, 800, 600)}
            << "/k"
            << "/k/ROOT/a/b.jpg" << 1 << true;
        QTest::newRow("name prefix of the quarantine is outside it")
            << Group{photo("/a/b.jpg", 100, 800, 600), photo("/q2/b.jpg", 100, 800, 600)} << "" << "/q2/b.jpg" << 1
            << false;
    }

    void quarantined_member_is_passed_over() {
        QFETCH(Group, group);
        QFETCH(QString, keep_target);
        QFETCH(QString, keep_path);
        QFETCH(int, keep_index);
        QFETCH(bool, keep_target_reason);
        const KeepPlaces places{FolderMembership(keep_target), FolderMembership(QStringLiteral("/q")), {}};
        const KeepRecommendation choice = choose_preferred_file_with_reason(group, places);
        QCOMPARE(choice.keep_path, keep_path);
        QCOMPARE(choice.keep_index, qsizetype(keep_index));
        // Comparing the two truth values checks both directions: the reason must appear where the
        // row expects it and must not appear elsewhere.
        QCOMPARE(choice.reason == QStringLiteral("Behalten, weil bereits im Zielordner für behaltene Dateien"),
                 keep_target_reason);
        QVERIFY(choice.reason.startsWith(QStringLiteral("Behalten, weil ")));
    }

    // Protected folders that exist nowhere on disk: the members' spelling decides.
    void protected_member_wins_data() {
        QTest::addColumn<Group>("group");
        QTest::addColumn<QStringList>("protected_folders");
        QTest::addColumn<QString>("keep_target");
        QTest::addColumn<QString>("keep_path");
        QTest::addColumn<int>("keep_index");
        QTest::addColumn<bool>("protected_reason");
        // The copy in /a/b is worse in resolution, size and path, so it can win only through
        // protection.
        const Group copies{photo("/a/b/x.jpg", 100, 800, 600), photo("/z/x.jpg", 900, 1600, 1200)};
        QTest::newRow("protected copy wins over a larger one")
            << copies << texts({"/a/b"}) << "" << "/a/b/x.jpg" << 0 << true;
        QTest::newRow("no protected folder: the usual order")
            << copies << QStringList() << "" << "/z/x.jpg" << 1 << false;
        // Protection ranks above the keep target, which would otherwise choose the first member.
        QTest::newRow("protected copy wins over the keep-target copy")
            << Group{photo("/k/ROOT/z/x.jpg", 100, 800, 600), photo("/a/b/x.jpg", 100, 800, 600)}
            << texts({"/a/b"}) << "/k"
            << "/a/b/x.jpg" << 1 << true;
        QTest::newRow("several protected: the usual order among them")
            << Group{photo("/z/x.jpg", 900, 1600, 1200), photo("/a/b/x.jpg", 100, 800, 600),
                     photo("/c/x.jpg", 200, 800, 600)}
            << texts({"/a/b", "/c"}) << ""
            << "/c/x.jpg" << 2 << true;
        // Protection narrows the group to the two files under /p, then the keep target decides
        // between them against the larger /p/z.jpg. The reason still names the protection, not the
        // keep target.
        QTest::newRow("several protected: the keep-target one among them")
            << Group{photo("/p/z.jpg", 900, 1600, 1200), photo("/p/k/ROOT/x.jpg", 100, 800, 600),
                     photo("/y.jpg", 100, 800, 600)}
            << texts({"/p"}) << "/p/k"
            << "/p/k/ROOT/x.jpg" << 1 << true;
        QTest::newRow("a sibling folder with the same prefix is not protected")
            << Group{photo("/a/bc/x.jpg", 100, 800, 600), photo("/z/x.jpg", 100, 800, 600)} << texts({"/a/b"})
            << "" << "/z/x.jpg" << 1 << false;
        // The trailing separator must not stop the match, or /z/x.jpg would win by path.
        QTest::newRow("protected folder given with a trailing separator")
            << Group{photo("/a/b/x.jpg", 100, 800, 600), photo("/z/x.jpg", 100, 800, 600)} << texts({"/a/b/"})
            << "" << "/a/b/x.jpg" << 0 << true;
        // When every member is protected the usual order decides, yet the reason remains the
        // protected folder.
        QTest::newRow("all protected: the usual order")
            << Group{photo("/a/b/x.jpg", 100, 800, 600), photo("/a/b/y.jpg", 100, 800, 600)}
            << texts({"/a/b"}) << ""
            << "/a/b/y.jpg" << 1 << true;
    }

    void protected_member_wins() {
        QFETCH(Group, group);
        QFETCH(QStringList, protected_folders);
        QFETCH(QString, keep_target);
        QFETCH(QString, keep_path);
        QFETCH(int, keep_index);
        QFETCH(bool, protected_reason);
        // The second place, the quarantine, is left empty, so these rows test protection against
        // the keep target alone.
        KeepPlaces places{FolderMembership(keep_target), {}, {}};
        places.protected_folders = ProtectedFolders(protected_folders);
        const KeepRecommendation choice = choose_preferred_file_with_reason(group, places);
        QCOMPARE(choice.keep_path, keep_path);
        QCOMPARE(choice.keep_index, qsizetype(keep_index));
        QCOMPARE(choice.reason == QStringLiteral("Behalten, weil in einem geschützten Ordner"), protected_reason);
    }

    // An empty group gives index -1 and an empty path, so a caller has to check the index before
    // it looks up a member.
    void keep_recommendation_of_empty_group() {
        const KeepRecommendation choice = choose_preferred_file_with_reason(Group());
        QCOMPARE(choice.keep_index, qsizetype(-1));
        QVERIFY(choice.keep_path.isEmpty());
    }
};

// Runs the tests with a QCoreApplication, so no display is needed. The moc include belongs in this
// file because the Q_OBJECT class is defined here and not in a header.
QTEST_GUILESS_MAIN(TestExactGroups)
#include "tst_exact_groups.moc"
