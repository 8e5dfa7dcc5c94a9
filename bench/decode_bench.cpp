// Files per second of build_record over the image files of some folders, serially or on a pool
// of threads, and the JPEG reduction alone through the streaming path and through Qt's reader.
//
//   decode_bench [--threads N] [--repeat K] DIR...
//
// Prints one line per measurement:
//   build_record: files=N bytes=B seconds=S files_per_s=R mb_per_s=M threads=T
//   jpeg_reduce: mode=streaming|full_frame files=N seconds=S cpu_seconds=C files_per_s=R megapixels_per_s=P

#include "catalogue/build_record.h"
#include "catalogue/image_file.h"
#include "catalogue/work_pool.h"
#include "platform/native_stderr.h"

#include <QCoreApplication>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QStringList>

#include <atomic>
#include <cstdio>
#include <ctime>
#include <vector>

using namespace lichtsieb;

namespace {

// In lower case, because list_images lowers a file's suffix before it looks here.
const QStringList IMAGE_SUFFIXES = {QStringLiteral("bmp"),  QStringLiteral("gif"),  QStringLiteral("jpg"),
                                    QStringLiteral("jpeg"), QStringLiteral("png"),  QStringLiteral("tif"),
                                    QStringLiteral("tiff"), QStringLiteral("webp"), QStringLiteral("heic"),
                                    QStringLiteral("heif")};

// Walks every folder with its subfolders; a folder given twice, or one inside another, lists its
// files twice.
QStringList list_images(const QStringList& folders) {
    QStringList files;
    for (const QString& folder : folders) {
        QDirIterator it(folder, QDir::Files, QDirIterator::Subdirectories);
        while (it.hasNext()) {
            const QString file = it.next();
            if (IMAGE_SUFFIXES.contains(QFileInfo(file).suffix().toLower()))
                files << file;
        }
    }
    // QDirIterator promises no order, so sorting makes each run take the files in the same
    // sequence.
    files.sort();
    return files;
}

void bench_build_record(const QStringList& files, int threads) {
    // The lambda below adds to both counters from several pool threads at once, hence atomics.
    std::atomic<qint64> bytes{0};
    std::atomic<int> failures{0};
    QElapsedTimer timer;
    timer.start();
    {
        // The guard lives exactly as long as the parallel loop: the block ends, and with it the
        // silence, before the figures are worked out.
        const suppress_native_stderr guard;
        parallel_for(files.size(), 1, unsigned(threads), [&](std::int64_t begin, std::int64_t end) {
            for (std::int64_t i = begin; i < end; ++i) {
                // An exception is caught for each file, so one bad file costs only its own
                // figures: it adds to failures and nothing to bytes, but stays in the files_per_s
                // count.
                try {
                    bytes += build_record_unguarded(files[qsizetype(i)]).file_size;
                } catch (...) {
                    ++failures;
                }
            }
        });
    }
    const double seconds = double(timer.nsecsElapsed()) / 1e9;
    std::printf("build_record: files=%lld bytes=%lld seconds=%.3f files_per_s=%.2f mb_per_s=%.1f threads=%d "
                "failures=%d\n",
                static_cast<long long>(files.size()), static_cast<long long>(bytes.load()), seconds,
                double(files.size()) / seconds, double(bytes.load()) / 1048576.0 / seconds, threads,
                failures.load());
}

// Runs serially on the calling thread, with the clocks started anew for each file so that only
// summarize() is measured.
void bench_jpeg_reduce(const QStringList& files, JpegDecoding mode) {
    qint64 pixels = 0;
    int count = 0;
    qint64 elapsed_ns = 0;
    std::clock_t cpu = 0;
    for (const QString& file : files) {
        const std::unique_ptr<ImageFile> image = ImageFile::open(file); // reading is not timed
        // The format that ImageFile reports decides, not the suffix: a PNG named .jpg is skipped
        // here.
        if (!image || image->format() != ImageFormat::Jpeg)
            continue;
        QElapsedTimer timer;
        timer.start();
        // std::clock counts the processor time of the whole process, while QElapsedTimer counts
        // time passed; a gap between the two sums shows waiting or work on several threads.
        const std::clock_t cpu_start = std::clock();
        const std::optional<PixelSummary> summary = image->summarize(mode);
        cpu += std::clock() - cpu_start;
        elapsed_ns += timer.nsecsElapsed();
        if (summary) {
            // Widened before multiplying, since 50000 x 50000 is 2.5 thousand million and does not
            // fit an int.
            pixels += qint64(summary->width) * summary->height;
            ++count;
        }
    }
    // Folders without a readable JPEG print no line, which also keeps the rates below from
    // dividing by a zero time.
    if (count == 0)
        return;
    const double seconds = double(elapsed_ns) / 1e9;
    std::printf("jpeg_reduce: mode=%s files=%d seconds=%.3f cpu_seconds=%.3f files_per_s=%.2f "
                "megapixels_per_s=%.1f\n",
                mode == JpegDecoding::Streaming ? "streaming" : "full_frame", count, seconds,
                double(cpu) / CLOCKS_PER_SEC, double(count) / seconds, double(pixels) / 1e6 / seconds);
}

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    QStringList args = app.arguments().mid(1);
    int threads = 1;
    int repeat = 1;
    QStringList folders;
    for (int i = 0; i < args.size(); ++i) {
        if (args[i] == QStringLiteral("--threads") && i + 1 < args.size())
            threads = std::max(1, args[++i].toInt());
        else if (args[i] == QStringLiteral("--repeat") && i + 1 < args.size())
            repeat = std::max(1, args[++i].toInt());
        else
            folders << args[i];
    }
    if (folders.isEmpty()) {
        std::fprintf(stderr, "usage: decode_bench [--threads N] [--repeat K] DIR...\n");
        return 2;
    }
    // Done once before the first clock starts and before any pool thread analyses a file.
    prepare_image_analysis();
    const QStringList files = list_images(folders);
    // The file list is shared by all rounds. The first round may have to read from the disk, while
    // later ones are more likely served from the system's file cache, so they can come out faster.
    for (int r = 0; r < repeat; ++r) {
        bench_build_record(files, threads);
        bench_jpeg_reduce(files, JpegDecoding::Streaming);
        bench_jpeg_reduce(files, JpegDecoding::FullFrame);
    }
    return 0;
}
