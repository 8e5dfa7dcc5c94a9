// Similar-image grouping on a generated camera collection.
//
//   similar_bench N THRESHOLD [--threads K] [--method automatic|scan|multi-index] [--trees] [--seed S]
//                 [--shared P[,K]] [--one-size] [--flips F] [--rotations]
//
// Prints "similar: records=N threshold=T seconds=S groups=G" for find_similar_groups; with
// --trees the BK-tree searches run on the same records afterwards and print a second line
// "trees: ..." (slow beyond some 100,000 records). Details go to standard error.
//
// The collection: a few dominant sizes as cameras and phones produce them (4:3 and 3:2 in both
// orientations, 16:9 video stills, squares, a spread of odd sizes), a quarter of the photos in
// bursts and edits of 2 to 6 near-duplicates (a few flipped bits, sometimes exported at a
// smaller size), a tenth exact copies, and a few files without a dHash.
//
// Skewed collections: --shared P,K gives P percent of the photos one of K dHashes (default 5), as
// dark frames, blank scans and lens-cap shots do, each a file of its own; --shared 100,1 makes
// every photo the same dHash. --flips F changes up to F random bits of each such dHash, as the
// noise of a dark frame does. --one-size gives every photo 4000 x 3000 pixels, so that all of
// them fall into one bucket.
//
// --rotations gives every record the hashes of its turned and mirrored frames (random, as
// unrelated photos have them), makes a twentieth of the photos turned or mirrored copies of the
// photo before (their dHash a few bits off one of its frames), and groups with the setting on.

#include "analysis/similar_groups.h"
#include "analysis/similarity_trees.h"
#include "bench_support.h"

#include <QElapsedTimer>
#include <QRandomGenerator>
#include <QString>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <sys/resource.h>
#include <vector>

using namespace lichtsieb;
using bench::random_hex;

namespace {

struct Size {
    int width;
    int height;
    int weight; // per thousand
};

const Size CAMERA_SIZES[] = {
    {4000, 3000, 200}, {4032, 3024, 150}, {3000, 4000, 90}, {3024, 4032, 80}, {6000, 4000, 100},
    {4000, 6000, 40},  {1920, 1080, 70},  {1080, 1920, 40}, {2048, 1536, 50}, {1600, 1200, 40},
    {1024, 1024, 30},  {5472, 3648, 40},  {640, 480, 20},
};
constexpr int ODD_SIZES_WEIGHT = 50;

Size pick_size(QRandomGenerator& random) {
    int roll = int(random.bounded(1000));
    for (const Size& size : CAMERA_SIZES) {
        if (roll < size.weight)
            return size;
        roll -= size.weight;
    }
    (void)ODD_SIZES_WEIGHT;
    return {int(300 + random.bounded(5000)), int(300 + random.bounded(5000)), 0};
}

struct Skew {
    int shared_percent = 0;
    int shared_hashes = 5;
    bool one_size = false;
    int flips = 0; // up to this many bits of a shared dHash differ, as noise in a dark frame does
    bool rotations = false;
};

ImageRecordList generate(qsizetype count, quint32 seed, const Skew& skew) {
    QRandomGenerator random(seed);
    std::vector<quint64> shared;
    for (int k = 0; skew.shared_percent > 0 && k < skew.shared_hashes; ++k)
        shared.push_back(k == 0 ? 0 : k == 1 ? ~quint64(0) : random.generate64());
    ImageRecordList records;
    records.reserve(count);
    qsizetype serial = 0;
    const auto add = [&](quint64 hash, Size size) -> ImageRecord& {
        ImageRecord record;
        record.path = QStringLiteral("/fotos/%1/%2/IMG_%3.JPG")
                          .arg(2005 + random.bounded(20))
                          .arg(1 + random.bounded(12), 2, 10, QLatin1Char('0'))
                          .arg(serial++, 7, 10, QLatin1Char('0'));
        record.sha256 = random_hex(random, 64);
        record.file_size = qint64(size.width) * size.height / 4 + random.bounded(100000);
        record.width = size.width;
        record.height = size.height;
        if (random.bounded(100) != 0) {
            record.dhash = test::hex_hash(hash);
            if (skew.rotations) {
                OrientationHashes turns;
                for (std::uint64_t& turn : turns)
                    turn = random.generate64();
                record.orientation_dhashes = turns;
            }
        }
        records.append(std::move(record));
        return records.back();
    };

    while (records.size() < count) {
        const int roll = int(random.bounded(100));
        const Size size = skew.one_size ? Size{4000, 3000, 0} : pick_size(random);
        const quint64 base = random.generate64();
        if (skew.shared_percent > 0 && int(random.bounded(100)) < skew.shared_percent) {
            quint64 hash = shared[size_t(random.bounded(quint32(shared.size())))];
            for (int flip = skew.flips > 0 ? int(random.bounded(skew.flips + 1)) : 0; flip > 0; --flip)
                hash ^= quint64(1) << random.bounded(64);
            add(hash, size);
        } else if (skew.rotations && roll >= 95 && !records.isEmpty() && records.back().orientation_dhashes) {
            // A turned or mirrored copy of the photo before, a few bits off its frame.
            const ImageRecord original = records.back();
            const int orientation = int(random.bounded(OTHER_ORIENTATION_COUNT));
            quint64 hash = quint64((*original.orientation_dhashes)[size_t(orientation)]);
            for (int flips = int(random.bounded(4)); flips > 0; --flips)
                hash ^= quint64(1) << random.bounded(64);
            const bool turned = swaps_axes(OTHER_ORIENTATIONS[size_t(orientation)]);
            add(hash, turned ? Size{*original.height, *original.width, 0} : Size{*original.width, *original.height, 0});
        } else if (roll < 10 && !records.isEmpty()) {
            ImageRecord copy = records[qsizetype(random.bounded(quint64(records.size())))];
            copy.path = QStringLiteral("/sicherung/%1.jpg").arg(serial++);
            records.append(std::move(copy));
        } else if (roll < 22) {
            const int members = 2 + int(random.bounded(5));
            for (int member = 0; member < members && records.size() < count; ++member) {
                quint64 hash = base;
                for (int flips = int(random.bounded(7)); flips > 0; --flips)
                    hash ^= quint64(1) << random.bounded(64);
                Size member_size = size;
                if (!skew.one_size && random.bounded(5) == 0) {
                    member_size.width /= 2;
                    member_size.height /= 2;
                }
                add(hash, member_size);
            }
        } else {
            add(base, size);
        }
    }
    return records;
}

long peak_memory_mb() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss / 1024;
}

} // namespace

int main(int argc, char** argv) {
    if (argc < 3) {
        std::fprintf(stderr,
                     "usage: %s N THRESHOLD [--threads K] [--method automatic|scan|multi-index] [--trees] "
                     "[--seed S] [--shared P[,K]] [--one-size] [--flips F]\n",
                     argv[0]);
        return 2;
    }
    const qsizetype count = std::atoll(argv[1]);
    const int threshold = std::atoi(argv[2]);
    SimilarSearchOptions options;
    bool with_trees = false;
    quint32 seed = 20240601;
    Skew skew;
    for (int i = 3; i < argc; ++i) {
        if (std::strcmp(argv[i], "--threads") == 0 && i + 1 < argc)
            options.thread_count = std::atoi(argv[++i]);
        else if (std::strcmp(argv[i], "--method") == 0 && i + 1 < argc) {
            const char* method = argv[++i];
            if (std::strcmp(method, "scan") == 0)
                options.method = CandidateSearch::Scan;
            else if (std::strcmp(method, "multi-index") == 0)
                options.method = CandidateSearch::MultiIndex;
        } else if (std::strcmp(argv[i], "--trees") == 0)
            with_trees = true;
        else if (std::strcmp(argv[i], "--seed") == 0 && i + 1 < argc)
            seed = quint32(std::strtoul(argv[++i], nullptr, 10));
        else if (std::strcmp(argv[i], "--shared") == 0 && i + 1 < argc) {
            char* rest = nullptr;
            skew.shared_percent = int(std::strtol(argv[++i], &rest, 10));
            if (rest && *rest == ',')
                skew.shared_hashes = std::max(1, int(std::strtol(rest + 1, nullptr, 10)));
        } else if (std::strcmp(argv[i], "--one-size") == 0)
            skew.one_size = true;
        else if (std::strcmp(argv[i], "--rotations") == 0)
            skew.rotations = options.orientations = true;
        else if (std::strcmp(argv[i], "--flips") == 0 && i + 1 < argc)
            skew.flips = std::max(0, std::atoi(argv[++i]));
    }

    QElapsedTimer timer;
    timer.start();
    const ImageRecordList records = generate(count, seed, skew);
    std::fprintf(stderr, "generated %lld records in %.2f s\n", static_cast<long long>(records.size()),
                 double(timer.nsecsElapsed()) / 1e9);

    int progress_reports = 0;
    timer.restart();
    const GroupList groups = find_similar_groups(
        records, threshold, [&progress_reports](int, int) { ++progress_reports; }, {}, options);
    const double seconds = double(timer.nsecsElapsed()) / 1e9;
    std::printf("similar: records=%lld threshold=%d seconds=%.3f groups=%lld\n",
                static_cast<long long>(count), threshold, seconds, static_cast<long long>(groups.size()));
    qsizetype members = 0;
    for (const Group& group : groups)
        members += group.size();
    std::fprintf(stderr, "members=%lld progress_reports=%d peak_memory_mb=%ld\n",
                 static_cast<long long>(members), progress_reports, peak_memory_mb());

    if (with_trees) {
        timer.restart();
        const GroupList reference = find_similar_groups_with_trees(records, threshold);
        const double tree_seconds = double(timer.nsecsElapsed()) / 1e9;
        std::printf("trees: records=%lld threshold=%d seconds=%.3f groups=%lld\n",
                    static_cast<long long>(count), threshold, tree_seconds,
                    static_cast<long long>(reference.size()));
        bool same = reference.size() == groups.size();
        for (qsizetype g = 0; same && g < groups.size(); ++g) {
            same = groups[g].size() == reference[g].size();
            for (qsizetype m = 0; same && m < groups[g].size(); ++m)
                same = groups[g][m].path == reference[g][m].path;
        }
        std::printf("same groups: %s\n", same ? "yes" : "NO");
        if (!same)
            return 1;
    }
    return 0;
}
