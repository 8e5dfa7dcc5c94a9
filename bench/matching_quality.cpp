// How well the similar grouping finds edited copies of real photos, with and without turned and
// mirrored copies.
//
//   matching_quality [--work DIR] [--originals N] [--max-side PX] PHOTO_DIR...
//
// The photos under PHOTO_DIR (one picture per wallpaper folder: a folder's images of several
// sizes count as one, its largest) are sorted by path; the first N (default two thirds) become
// originals, the rest a set of distinct photos without copies. Each original is stored at most
// PX pixels on its long side (default 1600) as a JPEG of quality 95, and beside it one copy per
// transform: turned by 90°, 180° and 270°, mirrored, flipped, cropped by 5 % and 15 % (the middle
// kept), resized to half, re-encoded at quality 60, and the same pixels with only the EXIF
// orientation tag set to "turned by 90°". Every file is analysed as a scan does, with the
// hashes of the turned frames. For each threshold 0 to 12, without and with the setting, it
// prints the recall per transform (copies in one group with their original) and the number of
// groups that join different originals (or distinct photos).
//
// Figures for the README: bench/matching_quality /usr/share/wallpapers /usr/share/backgrounds
// after scripts/install-deps.sh --bench, which installs the wallpaper packages of
// bench/wallpaper-packages.txt.

#include "analysis/similar_groups.h"
#include "catalogue/build_record.h"
#include "catalogue/work_pool.h"

#include <QCoreApplication>
#include <QDir>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QHash>
#include <QImage>
#include <QImageReader>
#include <QMap>
#include <QRegularExpression>
#include <QSet>
#include <QTemporaryDir>
#include <QThread>
#include <QTransform>

#include <exiv2/exiv2.hpp>

#include <cstdio>
#include <optional>
#include <vector>

using namespace lichtsieb;

namespace {

struct Transform {
    const char* name;
    QImage (*make)(const QImage&);
    int quality = 90;
    bool exif_turn = false;
};

QImage cropped(const QImage& image, double share) {
    const int dx = int(image.width() * share / 2);
    const int dy = int(image.height() * share / 2);
    return image.copy(dx, dy, image.width() - 2 * dx, image.height() - 2 * dy);
}

const Transform TRANSFORMS[] = {
    {"turned 90", [](const QImage& i) { return i.transformed(QTransform().rotate(90)); }},
    {"turned 180", [](const QImage& i) { return i.transformed(QTransform().rotate(180)); }},
    {"turned 270", [](const QImage& i) { return i.transformed(QTransform().rotate(270)); }},
    {"mirrored", [](const QImage& i) { return i.mirrored(true, false); }},
    {"flipped", [](const QImage& i) { return i.mirrored(false, true); }},
    {"cropped 5 %", [](const QImage& i) { return cropped(i, 0.05); }},
    {"cropped 15 %", [](const QImage& i) { return cropped(i, 0.15); }},
    {"resized", [](const QImage& i) { return i.scaled(i.size() / 2, Qt::IgnoreAspectRatio, Qt::SmoothTransformation); }},
    {"re-encoded", [](const QImage& i) { return i; }, 60},
    {"EXIF orientation", [](const QImage& i) { return i; }, 95, true},
};
constexpr int TRANSFORM_COUNT = int(std::size(TRANSFORMS));

struct Options {
    QStringList folders;
    QString work;
    std::optional<int> originals;
    int max_side = 1600;
};

std::optional<Options> parse(const QStringList& arguments) {
    Options options;
    for (qsizetype i = 1; i < arguments.size(); ++i) {
        const QString& argument = arguments[i];
        const bool has_value = i + 1 < arguments.size();
        if (argument == u"--work" && has_value)
            options.work = arguments[++i];
        else if (argument == u"--originals" && has_value)
            options.originals = arguments[++i].toInt();
        else if (argument == u"--max-side" && has_value)
            options.max_side = arguments[++i].toInt();
        else if (argument.startsWith(u"--"))
            return std::nullopt;
        else
            options.folders.append(argument);
    }
    if (options.folders.isEmpty() || options.max_side < 64)
        return std::nullopt;
    return options;
}

// One picture per wallpaper folder (".../NAME/contents/images/WxH.jpg"), its largest file.
QStringList distinct_pictures(const QStringList& folders) {
    static const QRegularExpression package(QStringLiteral("/contents/images[^/]*/[^/]+$"));
    QMap<QString, QPair<qint64, QString>> largest;
    for (const QString& folder : folders) {
        QDirIterator it(folder, {QStringLiteral("*.jpg"), QStringLiteral("*.jpeg"), QStringLiteral("*.png")},
                        QDir::Files, QDirIterator::Subdirectories);
        while (it.hasNext()) {
            const QString path = it.next();
            const QSize size = QImageReader(path).size();
            const qint64 pixels = qint64(size.width()) * size.height();
            QString key = path;
            key.remove(package);
            if (pixels > 0 && (!largest.contains(key) || largest[key].first < pixels))
                largest[key] = {pixels, path};
        }
    }
    QStringList pictures;
    for (const auto& [pixels, path] : largest)
        pictures.append(path);
    return pictures;
}

bool save(const QImage& image, const QString& path, int quality, bool exif_turn) {
    if (!image.save(path, "JPEG", quality))
        return false;
    if (!exif_turn)
        return true;
    try {
        auto file = Exiv2::ImageFactory::open(QFile::encodeName(path).toStdString());
        file->readMetadata();
        Exiv2::ExifData exif = file->exifData();
        exif["Exif.Image.Orientation"] = std::uint16_t(6);
        file->setExifData(exif);
        file->writeMetadata();
        return true;
    } catch (const std::exception&) {
        return false;
    }
}

// What each analysed file is: the picture it comes from and the transform (-1: the picture itself).
struct Sample {
    QString path;
    int picture = 0;
    int transform = -1;
};

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    const std::optional<Options> options = parse(app.arguments());
    if (!options) {
        std::fprintf(stderr, "usage: matching_quality [--work DIR] [--originals N] [--max-side PX] PHOTO_DIR...\n");
        return 2;
    }
    const QStringList pictures = distinct_pictures(options->folders);
    const int original_count = std::clamp(options->originals.value_or(int(pictures.size()) * 2 / 3), 0,
                                          int(pictures.size()));
    QTemporaryDir temporary;
    const QString work = QDir::cleanPath(QDir(options->work.isEmpty() ? temporary.path() : options->work).absolutePath());
    QDir().mkpath(work);
    const unsigned threads = unsigned(std::max(1, QThread::idealThreadCount()));

    // The files: every picture stored anew, and the copies of the originals.
    std::vector<Sample> samples;
    for (int p = 0; p < int(pictures.size()); ++p) {
        samples.push_back({QStringLiteral("%1/p%2.jpg").arg(work).arg(p, 3, 10, QLatin1Char('0')), p, -1});
        for (int t = 0; p < original_count && t < TRANSFORM_COUNT; ++t)
            samples.push_back({QStringLiteral("%1/p%2_t%3.jpg").arg(work).arg(p, 3, 10, QLatin1Char('0')).arg(t), p, t});
    }
    QElapsedTimer clock;
    clock.start();
    std::atomic<int> failures{0};
    parallel_for(std::int64_t(pictures.size()), 1, threads, [&](std::int64_t begin, std::int64_t end) {
        for (std::int64_t p = begin; p < end; ++p) {
            QImage image(pictures[qsizetype(p)]);
            image = image.convertToFormat(QImage::Format_RGB32);
            if (std::max(image.width(), image.height()) > options->max_side)
                image = image.scaled(options->max_side, options->max_side, Qt::KeepAspectRatio, Qt::SmoothTransformation);
            const QString base = QStringLiteral("%1/p%2").arg(work).arg(p, 3, 10, QLatin1Char('0'));
            if (!save(image, base + QStringLiteral(".jpg"), 95, false))
                ++failures;
            for (int t = 0; p < original_count && t < TRANSFORM_COUNT; ++t) {
                const Transform& transform = TRANSFORMS[t];
                if (!save(transform.make(image), base + QStringLiteral("_t%1.jpg").arg(t), transform.quality,
                          transform.exif_turn))
                    ++failures;
            }
        }
    });
    std::fprintf(stderr, "wrote %zu files from %lld pictures (%d originals) in %.1f s, %d failures\n", samples.size(),
                 static_cast<long long>(pictures.size()), original_count, double(clock.nsecsElapsed()) / 1e9,
                 failures.load());

    ImageRecordList records(qsizetype(samples.size()));
    prepare_image_analysis();
    parallel_for(std::int64_t(samples.size()), 4, threads, [&](std::int64_t begin, std::int64_t end) {
        for (std::int64_t k = begin; k < end; ++k)
            records[qsizetype(k)] = build_record(samples[size_t(k)].path, RecordOptions{true});
    });
    QHash<QString, int> sample_of;
    std::vector<int> first_sample_of(size_t(pictures.size()), -1); // the picture itself
    for (int k = 0; k < int(samples.size()); ++k) {
        sample_of.insert(records[k].path, k);
        if (samples[size_t(k)].transform < 0)
            first_sample_of[size_t(samples[size_t(k)].picture)] = k;
    }

    std::printf("pictures=%lld originals=%d distinct=%lld copies_per_transform=%d\n",
                static_cast<long long>(pictures.size()), original_count,
                static_cast<long long>(pictures.size()) - original_count, original_count);
    std::printf("| threshold | setting |");
    for (const Transform& transform : TRANSFORMS)
        std::printf(" %s |", transform.name);
    std::printf(" groups joining different pictures |\n|---|---|");
    for (int t = 0; t <= TRANSFORM_COUNT; ++t)
        std::printf("---|");
    std::printf("\n");
    for (int threshold = SIMILAR_HASH_MIN; threshold <= SIMILAR_HASH_MAX; ++threshold) {
        for (const bool orientations : {false, true}) {
            SimilarSearchOptions search;
            search.orientations = orientations;
            const GroupList groups = find_similar_groups(records, threshold, {}, {}, search);
            // The group of each sample (-1: none), and how many pictures each group joins.
            std::vector<int> group_of(samples.size(), -1);
            int false_joins = 0;
            for (int g = 0; g < int(groups.size()); ++g) {
                QSet<int> joined;
                for (const ImageRecord& member : groups[g]) {
                    const int k = sample_of.value(member.path, -1);
                    group_of[size_t(k)] = g;
                    joined.insert(samples[size_t(k)].picture);
                }
                false_joins += joined.size() > 1 ? 1 : 0;
            }
            std::printf("| %d | %s |", threshold, orientations ? "on" : "off");
            for (int t = 0; t < TRANSFORM_COUNT; ++t) {
                int found = 0;
                for (size_t k = 0; k < samples.size(); ++k) {
                    if (samples[k].transform != t)
                        continue;
                    const size_t original = size_t(first_sample_of[size_t(samples[k].picture)]);
                    if (group_of[k] >= 0 && group_of[original] == group_of[k])
                        ++found;
                }
                std::printf(" %d/%d (%.0f %%) |", found, original_count,
                            original_count > 0 ? 100.0 * found / original_count : 0.0);
            }
            std::printf(" %d |\n", false_joins);
        }
    }
    return 0;
}
