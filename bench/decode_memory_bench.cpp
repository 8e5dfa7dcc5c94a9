// Peak memory of a first scan over large lossless images, which are decoded full-frame on every
// analysis thread: the decode memory budget bounds it. Writes one 16-bit PNG of the given size,
// copies it, scans the copies with a fresh cache and prints one line of figures.
//
//   decode_memory_bench [--files N] [--megapixels M] [--threads T] [--budget-mb B | --unlimited]

#include "catalogue/decode_memory_budget.h"
#include "catalogue/scanner_worker.h"
#include "tests/support/user_folders.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QImage>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QThread>

#include <cmath>
#include <cstdio>
#include <limits>

using namespace lichtsieb;

namespace {

// VmHWM of this process in MiB, or -1.
double peak_rss_mib() {
    // Linux lists this as "VmHWM:   123456 kB". Dropping the six characters of the key and taking
    // the first word leaves 123456, which divided by 1024 is 120.6 MiB. A system without this file
    // or line gives -1.
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray& line : status.readAll().split('\n')) {
        if (line.startsWith("VmHWM:"))
            return line.mid(6).trimmed().split(' ').first().toDouble() / 1024.0;
    }
    return -1;
}

// Starts the peak anew, so that writing the fixture does not count.
bool reset_peak_rss() {
    // Writing 5 here makes Linux lower the recorded peak to what is resident now, so memory the
    // process still holds remains in the next reading.
    QFile clear(QStringLiteral("/proc/self/clear_refs"));
    return clear.open(QIODevice::WriteOnly) && clear.write("5") == 1;
}

bool write_fixture(const QString& path, double megapixels) {
    // Solves width * height = pixels for a 4:3 picture: 30 megapixels give 6324 x 4743. Both are
    // cut to whole numbers, so the result is a little under the size asked for.
    const int width = int(std::sqrt(megapixels * 1e6 * 4.0 / 3.0));
    const int height = int(megapixels * 1e6 / width);
    QImage image(width, height, QImage::Format_RGBA64);
    for (int y = 0; y < height; ++y) {
        // RGBA64 has four 16-bit values per pixel, hence the step of 4 * x; at 8 bytes a pixel, 30
        // megapixels take about 240 MB when decoded.
        auto* line = reinterpret_cast<quint16*>(image.scanLine(y));
        for (int x = 0; x < width; ++x) {
            line[4 * x] = quint16(x * 65535 / width);
            line[4 * x + 1] = quint16(y * 65535 / height);
            // A checkerboard of 64-pixel squares: at (70, 10) the square numbers 1 and 0 differ in
            // the last bit and give 50000, at (70, 70) they agree and give 9000.
            line[4 * x + 2] = quint16(((x / 64) ^ (y / 64)) & 1 ? 50000 : 9000);
            line[4 * x + 3] = 65535;
        }
    }
    // PNG loses nothing, so the quality only sets how hard the data is compressed.
    return image.save(path, "PNG", 90);
}

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    int files = 12;
    double megapixels = 30;
    int threads = QThread::idealThreadCount();
    // Without a budget option the program's own default is measured, the same value that the scale
    // for the file budget below divides by.
    std::int64_t budget_bytes = DecodeMemoryBudget::default_capacity();
    const QStringList arguments = app.arguments();
    for (qsizetype i = 1; i < arguments.size(); ++i) {
        const QString& argument = arguments[i];
        const bool has_value = i + 1 < arguments.size();
        if (argument == u"--files" && has_value)
            files = arguments[++i].toInt();
        else if (argument == u"--megapixels" && has_value)
            megapixels = arguments[++i].toDouble();
        else if (argument == u"--threads" && has_value)
            threads = arguments[++i].toInt();
        else if (argument == u"--budget-mb" && has_value)
            budget_bytes = arguments[++i].toLongLong() << 20;
        else if (argument == u"--unlimited")
            budget_bytes = std::numeric_limits<std::int64_t>::max() / 2;
        else {
            std::fprintf(stderr, "usage: decode_memory_bench [--files N] [--megapixels M] [--threads T] "
                                 "[--budget-mb B | --unlimited]\n");
            return 2;
        }
    }

    QTemporaryDir work;
    if (!work.isValid())
        return 1;
    // Has to come before the worker is made, so that whatever it stores in the user's folders
    // lands in the temporary directory and each run starts without an earlier cache.
    test::isolate_user_folders(work.filePath(QStringLiteral("home")), test::StandardPaths::Desktop);
    const QString tree = work.filePath(QStringLiteral("bilder"));
    if (!QDir().mkpath(tree))
        return 1;
    const QString first = tree + QStringLiteral("/gross0.png");
    if (!write_fixture(first, megapixels)) {
        std::fprintf(stderr, "cannot write the fixture\n");
        return 1;
    }
    // Copying spares encoding the large image again for every file.
    for (int i = 1; i < files; ++i)
        QFile::copy(first, tree + QStringLiteral("/gross%1.png").arg(i));

    // The scan's threads draw on this shared budget, so its capacity is set before the worker
    // starts.
    DecodeMemoryBudget& budget = DecodeMemoryBudget::shared();
    budget.set_capacity(budget_bytes);
    // The file budget keeps its default share of the frame budget.
    DecodeMemoryBudget::shared_file_bytes().set_capacity(
        std::int64_t(double(budget_bytes) * double(DecodeMemoryBudget::default_file_bytes_capacity()) /
                     double(DecodeMemoryBudget::default_capacity())));
    // Both peaks are cleared as late as possible, after the fixture has been written and just
    // before the scan, so that the figures belong to the scan.
    budget.reset_peaks();
    const bool peak_reset = reset_peak_rss();

    ScannerWorker worker({tree}, std::nullopt);
    worker.set_analysis_threads(threads);
    // Stays at -1 if the worker never reports a finished scan, which then shows in the output line
    // and in the exit code.
    int records = -1;
    QObject::connect(&worker, &ScannerWorker::finished, &worker,
                     [&](const ImageRecordList& list) { records = int(list.size()); });
    QElapsedTimer clock;
    clock.start();
    // Called directly on this thread and not started on another, so the clock covers the whole
    // scan.
    worker.run();
    const double seconds = double(clock.nsecsElapsed()) / 1e9;

    // A budget of 2^50 bytes or more is printed as -1; that is how --unlimited, about 2^62 bytes,
    // appears. If the peak could not be reset, the figure is marked as including the fixture.
    std::printf("decode_memory: files=%d megapixels=%.1f threads=%d budget_mb=%lld records=%d seconds=%.2f "
                "peak_rss_mb=%.0f%s peak_reserved_mb=%.0f peak_decodes=%d\n",
                files, megapixels, threads,
                budget_bytes >= (std::int64_t(1) << 50) ? -1LL : static_cast<long long>(budget_bytes >> 20),
                records, seconds, peak_rss_mib(), peak_reset ? "" : "(with fixture)",
                double(budget.peak_reserved()) / 1048576.0, budget.peak_holders());
    // Fails when the scan returned fewer or more records than there are files, so figures from an
    // incomplete scan are not mistaken for good ones.
    return records == files ? 0 : 1;
}
