// Exact grouping and keep recommendation on a generated collection.
//
//   exact_bench N [DUPLICATE_PERCENT]
//
// Prints "exact: records=N seconds=S groups=G" for find_exact_duplicates and
// "recommend: groups=G seconds=S" for choose_preferred_file_with_reason over every group; the sum
// is what the window spends after a scan. DUPLICATE_PERCENT (default 30) of the records are copies
// of earlier ones, some of them with the same size and dimensions so the path decides.

#include "analysis/exact_groups.h"
#include "analysis/keep_recommendation.h"
#include "bench_support.h"

#include <QElapsedTimer>
#include <QRandomGenerator>

#include <cstdio>
#include <cstdlib>

using namespace lichtsieb;
using bench::random_hex;

namespace {

ImageRecordList generate(qsizetype count, int duplicate_percent) {
    QRandomGenerator random(4711);
    ImageRecordList records;
    records.reserve(count);
    for (qsizetype i = 0; i < count; ++i) {
        if (!records.isEmpty() && int(random.bounded(100)) < duplicate_percent) {
            ImageRecord copy = records[qsizetype(random.bounded(quint64(records.size())))];
            copy.path = QStringLiteral("/Sicherung/%1/IMG_%2.JPG").arg(random.bounded(100)).arg(i);
            if (random.bounded(3) == 0)
                copy.exif_datetime.reset();
            records.append(std::move(copy));
            continue;
        }
        ImageRecord record;
        record.path = QStringLiteral("/fotos/%1/%2/IMG_%3.JPG")
                          .arg(2005 + random.bounded(20))
                          .arg(random.bounded(12))
                          .arg(i);
        record.sha256 = random_hex(random, 64);
        record.file_size = 1000000 + random.bounded(5000000);
        record.width = 4000;
        record.height = 3000;
        record.dhash = random_hex(random, 16);
        if (random.bounded(2) == 0) {
            record.exif_datetime = QStringLiteral("2019:07:14 12:00:00");
            record.camera_model = QStringLiteral("Kamera");
        }
        records.append(std::move(record));
    }
    return records;
}

} // namespace

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: %s N [DUPLICATE_PERCENT]\n", argv[0]);
        return 2;
    }
    const qsizetype count = std::atoll(argv[1]);
    const int duplicate_percent = argc > 2 ? std::atoi(argv[2]) : 30;
    const ImageRecordList records = generate(count, duplicate_percent);

    QElapsedTimer timer;
    timer.start();
    const GroupList groups = find_exact_duplicates(records);
    const double group_seconds = double(timer.nsecsElapsed()) / 1e9;
    std::printf("exact: records=%lld seconds=%.3f groups=%lld\n", static_cast<long long>(count),
                group_seconds, static_cast<long long>(groups.size()));

    timer.restart();
    qsizetype reason_characters = 0;
    for (const Group& group : groups)
        reason_characters += choose_preferred_file_with_reason(group).reason.size();
    const double recommend_seconds = double(timer.nsecsElapsed()) / 1e9;
    std::printf("recommend: groups=%lld seconds=%.3f\n", static_cast<long long>(groups.size()),
                recommend_seconds);
    std::fprintf(stderr, "reason characters: %lld\n", static_cast<long long>(reason_characters));
    return 0;
}
