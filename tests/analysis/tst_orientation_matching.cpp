/*
 * Checks that similarity search joins photos saved turned or mirrored, and that match, note and
 * texts name the right orientation. Records come from two sources: real pixels, turned with Qt and
 * hashed again, and seeded random hashes in large numbers. For the random ones a slow comparison
 * of every pair works out the expected groups, and each search method, thread count and threshold
 * in the table must reproduce them. The remaining tests use hand-made hashes whose distances can
 * be counted in bits, or fixed tables of texts.
 */
#include "analysis/hamming.h"
#include "analysis/keep_recommendation.h"
#include "analysis/review_notes.h"
#include "analysis/similar_components.h"
#include "analysis/similar_groups.h"
#include "analysis/similar_match.h"
#include "analysis/similarity_buckets.h"
#include "analysis/union_find.h"
#include "catalogue/dhash.h"

#include "support/records.h"

#include <QImage>
#include <QRandomGenerator>
#include <QTest>
#include <QTransform>

#include <bit>
#include <cmath>

using namespace lichtsieb;
using namespace lichtsieb::test;

// QTest::addColumn and QFETCH carry values through Qt's meta type system, which these two
// declarations serve. They stand outside any namespace, hence the full names.
Q_DECLARE_METATYPE(lichtsieb::Orientation)
Q_DECLARE_METATYPE(lichtsieb::SimilarSearchOptions)

namespace {

// A picture with large soft shapes, as a photo has, so that its reductions are stable.
QImage scene(int width, int height, int seed) {
    // Nothing random goes in, so the same size and seed give the same pixels. The seed only shifts
    // the phase of the waves over gradients that all scenes share, so scenes with seeds 1 and 4
    // differ in their shapes, not in their overall run of brightness.
    QImage image(width, height, QImage::Format_RGB32);
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            const double u = double(x) / width;
            const double v = double(y) / height;
            // Brighter to the right and down, so that no turn or mirroring looks like the original.
            const int r = int(40 + 150 * u + 50 * std::sin(7.0 * v + seed));
            const int g = int(30 + 120 * v + 60 * std::cos(5.0 * u * v + seed * 0.7));
            const int b = int(60 + 80 * u * v + 40 * std::sin(9.0 * (u - v) + seed * 1.3));
            image.setPixel(x, y, qRgb(r, g, b));
        }
    }
    return image;
}

// A record of an image as the scan makes it with the setting on.
ImageRecord record_of(const QString& path, const QImage& image, qint64 file_size) {
    // The true asks for the reductions of the other orientations too. The code below dereferences
    // others without a check, so it depends on this argument.
    const DhashReductions reductions = dhash_reductions_of_image(image, true);
    // The helper needs its full name here, because the new variable is also called record and
    // hides it from its own initializer on.
    ImageRecord record = lichtsieb::test::record(path, path, file_size);
    record.width = image.width();
    record.height = image.height();
    record.dhash = dhash_from_reduction(reductions.upright);
    record.orientation_dhashes = orientation_hashes_from_reductions(*reductions.others);
    return record;
}

// Every pair compared by the rule in the open, the way the search must end up: upright within
// the threshold, or one record upright against a turned or mirrored frame of the other, the
// frame's own bucket and aspect ratio taken.
GroupList brute_force_groups(const ImageRecordList& records, int threshold) {
    // Holds pointers into records, so the list must stay unchanged while they are in use. The
    // position in this vector, not the one in records, is the element number in the union-find.
    std::vector<const ImageRecord*> comparable;
    for (const ImageRecord& record : records)
        if (record.dhash && !record.dhash->isEmpty())
            comparable.push_back(&record);
    // Tests one upright record against one frame given as bucket, ratio and hash. The aspect
    // bucket must be equal, the resolution bucket at most two steps away (10 meets 12 but not 13),
    // the ratios compatible, and the differing bits no more than the threshold. An unreadable hash
    // reaches nothing.
    const auto reachable = [&](const ImageRecord& upright, BucketKey key, double ratio, std::uint64_t hash) {
        const BucketKey own = bucket_key(upright);
        const std::optional<std::uint64_t> value = parse_dhash(*upright.dhash);
        return value && own.aspect == key.aspect && std::abs(own.resolution - key.resolution) <= 2 &&
               aspect_ratios_compatible(upright.aspect_ratio().value_or(0.0), ratio) &&
               std::popcount(*value ^ hash) <= threshold;
    };
    UnionFind links{std::int32_t(comparable.size())};
    for (size_t i = 0; i < comparable.size(); ++i) {
        for (size_t j = i + 1; j < comparable.size(); ++j) {
            const ImageRecord& a = *comparable[i];
            const ImageRecord& b = *comparable[j];
            // Records with the same sha256 are not linked directly. They can still end up in one
            // set when a third record links to both.
            if (a.sha256 == b.sha256 || !is_resolution_compatible(a, b))
                continue;
            bool linked = false;
            if (const std::optional<std::uint64_t> hash = parse_dhash(*b.dhash))
                linked = reachable(a, bucket_key(b), b.aspect_ratio().value_or(0.0), *hash);
            // Both directions are needed, since each record brings its own frame hashes: a upright
            // may fit a frame of b while b upright fits no frame of a. A record without frame
            // hashes can still take the upright side.
            for (const auto& [upright, other] : {std::pair{&a, &b}, std::pair{&b, &a}}) {
                if (!other->orientation_dhashes || !parse_dhash(*other->dhash))
                    continue;
                for (const Orientation orientation : OTHER_ORIENTATIONS) {
                    // A quarter turn, or a mirroring at a diagonal, swaps width and height, so a
                    // 4000x3000 photo has to be compared as 3000x4000. For the rest the record's
                    // own bucket and ratio hold.
                    const bool turned = swaps_axes(orientation);
                    linked = linked ||
                             reachable(*upright, turned ? turned_bucket_key(*other) : bucket_key(*other),
                                       turned ? turned_aspect_ratio(*other) : other->aspect_ratio().value_or(0.0),
                                       (*other->orientation_dhashes)[size_t(other_orientation_index(orientation))]);
                }
            }
            // Links are transitive: if a joins b and b joins c, all three share a set even when a
            // and c are further apart than the threshold.
            if (linked)
                links.unite(std::int32_t(i), std::int32_t(j));
        }
    }
    return assemble_similar_groups(comparable, links);
}

// Changes at most the given number of bits, since a position can be drawn more than once. With 3
// draws at 5, 9 and 5, bit 5 flips back and only bit 9 differs.
std::uint64_t flip_bits(std::uint64_t hash, int bits, QRandomGenerator& random) {
    for (int k = 0; k < bits; ++k)
        hash ^= std::uint64_t(1) << random.bounded(64);
    return hash;
}

// Photos in a few sizes of both orientations, some turned or mirrored copies (their hash near
// a hash of the original's frame), bursts, exact copies, classes of equal hashes that differ
// only turned, and records without orientations.
ImageRecordList random_collection(int count, quint32 seed) {
    // All choices come from this one seeded generator, so an added or removed draw changes every
    // record after it.
    QRandomGenerator random(seed);
    const QList<QSize> sizes{{4000, 3000}, {3000, 4000}, {1920, 1080}, {1080, 1920}, {1024, 1024}, {2000, 1500}};
    ImageRecordList records;
    const auto add = [&](QSize size, std::uint64_t hash, std::optional<OrientationHashes> turns) {
        // The running number keeps path and content name distinct for each record added here,
        // since the list only grows.
        ImageRecord record = similar_record(QStringLiteral("/f/%1.jpg").arg(records.size()),
                                            QStringLiteral("c%1").arg(records.size()), size.width(),
                                            size.height(), hex_hash(hash));
        record.orientation_dhashes = turns;
        records.append(record);
    };
    const auto random_turns = [&] {
        OrientationHashes turns;
        for (std::uint64_t& hash : turns)
            hash = random.generate64();
        return turns;
    };
    // A round adds one or two records, so the result can hold one more than count: at 699 of 700 a
    // round with a copy ends at 701.
    while (records.size() < count) {
        const QSize size = sizes[random.bounded(int(sizes.size()))];
        const std::uint64_t hash = random.generate64();
        const OrientationHashes turns = random_turns();
        const int roll = int(random.bounded(100));
        // About one record in eight goes in without its turned hashes, yet a copy below may still
        // be made from them. Such a pair looks related but cannot be linked through the missing
        // frame.
        add(size, hash, random.bounded(8) == 0 ? std::nullopt : std::optional(turns));
        if (roll < 30) {
            // The copy's upright hash lies near one frame of the original, with sides swapped
            // where the orientation asks for it. Up to 7 draws of bits put copies on both sides of
            // threshold 6.
            const Orientation orientation = OTHER_ORIENTATIONS[random.bounded(OTHER_ORIENTATION_COUNT)];
            const QSize copy_size = swaps_axes(orientation) ? size.transposed() : size;
            add(copy_size, flip_bits(turns[size_t(other_orientation_index(orientation))], int(random.bounded(8)), random),
                random_turns());
        } else if (roll < 40) {
            add(size, flip_bits(hash, int(random.bounded(8)), random), random_turns());
        } else if (roll < 45) {
            // Everything but the path is kept, sha256 included, so the pair itself falls under the
            // rule that equal content is not linked.
            ImageRecord copy = records.back();
            copy.path += QStringLiteral(".kopie");
            records.append(copy);
        } else if (roll < 50) {
            // Alike upright, told apart only by their turned frames.
            add(size, hash, random_turns());
        }
    }
    return records;
}

} // namespace

class TestOrientationMatching : public QObject {
    Q_OBJECT

private:
    // Wider than high and the same for every test, so quarter turns also change the shape of the
    // picture and not just its hash.
    const QImage original_ = scene(400, 300, 1);

    // The original, its copies as an editor saves them, and an unrelated photo.
    ImageRecordList fixture() const {
        return {
            record_of(QStringLiteral("/fotos/original.png"), original_, 90000),
            record_of(QStringLiteral("/fotos/gedreht_90.png"), original_.transformed(QTransform().rotate(90)), 80000),
            record_of(QStringLiteral("/fotos/gedreht_180.png"), original_.transformed(QTransform().rotate(180)),
                      80000),
            record_of(QStringLiteral("/fotos/gespiegelt.png"), original_.mirrored(true, false), 80000),
            record_of(QStringLiteral("/fotos/anderes.png"), scene(400, 300, 4), 85000),
        };
    }

private slots:
    // Runs the whole way from pixels to text. The same records must give no group by default and
    // one group of four with orientations on, while the unrelated photo stays out both times.
    void turned_copies_join_only_with_the_setting() {
        const ImageRecordList records = fixture();
        QCOMPARE(group_paths(find_similar_groups(records, 6)), QList<QStringList>{});
        SimilarSearchOptions options;
        options.orientations = true;
        const GroupList groups = find_similar_groups(records, 6, {}, {}, options);
        QCOMPARE(group_paths(groups),
                 (QList<QStringList>{{QStringLiteral("/fotos/gedreht_180.png"), QStringLiteral("/fotos/gedreht_90.png"),
                                      QStringLiteral("/fotos/gespiegelt.png"), QStringLiteral("/fotos/original.png")}}));

        // Each copy against the file to keep (the original, the largest file): distance 0 and the
        // way it lies.
        const Group& group = groups.front();
        const KeepRecommendation keep = choose_preferred_file_with_reason(group);
        QCOMPARE(keep.keep_path, QStringLiteral("/fotos/original.png"));
        // Position 3 relies on the group order checked above, where the original comes last. The
        // expected orientations below follow the same order.
        const ImageRecord& reference = group[3];
        const QList<Orientation> expected{Orientation::Turned180, Orientation::Turned90, Orientation::Mirrored};
        for (qsizetype m = 0; m < 3; ++m) {
            const SimilarMatch match = similar_match(group[m], reference, true);
            QCOMPARE(match.distance, std::optional<int>(0));
            QCOMPARE(match.orientation, expected[m]);
            QVERIFY(build_similar_reason_text(group[m], &reference, 6, true).startsWith(
                QStringLiteral("Sehr ähnlich (%1), dHash-Distanz 0 — bitte manuell prüfen")
                    .arg(orientation_note(expected[m]))));
            // An empty distance compares as less than any number, so this also demands that a
            // distance exists. Upright alone, each copy must lie beyond the threshold used for
            // grouping.
            QVERIFY(similar_match(group[m], reference, false).distance > 6);
        }
        // Seen from the other side, the original is the copy turned back.
        QCOMPARE(similar_match(reference, group[1], true).orientation, Orientation::Turned270);
    }

    void grouping_follows_the_rule_pair_by_pair_data() {
        QTest::addColumn<int>("threshold");
        QTest::addColumn<SimilarSearchOptions>("options");
        const auto options = [](CandidateSearch method, int threads) {
            SimilarSearchOptions o;
            o.method = method;
            o.thread_count = threads;
            o.orientations = true;
            return o;
        };
        // Method and thread count may affect only the way to the result, so every row is held
        // against the same pair by pair rule. Threshold 0 accepts equal hashes only, 12 lets in
        // far looser pairs.
        QTest::newRow("scan, threshold 6") << 6 << options(CandidateSearch::Scan, 1);
        QTest::newRow("multi-index, threshold 6") << 6 << options(CandidateSearch::MultiIndex, 1);
        QTest::newRow("automatic, 3 threads, threshold 6") << 6 << options(CandidateSearch::Automatic, 3);
        QTest::newRow("multi-index, threshold 0") << 0 << options(CandidateSearch::MultiIndex, 1);
        QTest::newRow("multi-index, 4 threads, threshold 12") << 12 << options(CandidateSearch::MultiIndex, 4);
    }

    void grouping_follows_the_rule_pair_by_pair() {
        QFETCH(int, threshold);
        QFETCH(SimilarSearchOptions, options);
        for (const quint32 seed : {1u, 2u}) {
            const ImageRecordList records = random_collection(700, seed);
            const GroupList expected = brute_force_groups(records, threshold);
            // Two empty results would compare equal and prove nothing, so the collection must
            // yield at least one group.
            QVERIFY(!expected.isEmpty());
            QCOMPARE(group_paths(find_similar_groups(records, threshold, {}, {}, options)), group_paths(expected));
        }
    }

    // Without the setting, hashes of turned frames in the records change nothing.
    void without_the_setting_the_groups_stay() {
        // Both lists are the same collection apart from the removed frame hashes, so any
        // difference in the groups would come from those hashes alone.
        ImageRecordList records = random_collection(800, 9);
        ImageRecordList plain = records;
        for (ImageRecord& record : plain)
            record.orientation_dhashes.reset();
        QCOMPARE(group_paths(find_similar_groups(records, 6)), group_paths(find_similar_groups(plain, 6)));
    }

    void match_and_note_data() {
        QTest::addColumn<bool>("orientations");
        QTest::addColumn<int>("turned_distance"); // bits between the member and the reference's Turned90
        QTest::addColumn<Orientation>("through");
        QTest::addColumn<QString>("note");
        QTest::newRow("turned, setting on") << true << 2 << Orientation::Turned90
                                            << QStringLiteral("Sehr ähnlich (gedreht), dHash-Distanz 2 — bitte manuell prüfen");
        QTest::newRow("mirrored, setting on") << true << 3 << Orientation::Mirrored
                                              << QStringLiteral("Ähnlich (gespiegelt), dHash-Distanz 3 — bitte manuell prüfen");
        QTest::newRow("setting off: upright distance")
            << false << 2 << Orientation::Turned90 << QStringLiteral("Locker ähnlich, dHash-Distanz 5 — bitte manuell prüfen");
        QTest::newRow("upright as close: no orientation")
            << true << 5 << Orientation::Turned90 << QStringLiteral("Locker ähnlich, dHash-Distanz 5 — bitte manuell prüfen");
    }

    // Upright the two records are always 5 bits apart, and one chosen frame is set to the distance
    // in the row. Both measure 4000x3000 even for the quarter turn, so the expected match rests on
    // the hashes and not on the shape.
    void match_and_note() {
        QFETCH(bool, orientations);
        QFETCH(int, turned_distance);
        QFETCH(Orientation, through);
        QFETCH(QString, note);
        ImageRecord reference = similar_record("/a/ref.jpg", "ref", 4000, 3000, hex_hash(0));
        ImageRecord member = similar_record("/b/kopie.jpg", "kopie", 4000, 3000, hex_hash(0x1f)); // 5 bits
        // Frames not under test get all bits set, 59 bits away from 0x1f, so none of them can win
        // by chance.
        OrientationHashes turns{};
        for (std::uint64_t& hash : turns)
            hash = ~std::uint64_t(0);
        // As far from the member as the row says.
        turns[size_t(other_orientation_index(through))] = 0x1f ^ ((std::uint64_t(1) << turned_distance) - 1);
        reference.orientation_dhashes = turns;
        QCOMPARE(build_similar_reason_text(member, &reference, 6, orientations), note);
        const SimilarMatch match = similar_match(member, reference, orientations);
        QCOMPARE(match.distance, std::optional<int>(orientations ? std::min(5, turned_distance) : 5));
        // A frame must be strictly closer than upright to be named. At 5 against 5 the match stays
        // Upright, and the note then has no orientation in brackets.
        QCOMPARE(match.orientation, orientations && turned_distance < 5 ? through : Orientation::Upright);
    }

    void texts_data() {
        QTest::addColumn<Orientation>("orientation");
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("identifier");
        // Upright has no text to show but still has an identifier. These texts are the long form:
        // the note in the reason above says just "gedreht" for a quarter turn.
        QTest::newRow("upright") << Orientation::Upright << QString() << QStringLiteral("upright");
        QTest::newRow("90") << Orientation::Turned90 << QStringLiteral("um 90° gedreht") << QStringLiteral("turned_90");
        QTest::newRow("180") << Orientation::Turned180 << QStringLiteral("um 180° gedreht")
                             << QStringLiteral("turned_180");
        QTest::newRow("270") << Orientation::Turned270 << QStringLiteral("um 270° gedreht")
                             << QStringLiteral("turned_270");
        QTest::newRow("mirrored") << Orientation::Mirrored << QStringLiteral("gespiegelt") << QStringLiteral("mirrored");
        QTest::newRow("flipped") << Orientation::Flipped << QStringLiteral("senkrecht gespiegelt")
                                 << QStringLiteral("flipped");
        QTest::newRow("transposed") << Orientation::Transposed << QStringLiteral("an der Diagonale gespiegelt")
                                    << QStringLiteral("transposed");
        QTest::newRow("transversed") << Orientation::Transversed
                                     << QStringLiteral("an der Gegendiagonale gespiegelt")
                                     << QStringLiteral("transversed");
    }

    void texts() {
        QFETCH(Orientation, orientation);
        QFETCH(QString, text);
        QFETCH(QString, identifier);
        QCOMPARE(orientation_text(orientation), text);
        QCOMPARE(orientation_identifier(orientation), identifier);
        QCOMPARE(dhash_distance_text(4), QStringLiteral("dHash-Distanz 4"));
    }
};

// No GUI application is started, as QImage and its transforms work without one. The moc output is
// included below because the Q_OBJECT class is defined in this source file, and it must follow the
// class.
QTEST_GUILESS_MAIN(TestOrientationMatching)
#include "tst_orientation_matching.moc"
