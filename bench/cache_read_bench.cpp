// The scan cache's part of a rescan on its own: a cache of N rows below one folder (every field
// filled, as a photo's row is), read back the way the scanner reads it (one pass over the table,
// then each row taken by its path, size and time) and looked up row by row, R times each. Prints
// the fastest and the median run of both.
//
//   cache_read_bench [--rows N] [--runs R]        (default: 200000 rows, 9 runs)
//
// Before and after each row was checked against the bounds of what the analysis writes, 200,000
// rows, four alternating pairs of 7 runs (15 cores, load 25-30 from other work): one pass and
// taking every row 0.44-0.57 s median (fastest 0.41-0.50 s) before, 0.48-0.52 s (0.43-0.47 s)
// after; row by row 1.07-1.21 s before, 1.10-1.25 s after. A first version that read every column
// twice and checked the hex digits one comparison at a time was 10-20 % slower.

#include "bench_support.h"
#include "catalogue/scan_cache.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>
#include <vector>

using namespace lichtsieb;

namespace {

constexpr qint64 FIRST_MTIME_NS = 1700000000000000000LL;

ImageRecord photo_record(int i) {
    ImageRecord record;
    record.path = QStringLiteral("/fotos/%1/%2/IMG_%3.JPG").arg(2000 + i % 25).arg(i % 12 + 1).arg(i);
    record.file_size = 3000000 + i;
    record.sha256 = QStringLiteral("%1").arg(i, 64, 16, QLatin1Char('0'));
    record.width = 4000;
    record.height = 3000;
    record.exif_datetime = QStringLiteral("2023:07:14 18:03:59");
    record.camera_model = QStringLiteral("Kamera Zwölf");
    record.gps_lat = 47.5 + i * 1e-6;
    record.gps_lon = 8.25 - i * 1e-6;
    record.dhash = test::hex_hash(quint64(i) * 2654435761u);
    return record;
}

struct Figures {
    double fastest = 0;
    double median = 0;
};

Figures figures(std::vector<double> seconds) {
    std::sort(seconds.begin(), seconds.end());
    return {seconds.front(), seconds[seconds.size() / 2]};
}

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    int rows = 200000;
    int runs = 9;
    const QStringList arguments = QCoreApplication::arguments();
    for (qsizetype i = 1; i + 1 < arguments.size(); ++i) {
        if (arguments[i] == u"--rows")
            rows = arguments[++i].toInt();
        else if (arguments[i] == u"--runs")
            runs = arguments[++i].toInt();
    }
    if (rows < 1 || runs < 1) {
        std::fprintf(stderr, "usage: cache_read_bench [--rows N] [--runs R]\n");
        return 2;
    }
    QTemporaryDir dir;
    const QString db = dir.filePath(QStringLiteral("c.sqlite3"));
    std::vector<ImageRecord> records;
    records.reserve(std::size_t(rows));
    {
        CacheConnection connection = open_cache_connection_at(db);
        for (int i = 0; i < rows; ++i) {
            records.push_back(photo_record(i));
            upsert_cached_record(connection, records.back(), FIRST_MTIME_NS + i);
        }
        connection.commit();
    }

    std::vector<double> bulk;
    std::vector<double> lookups;
    qint64 hits = 0;
    for (int run = 0; run < runs; ++run) {
        CacheConnection connection = open_cache_connection_at(db);
        QElapsedTimer clock;
        clock.start();
        CachedRows cached = read_cached_rows_below(connection, {QStringLiteral("/fotos")}, rows);
        for (int i = 0; i < rows; ++i) {
            const ImageRecord& record = records[std::size_t(i)];
            hits += cached.take(record.path, record.file_size, FIRST_MTIME_NS + i) ? 1 : 0;
        }
        bulk.push_back(double(clock.nsecsElapsed()) / 1e9);
        clock.restart();
        for (int i = 0; i < rows; ++i) {
            const ImageRecord& record = records[std::size_t(i)];
            hits += get_cached_record(connection, record.path, record.file_size, FIRST_MTIME_NS + i) ? 1 : 0;
        }
        lookups.push_back(double(clock.nsecsElapsed()) / 1e9);
    }
    const Figures pass = figures(bulk);
    const Figures single = figures(lookups);
    std::printf("cache_read: rows=%d runs=%d hits=%lld load=%s bulk_fastest_s=%.3f bulk_median_s=%.3f "
                "lookup_fastest_s=%.3f lookup_median_s=%.3f\n",
                rows, runs, static_cast<long long>(hits), qPrintable(bench::load_average()), pass.fastest,
                pass.median, single.fastest, single.median);
    return hits == qint64(2) * rows * runs ? 0 : 1;
}
