/*
 * Produces decoder test inputs in two stages that meet in one directory. write_seed_files encodes
 * computed pictures there with Qt, Exiv2 and command-line tools, reporting each output as a seed
 * or as missing. special_files then reads a few of those files back by fixed name, patches size
 * fields or metadata in copies, assembles other files byte by byte, and returns them in memory
 * without writing to disk. It therefore has to run after write_seed_files on the same directory; a
 * JPEG, WebP or HEIC seed that cannot be read drops only the files derived from it. Renaming one
 * of those seeds means changing both functions.
 */
#pragma once

// Seed files for the robustness harness (one per format and layout the decoder handles) and
// hand-built hostile files: declared sizes far beyond the pixel limit, decompression bombs and
// EXIF blocks whose directories point back at themselves.

#include "bench/robustness_mutator.h"

#include <QColorSpace>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QImageWriter>
#include <QPainter>
#include <QProcess>
#include <QStandardPaths>

#include <exiv2/exiv2.hpp>

#include <functional>
#include <tuple>

namespace robustness {

// Replaces any existing content. A short write counts as failure, so the caller does not take a
// partly written file for a good one.
inline bool write_bytes(const QString& path, const QByteArray& bytes) {
    QFile file(path);
    return file.open(QIODevice::WriteOnly | QIODevice::Truncate) && file.write(bytes) == bytes.size();
}

// An unopenable file and an empty one both give an empty array; special_files relies on this and
// tests isEmpty() to skip what it cannot derive.
inline QByteArray read_bytes(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Success means the tool was found, ended within the time limit, did not crash and returned 0.
// Callers treat every other outcome alike, as a missing format, so an absent tool never stops the
// run.
inline bool run_tool(const QString& program, const QStringList& arguments) {
    if (QStandardPaths::findExecutable(program).isEmpty())
        return false;
    QProcess process;
    process.setProcessChannelMode(QProcess::MergedChannels);
    process.start(program, arguments);
    // The limit is 120000 ms, two minutes. exitStatus() is tested before exitCode() because the
    // code means nothing after a crash.
    return process.waitForFinished(120000) && process.exitStatus() == QProcess::NormalExit &&
           process.exitCode() == 0;
}

// Computes every pixel from its coordinates, so repeated runs give the same picture. The channels
// vary at different rates, giving the encoders gradients and fine texture instead of a flat area.
inline QImage seed_picture(int width, int height, bool with_alpha) {
    QImage image(width, height, with_alpha ? QImage::Format_ARGB32 : QImage::Format_RGB32);
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            // Transparency comes in 8 × 8 cells: the cell at (0, 0) gives 0 % 3 == 0 and is clear,
            // while its right neighbour gives 1 and is opaque. Alpha is either 0 or 255, never in
            // between.
            const int alpha = with_alpha ? ((x / 8 + y / 8) % 3 == 0 ? 0 : 255) : 255;
            image.setPixel(x, y, qRgba((x * 7 + y) & 0xff, (y * 5) & 0xff, ((x ^ y) * 3) & 0xff, alpha));
        }
    }
    return image;
}

// The format is passed explicitly, so the file extension does not choose the encoder. A negative
// quality leaves the encoder's own default in force.
inline bool save(const QImage& image, const QString& path, const QByteArray& format, int quality = -1,
                 bool progressive = false) {
    QImageWriter writer(path, format);
    if (quality >= 0)
        writer.setQuality(quality);
    writer.setProgressiveScanWrite(progressive);
    return writer.write(image);
}

// Edits a file that must already exist as a valid image: metadata is read, changed and written
// back in place. Exiv2 reports failures by throwing, which becomes false here, so callers can
// chain this after save() with &&.
inline bool add_exif(const QString& path) {
    try {
        Exiv2::Image::AutoPtr image = Exiv2::ImageFactory::open(QFile::encodeName(path).toStdString());
        // Read first, so that writeMetadata() adds to what the encoder stored instead of replacing
        // it.
        image->readMetadata();
        Exiv2::ExifData& exif = image->exifData();
        exif["Exif.Image.Make"] = "Hersteller";
        exif["Exif.Image.Model"] = "Modell X";
        exif["Exif.Image.DateTime"] = "2021:05:04 10:11:12";
        // The cast selects the 16-bit value type that the orientation tag uses; a plain int would
        // be stored as a 32-bit long.
        exif["Exif.Image.Orientation"] = std::uint16_t(6);
        exif["Exif.Photo.DateTimeOriginal"] = "2021:05:04 10:11:12";
        exif["Exif.Photo.ExposureTime"] = Exiv2::URational(1, 250);
        exif["Exif.GPSInfo.GPSLatitudeRef"] = "N";
        // Degrees, minutes and seconds as three fractions: 52/1 31/1 1234/100 is 52° 31' 12.34",
        // so the seconds exercise a denominator other than 1.
        exif["Exif.GPSInfo.GPSLatitude"] = "52/1 31/1 1234/100";
        exif["Exif.GPSInfo.GPSLongitudeRef"] = "W";
        exif["Exif.GPSInfo.GPSLongitude"] = "13/1 24/1 5678/100";
        exif["Exif.GPSInfo.GPSAltitude"] = Exiv2::URational(3400, 100);
        image->writeMetadata();
        return true;
    } catch (const std::exception&) {
        return false;
    }
}

// EXIF with a maker note of one vendor, and XMP, IPTC and a comment beside it: Exiv2 parses all
// of them when it reads a file's metadata.
inline bool add_vendor_metadata(const QString& path, const char* make, const char* makernote_key,
                                const char* makernote_value) {
    try {
        Exiv2::Image::AutoPtr image = Exiv2::ImageFactory::open(QFile::encodeName(path).toStdString());
        image->readMetadata();
        Exiv2::ExifData& exif = image->exifData();
        // The make has to fit the group in makernote_key, because readers use it to decide how to
        // parse the maker note. Callers pass the two as a pair.
        exif["Exif.Image.Make"] = make;
        exif["Exif.Image.Model"] = "Modell Z";
        exif["Exif.Image.DateTime"] = "2019:12:31 23:59:59";
        exif["Exif.Photo.DateTimeOriginal"] = "2019:12:31 23:59:59";
        exif["Exif.GPSInfo.GPSLatitudeRef"] = "S";
        exif["Exif.GPSInfo.GPSLatitude"] = "33/1 52/1 4/1";
        exif["Exif.GPSInfo.GPSLongitudeRef"] = "E";
        exif["Exif.GPSInfo.GPSLongitude"] = "151/1 12/1 36/1";
        exif[makernote_key] = makernote_value;
        // Support differs by container, so each kind is asked for separately; a format without
        // comments, for example, still receives its EXIF and XMP.
        if (image->supportsMetadata(Exiv2::mdXmp))
            image->xmpData()["Xmp.dc.title"] = "Titel";
        if (image->supportsMetadata(Exiv2::mdIptc))
            image->iptcData()["Iptc.Application2.Caption"] = "Beschreibung";
        if (image->supportsMetadata(Exiv2::mdComment))
            image->setComment("Kommentar");
        image->writeMetadata();
        return true;
    } catch (const std::exception&) {
        return false;
    }
}

// Writes the seed files into `dir`; returns their paths. Formats whose tools are missing are
// left out and named in `missing`.
inline QStringList write_seed_files(const QString& dir, QStringList* missing) {
    QDir().mkpath(dir);
    QStringList seeds;
    // Sorts every result into one of the two lists: the full path on success, the bare name on
    // failure. `missing` may be null. A failed step can leave a file behind in `dir`, but its path
    // is not returned.
    const auto keep = [&](const QString& name, bool ok) {
        if (ok)
            seeds << QDir(dir).filePath(name);
        else if (missing)
            *missing << name;
    };
    const auto at = [&](const QString& name) { return QDir(dir).filePath(name); };
    const QImage picture = seed_picture(96, 64, false);
    const QImage transparent = seed_picture(64, 48, true);

    keep(QStringLiteral("baseline.jpg"), save(picture, at(QStringLiteral("baseline.jpg")), "jpeg", 85));
    keep(QStringLiteral("progressive.jpg"),
         save(picture, at(QStringLiteral("progressive.jpg")), "jpeg", 85, true));
    keep(QStringLiteral("grey.jpg"), save(picture.convertToFormat(QImage::Format_Grayscale8),
                                          at(QStringLiteral("grey.jpg")), "jpeg", 85));
    // Converted from baseline.jpg, so it has to come after that file. Several later steps likewise
    // read an earlier seed from disk, which fixes their order.
    keep(QStringLiteral("cmyk.jpg"),
         run_tool(QStringLiteral("convert"),
                  {at(QStringLiteral("baseline.jpg")), QStringLiteral("-colorspace"), QStringLiteral("CMYK"),
                   at(QStringLiteral("cmyk.jpg"))}));
    // The result is kept in a variable because exif.heic further down is made from this file and
    // is only attempted if the EXIF block was really written.
    const bool exif_jpeg = save(picture, at(QStringLiteral("exif-gps.jpg")), "jpeg", 85) &&
                           add_exif(at(QStringLiteral("exif-gps.jpg")));
    keep(QStringLiteral("exif-gps.jpg"), exif_jpeg);

    keep(QStringLiteral("rgba.png"), save(transparent, at(QStringLiteral("rgba.png")), "png"));
    keep(QStringLiteral("palette.png"),
         save(picture.convertToFormat(QImage::Format_Indexed8), at(QStringLiteral("palette.png")), "png"));
    keep(QStringLiteral("exif.png"),
         save(picture, at(QStringLiteral("exif.png")), "png") && add_exif(at(QStringLiteral("exif.png"))));
    keep(QStringLiteral("transparent.gif"),
         run_tool(QStringLiteral("convert"), {at(QStringLiteral("rgba.png")), QStringLiteral("-colors"),
                                              QStringLiteral("32"), at(QStringLiteral("transparent.gif"))}));
    keep(QStringLiteral("plain.tif"), save(picture, at(QStringLiteral("plain.tif")), "tiff"));
    keep(QStringLiteral("exif.tif"),
         save(picture, at(QStringLiteral("exif.tif")), "tiff") && add_exif(at(QStringLiteral("exif.tif"))));
    keep(QStringLiteral("lossy.webp"), save(picture, at(QStringLiteral("lossy.webp")), "webp", 80));
    // Qt's WebP writer switches to lossless coding at quality 100; any lower value would make this
    // a second lossy seed.
    keep(QStringLiteral("lossless.webp"),
         save(transparent, at(QStringLiteral("lossless.webp")), "webp", 100));
    keep(QStringLiteral("exif.webp"), save(picture, at(QStringLiteral("exif.webp")), "webp", 80) &&
                                          add_exif(at(QStringLiteral("exif.webp"))));
    keep(QStringLiteral("rgb.bmp"), save(picture, at(QStringLiteral("rgb.bmp")), "bmp"));
    // The bmp3: prefix tells ImageMagick which BMP variant to write, whatever the extension says.
    // The input is the indexed PNG because RLE needs palette pixels.
    keep(QStringLiteral("rle8.bmp"),
         run_tool(QStringLiteral("convert"),
                  {at(QStringLiteral("palette.png")), QStringLiteral("-compress"), QStringLiteral("RLE"),
                   QStringLiteral("-type"), QStringLiteral("Palette"),
                   QStringLiteral("bmp3:") + at(QStringLiteral("rle8.bmp"))}));
    keep(QStringLiteral("photo.heic"),
         run_tool(QStringLiteral("heif-enc"),
                  {QStringLiteral("-q"), QStringLiteral("50"), at(QStringLiteral("rgba.png")),
                   QStringLiteral("-o"), at(QStringLiteral("photo.heic"))}));
    // heif-enc carries the EXIF block of a JPEG input over into the HEIF file.
    keep(QStringLiteral("exif.heic"),
         exif_jpeg &&
             run_tool(QStringLiteral("heif-enc"),
                      {QStringLiteral("-q"), QStringLiteral("50"), at(QStringLiteral("exif-gps.jpg")),
                       QStringLiteral("-o"), at(QStringLiteral("exif.heic"))}));

    // Layouts and codings beyond the writers' defaults, from the command-line tools.
    const QImage small = seed_picture(48, 32, false);
    const QImage small_alpha = seed_picture(48, 32, true);
    // The two results are not checked here: if one of these inputs is absent, the tools reading it
    // fail and their outputs end up in `missing`. They are intermediates, deleted before
    // returning, and never seeds themselves.
    save(small, at(QStringLiteral("small.ppm")), "ppm");
    save(small_alpha, at(QStringLiteral("small-alpha.png")), "png");
    const QString ppm = at(QStringLiteral("small.ppm"));
    const QString alpha_png = at(QStringLiteral("small-alpha.png"));
    // Takes the options by value so that it can append to them; the input has to come last, after
    // all switches. A cjpeg built without a requested coding just reports that name as missing.
    const auto cjpeg = [&](const QString& name, QStringList arguments) {
        arguments << QStringLiteral("-outfile") << at(name) << ppm;
        keep(name, run_tool(QStringLiteral("cjpeg"), arguments));
    };
    cjpeg(QStringLiteral("arithmetic.jpg"), {QStringLiteral("-arithmetic")});
    // A bare number counts MCU rows, so a restart marker follows every row of blocks.
    cjpeg(QStringLiteral("restart.jpg"), {QStringLiteral("-restart"), QStringLiteral("1")});
    cjpeg(QStringLiteral("sampled-2x1.jpg"), {QStringLiteral("-sample"), QStringLiteral("2x1")});
    cjpeg(QStringLiteral("sampled-1x2.jpg"), {QStringLiteral("-sample"), QStringLiteral("1x2")});
    cjpeg(QStringLiteral("progressive-optimized.jpg"),
          {QStringLiteral("-progressive"), QStringLiteral("-optimize")});
    cjpeg(QStringLiteral("progressive-grey.jpg"),
          {QStringLiteral("-grayscale"), QStringLiteral("-progressive")});
    // Runs one input through convert. keep() gets the plain name, since the target may carry a
    // format prefix that is not part of the path.
    const auto magick = [&](const QString& name, const QString& input, const QStringList& options) {
        QString target = at(name);
        QStringList arguments{input};
        arguments << options;
        // "bmp3" in the options is a flag for this lambda, not an argument for convert, so it has
        // to be stripped before the call. For rle4.bmp the target becomes "bmp3:" plus its path.
        if (arguments.removeAll(QStringLiteral("bmp3")) > 0) // the old BMP layout, which has RLE
            target = QStringLiteral("bmp3:") + target;
        arguments << target;
        keep(name, run_tool(QStringLiteral("convert"), arguments));
    };
    magick(QStringLiteral("lzw.tif"), alpha_png, {QStringLiteral("-compress"), QStringLiteral("LZW")});
    // With 16 × 16 tiles the 48 × 32 picture splits into 3 × 2 = 6 tiles, so more than one row and
    // column of tiles gets decoded.
    magick(QStringLiteral("tiled-zip.tif"), alpha_png,
           {QStringLiteral("-compress"), QStringLiteral("Zip"), QStringLiteral("-define"),
            QStringLiteral("tiff:tile-geometry=16x16")});
    magick(QStringLiteral("jpeg-in.tif"), ppm, {QStringLiteral("-compress"), QStringLiteral("JPEG")});
    magick(QStringLiteral("depth16.tif"), alpha_png, {QStringLiteral("-depth"), QStringLiteral("16")});
    magick(QStringLiteral("cmyk.tif"), ppm, {QStringLiteral("-colorspace"), QStringLiteral("CMYK")});
    magick(QStringLiteral("planar.tif"), alpha_png, {QStringLiteral("-interlace"), QStringLiteral("plane")});
    magick(QStringLiteral("palette.tif"), alpha_png, {QStringLiteral("-type"), QStringLiteral("Palette")});
    // Group 4 codes only two-level images, hence the bilevel type along with it.
    magick(QStringLiteral("bilevel.tif"), ppm,
           {QStringLiteral("-type"), QStringLiteral("Bilevel"), QStringLiteral("-compress"),
            QStringLiteral("Group4")});
    magick(QStringLiteral("bilevel.bmp"), ppm, {QStringLiteral("-type"), QStringLiteral("Bilevel")});
    magick(QStringLiteral("rle4.bmp"), ppm,
           {QStringLiteral("-colors"), QStringLiteral("16"), QStringLiteral("-compress"),
            QStringLiteral("RLE"), QStringLiteral("bmp3")});
    magick(QStringLiteral("v5-alpha.bmp"), alpha_png,
           {QStringLiteral("-define"), QStringLiteral("bmp:format=bmp4")});
    magick(QStringLiteral("interlaced.gif"), alpha_png,
           {QStringLiteral("-interlace"), QStringLiteral("GIF")});
    // Calls run_tool directly because magick() takes a single input and this needs two, one per
    // frame. Both are 48 × 32; the first has transparency and the second has none.
    keep(QStringLiteral("animated.gif"),
         run_tool(QStringLiteral("convert"),
                  {QStringLiteral("-delay"), QStringLiteral("10"), alpha_png, ppm, QStringLiteral("-loop"),
                   QStringLiteral("0"), at(QStringLiteral("animated.gif"))}));
    keep(QStringLiteral("alpha-lossy.webp"),
         save(small_alpha, at(QStringLiteral("alpha-lossy.webp")), "webp", 60));
    keep(QStringLiteral("thumbnail.heic"),
         run_tool(QStringLiteral("heif-enc"),
                  {QStringLiteral("-t"), QStringLiteral("16"), QStringLiteral("-q"), QStringLiteral("40"),
                   alpha_png, QStringLiteral("-o"), at(QStringLiteral("thumbnail.heic"))}));
    keep(QStringLiteral("depth10.heic"),
         run_tool(QStringLiteral("heif-enc"),
                  {QStringLiteral("-b"), QStringLiteral("10"), QStringLiteral("-q"), QStringLiteral("40"),
                   alpha_png, QStringLiteral("-o"), at(QStringLiteral("depth10.heic"))}));

    // An ICC profile in each container that carries one: Qt parses it while it reads the image.
    QImage profiled = small;
    // Only tags the image with the profile; the pixel values are not converted. `small` shares no
    // change, as `profiled` is a separate copy.
    profiled.setColorSpace(QColorSpace(QColorSpace::AdobeRgb));
    for (const char* format : {"jpeg", "png", "webp", "tiff"}) {
        // The format name doubles as the extension, which gives icc.jpeg and icc.tiff rather than
        // .jpg and .tif.
        const QString name = QStringLiteral("icc.%1").arg(QString::fromLatin1(format));
        keep(name, save(profiled, at(name), format));
    }

    // Maker notes of several vendors, with XMP, IPTC and a comment.
    const std::vector<std::tuple<const char*, const char*, const char*>> vendors{
        {"Canon", "Exif.Canon.OwnerName", "Besitzer"},
        {"NIKON CORPORATION", "Exif.Nikon3.Quality", "FINE"},
        {"OLYMPUS IMAGING CORP.", "Exif.Olympus.Quality", "1"},
        {"SONY", "Exif.Sony1.Quality", "2"},
        {"FUJIFILM", "Exif.Fujifilm.Quality", "FINE"},
        {"PENTAX Corporation", "Exif.Pentax.Quality", "1"},
        {"Panasonic", "Exif.Panasonic.Quality", "2"}};
    for (const auto& [make, key, value] : vendors) {
        // Uses the first word of the make in lower case: "NIKON CORPORATION" becomes
        // makernote-nikon.jpg. First words in the table must stay distinct, or one vendor's file
        // would overwrite another's.
        const QString name = QStringLiteral("makernote-%1.jpg")
                                 .arg(QString::fromLatin1(make).section(QLatin1Char(' '), 0, 0).toLower());
        keep(name, save(small, at(name), "jpeg", 80) && add_vendor_metadata(at(name), make, key, value));
    }
    keep(QStringLiteral("metadata.tif"), save(small, at(QStringLiteral("metadata.tif")), "tiff") &&
                                             add_vendor_metadata(at(QStringLiteral("metadata.tif")), "Canon",
                                                                 "Exif.Canon.OwnerName", "Besitzer"));
    keep(QStringLiteral("metadata.png"),
         save(small, at(QStringLiteral("metadata.png")), "png") &&
             add_vendor_metadata(at(QStringLiteral("metadata.png")), "NIKON CORPORATION",
                                 "Exif.Nikon3.Quality", "FINE"));
    keep(QStringLiteral("metadata.webp"),
         save(small, at(QStringLiteral("metadata.webp")), "webp", 70) &&
             add_vendor_metadata(at(QStringLiteral("metadata.webp")), "SONY", "Exif.Sony1.Quality", "2"));
    // Has to stay after the last tool call, because the lambdas and the direct calls above read
    // both files.
    QFile::remove(ppm);
    QFile::remove(alpha_png);
    return seeds;
}

// ---- hand-built files ------------------------------------------------------------------------

inline QByteArray png_chunk(const char* type, const QByteArray& data) {
    // Chunk layout is a big-endian data length, a four-letter type, the data and a checksum. The
    // length counts the data alone, so an empty IEND has length 0 and takes 12 bytes in all.
    // `type` must supply at least four characters.
    QByteArray chunk(4, '\0');
    put_be(chunk, 0, 4, std::uint32_t(data.size()));
    chunk += QByteArray(type, 4) + data;
    QByteArray crc(4, '\0');
    // The checksum covers type and data but not the length, hence the 4 bytes skipped. It is
    // computed properly so that a decoder does not reject the chunk before reaching the content
    // under test.
    put_be(crc, 0, 4, crc32_of(chunk.constData() + 4, chunk.size() - 4));
    return chunk + crc;
}

// A PNG of zero pixels; `data_rows` rows of image data are present (all when negative), so the
// file can be a full decompression bomb or a header that promises more than it holds.
inline QByteArray zero_png(std::uint32_t width, std::uint32_t height, int bit_depth, int colour_type,
                           qint64 data_rows) {
    // The last three of the 13 bytes stay zero: standard compression, standard filtering and no
    // interlacing.
    QByteArray header(13, '\0');
    put_be(header, 0, 4, width);
    put_be(header, 4, 4, height);
    header[8] = char(bit_depth);
    header[9] = char(colour_type);
    // Samples per pixel by PNG colour type: 2 is RGB, 6 is RGBA, 4 is grey with alpha; grey and
    // palette images have one.
    const int channels = colour_type == 2 ? 3 : colour_type == 6 ? 4 : colour_type == 4 ? 2 : 1;
    // One filter byte plus the pixel bits rounded up to whole bytes. For 13000 pixels of 1-bit
    // grey that is 1 + 13007 / 8 = 1626.
    const qint64 row_bytes = 1 + (qint64(width) * channels * bit_depth + 7) / 8;
    const qint64 rows = data_rows < 0 ? qint64(height) : std::min<qint64>(data_rows, height);
    // All rows exist in memory before compression. The 13000 × 13000 RGBA file with 16-bit samples
    // needs 104001 × 13000 = 1,352,013,000 bytes here, so larger arguments cost the harness itself
    // dearly. Zero filter bytes select the "none" filter.
    const QByteArray raw(qsizetype(row_bytes * rows), '\0');
    const QByteArray compressed = qCompress(raw, 9).mid(4); // without Qt's length prefix
    QByteArray png("\x89PNG\r\n\x1A\n", 8);
    png += png_chunk("IHDR", header);
    // One compressed stream is cut into pieces of at most 64 KiB; decoders join consecutive IDAT
    // chunks, so the cuts may fall anywhere.
    for (qsizetype at = 0; at < compressed.size(); at += 65536)
        png += png_chunk("IDAT", compressed.mid(at, 65536));
    return png + png_chunk("IEND", {});
}

// A TIFF/EXIF block built entry by entry, so its directories can point anywhere.
struct ExifBuilder {
    struct Entry {
        std::uint16_t tag;
        // TIFF field type. Those used below are 2 for ASCII, 3 for 16-bit and 4 for 32-bit
        // integers, 5 for rationals and 12 for doubles.
        std::uint16_t type;
        // Number of values, not bytes. build() writes it as given and never compares it with
        // `data`, which is what lets a variant declare more or fewer values than are present.
        std::uint32_t count;
        QByteArray data;    // value bytes; for a pointer tag: empty, see `points_to`
        int points_to = -1; // index of the directory a pointer tag refers to
    };
    std::vector<std::vector<Entry>> ifds; // ifds[0] is IFD0

    // Appends the terminating zero, which counts in TIFF: "Modell Y" has 8 letters and needs count
    // 9.
    static QByteArray ascii(const char* text) { return QByteArray(text) + '\0'; }
    static QByteArray rationals(std::initializer_list<std::pair<std::uint32_t, std::uint32_t>> values) {
        QByteArray out;
        for (const auto& [numerator, denominator] : values) {
            QByteArray r(8, '\0');
            put_le(r, 0, 4, numerator);
            put_le(r, 4, 4, denominator);
            out += r;
        }
        return out;
    }

    // Little-endian TIFF structure; directories in order, each followed by its out-of-line data.
    QByteArray build(std::vector<std::uint32_t>* ifd_offsets = nullptr) const {
        // A first pass computes where every directory starts, because a pointer may refer to a
        // later directory whose offset must be known when the entry is written. Its size
        // arithmetic must match the writing pass below exactly, or all later offsets shift.
        std::vector<std::uint32_t> offsets;
        std::uint32_t position = 8;
        for (const auto& ifd : ifds) {
            offsets.push_back(position);
            // A directory takes a 2-byte entry count, 12 bytes per entry and a 4-byte link. For
            // camera_exif() the first starts at 8, takes 54 bytes plus 10 and 20 of data, so the
            // second starts at 92 and the third at 130; the total is 232.
            position += 2 + std::uint32_t(ifd.size()) * 12 + 4;
            for (const Entry& e : ifd)
                if (e.data.size() > 4)
                    position += std::uint32_t(e.data.size() + (e.data.size() & 1));
        }
        // Byte order mark, the TIFF number 42 and the offset of IFD0, which is 8 because it
        // follows the header directly.
        QByteArray out("II*\0\x08\0\0\0", 8);
        for (std::size_t i = 0; i < ifds.size(); ++i) {
            const auto& ifd = ifds[i];
            // The link to the next directory, the last 4 bytes, stays zero and ends the chain.
            // Tests that need a chain patch it afterwards, using the returned offsets.
            QByteArray directory(2 + qsizetype(ifd.size()) * 12 + 4, '\0');
            put_le(directory, 0, 2, std::uint32_t(ifd.size()));
            QByteArray extra;
            std::uint32_t data_at = offsets[i] + std::uint32_t(directory.size());
            for (std::size_t k = 0; k < ifd.size(); ++k) {
                const Entry& e = ifd[k];
                const qsizetype at = 2 + qsizetype(k) * 12;
                put_le(directory, at, 2, e.tag);
                put_le(directory, at + 2, 2, e.type);
                put_le(directory, at + 4, 4, e.count);
                // A pointer takes precedence over `data`. The index is not checked, so it must
                // name an existing directory by the time build() runs; only negative values mean
                // "no pointer".
                if (e.points_to >= 0) {
                    put_le(directory, at + 8, 4, offsets[std::size_t(e.points_to)]);
                } else if (e.data.size() <= 4) {
                    // Short values are left-aligned in the 4-byte field, and the rest stays zero.
                    for (qsizetype j = 0; j < e.data.size(); ++j)
                        directory[at + 8 + j] = e.data[j];
                } else {
                    put_le(directory, at + 8, 4, data_at + std::uint32_t(extra.size()));
                    extra += e.data;
                    if (e.data.size() & 1)
                        extra += '\0';
                }
            }
            out += directory + extra;
        }
        if (ifd_offsets)
            *ifd_offsets = offsets;
        return out;
    }
};

// IFD0 with model, date and pointers to an EXIF and a GPS directory (indices 1 and 2).
inline ExifBuilder camera_exif() {
    ExifBuilder b;
    b.ifds.resize(3);
    // The variants in special_files address entries by position: 0 is the model, 1 the date, 2 the
    // EXIF pointer and 3 the GPS pointer. They also rely on the entry counts 4, 1 and 4 to find
    // the links, so an entry added here moves their targets.
    b.ifds[0] = {{272, 2, 9, ExifBuilder::ascii("Modell Y")},
                 {306, 2, 20, ExifBuilder::ascii("2020:01:02 03:04:05")},
                 {34665, 4, 1, {}, 1},
                 {34853, 4, 1, {}, 2}};
    b.ifds[1] = {{36867, 2, 20, ExifBuilder::ascii("2020:01:02 03:04:05")}};
    // Entries 1 and 3 hold the coordinates that variants overwrite: 48° 8' 30" north and 11° 34'
    // 15" east.
    b.ifds[2] = {{1, 2, 2, ExifBuilder::ascii("N")},
                 {2, 5, 3, ExifBuilder::rationals({{48, 1}, {8, 1}, {30, 1}})},
                 {3, 2, 2, ExifBuilder::ascii("E")},
                 {4, 5, 3, ExifBuilder::rationals({{11, 1}, {34, 1}, {15, 1}})}};
    return b;
}

// `jpeg` with its APP segments replaced by one EXIF APP1 holding `tiff`.
inline QByteArray jpeg_with_exif(const QByteArray& jpeg, const QByteArray& tiff) {
    // Starts behind the two-byte start marker and moves past each leading APP segment. The first
    // segment of another kind ends the search, so an APP segment after it would stay in place.
    qsizetype body = 2;
    for (const JpegSegment& s : jpeg_segments(jpeg)) {
        if (s.marker < 0xE0 || s.marker > 0xEF)
            break;
        body = s.marker_at + 2 + qsizetype(s.length);
    }
    QByteArray app1("\xFF\xE1\0\0Exif\0\0", 10);
    app1 += tiff;
    // The length counts itself but not the marker. It has 16 bits, so `tiff` may be at most 65535
    // - 8 = 65527 bytes; the long-chain variants are sized to stay below that.
    put_be(app1, 2, 2, std::uint32_t(app1.size() - 2));
    return jpeg.left(2) + app1 + jpeg.mid(body);
}

// A file held in memory only: the name has no directory, and storing the bytes is left to the
// caller.
struct SpecialFile {
    QString name;
    QByteArray bytes;
};

// Hostile files made on purpose; `seeds` supplies real files to patch where a format is too
// involved to write by hand.
inline std::vector<SpecialFile> special_files(const QString& seed_dir) {
    std::vector<SpecialFile> out;
    const QByteArray jpeg = read_bytes(QDir(seed_dir).filePath(QStringLiteral("baseline.jpg")));
    const QByteArray webp = read_bytes(QDir(seed_dir).filePath(QStringLiteral("lossy.webp")));
    const QByteArray heic = read_bytes(QDir(seed_dir).filePath(QStringLiteral("photo.heic")));
    // 50000 × 50000 is 2.5 billion pixels, more than a signed 32-bit integer holds, yet each side
    // still fits the 16-bit size fields of JPEG and GIF.
    constexpr std::uint32_t HUGE_SIDE = 50000;

    // Four rows of 1 + 150000 bytes are present, so decoding can begin normally before the data
    // runs out.
    out.push_back({QStringLiteral("png-50000x50000.png"), zero_png(HUGE_SIDE, HUGE_SIDE, 8, 2, 4)});
    // A few hundred bytes that claim 60000 × 60000 RGBA pixels (13.4 GiB decoded).
    out.push_back({QStringLiteral("png-60000x60000-tiny.png"), zero_png(60000, 60000, 8, 6, 1)});
    out.push_back({QStringLiteral("png-bomb-20000x20000-over-limit.png"), zero_png(20000, 20000, 1, 0, -1)});
    // The 13000 × 13000 files claim 169 million pixels and hold every row. Their raw size ranges
    // from 1626 bytes a row at 1 bit to 104001 with four 16-bit channels, at the same pixel count.
    out.push_back({QStringLiteral("png-bomb-13000x13000-grey.png"), zero_png(13000, 13000, 8, 0, -1)});
    out.push_back({QStringLiteral("png-bomb-13000x13000-1bit.png"), zero_png(13000, 13000, 1, 0, -1)});
    out.push_back({QStringLiteral("png-bomb-13000x13000-rgba16.png"), zero_png(13000, 13000, 16, 6, -1)});
    out.push_back({QStringLiteral("png-13000x13000-truncated.png"), zero_png(13000, 13000, 8, 6, 2)});

    if (!jpeg.isEmpty()) {
        QByteArray huge = jpeg;
        for (const JpegSegment& s : jpeg_segments(huge)) {
            // Baseline frame header: two marker bytes, two of length and one of precision put the
            // height at +5 and the width at +7. Overwriting them keeps the file length, so the
            // segment positions found earlier remain valid.
            if (s.marker == 0xC0) {
                put_be(huge, s.marker_at + 5, 2, HUGE_SIDE);
                put_be(huge, s.marker_at + 7, 2, HUGE_SIDE);
            }
        }
        out.push_back({QStringLiteral("jpeg-50000x50000.jpg"), huge});
        // The scan data still belongs to the 96 × 64 seed, so with this smaller claim the decoder
        // runs out of data early in the picture.
        QByteArray within = huge;
        for (const JpegSegment& s : jpeg_segments(within)) {
            if (s.marker == 0xC0) {
                put_be(within, s.marker_at + 5, 2, 13000);
                put_be(within, s.marker_at + 7, 2, 13000);
            }
        }
        out.push_back({QStringLiteral("jpeg-13000x13000-truncated.jpg"), within});

        // Thousands of scans without data behind a large progressive frame: every scan makes the
        // decoder walk all blocks of the frame again.
        const QByteArray progressive = read_bytes(QDir(seed_dir).filePath(QStringLiteral("progressive.jpg")));
        if (!progressive.isEmpty()) {
            QByteArray many = progressive;
            for (const JpegSegment& s : jpeg_segments(many)) {
                // Progressive files carry their size in a 0xC2 frame header instead of 0xC0, with
                // the same field positions.
                if (s.marker == 0xC2) {
                    put_be(many, s.marker_at + 5, 2, 13000);
                    put_be(many, s.marker_at + 7, 2, 13000);
                }
            }
            const qsizetype end = many.lastIndexOf("\xFF\xD9");
            // A complete scan header without coded data: one component, coefficients 1 to 63, as a
            // refinement pass. At 10 bytes each, 2000 of them add only 20,000 bytes. They go in
            // before the end marker, since decoders stop reading there.
            const QByteArray empty_scan("\xFF\xDA\x00\x08\x01\x01\x00\x01\x3F\x10", 10);
            out.push_back({QStringLiteral("jpeg-progressive-13000x13000-2000-scans.jpg"),
                           many.left(end) + empty_scan.repeated(2000) + many.mid(end)});
        }

        std::vector<std::uint32_t> offsets;
        // Builds one file from a fresh camera_exif(). `edit` runs before layout, so offsets stay
        // consistent with whatever it adds; `patch` runs on the finished bytes, for links and
        // values that build() cannot express. Either may be empty. `offsets` is overwritten on
        // each call.
        const auto variant =
            [&](const QString& name, const std::function<void(ExifBuilder&)>& edit,
                const std::function<void(QByteArray&, const std::vector<std::uint32_t>&)>& patch) {
                ExifBuilder builder = camera_exif();
                if (edit)
                    edit(builder);
                QByteArray tiff = builder.build(&offsets);
                if (patch)
                    patch(tiff, offsets);
                out.push_back({name, jpeg_with_exif(jpeg, tiff)});
            };
        // The control case: the same structure with nothing altered.
        variant(QStringLiteral("exif-plain.jpg"), {}, {});
        variant(QStringLiteral("exif-ifd0-next-is-ifd0.jpg"), {},
                [](QByteArray& t, const std::vector<std::uint32_t>& o) {
                    // The link follows the 2-byte count and four 12-byte entries, at 8 + 2 + 48 =
                    // 58. Writing 8 there makes IFD0 its own successor.
                    put_le(t, qsizetype(o[0]) + 2 + 4 * 12, 4, o[0]);
                });
        variant(QStringLiteral("exif-gps-pointer-to-ifd0.jpg"),
                [](ExifBuilder& b) { b.ifds[0][3].points_to = 0; }, {});
        variant(QStringLiteral("exif-subifd-points-to-itself.jpg"),
                [](ExifBuilder& b) {
                    b.ifds[1].push_back({34665, 4, 1, {}, 1});
                    b.ifds[2].push_back({34853, 4, 1, {}, 2});
                },
                {});
        variant(QStringLiteral("exif-gps-next-is-gps.jpg"), {},
                [](QByteArray& t, const std::vector<std::uint32_t>& o) {
                    put_le(t, qsizetype(o[2]) + 2 + 4 * 12, 4, o[2]);
                });
        variant(QStringLiteral("exif-ifd0-count-65535.jpg"), {},
                [](QByteArray& t, const std::vector<std::uint32_t>& o) {
                    // 65535 entries would span 2 + 65535 × 12 = 786,422 bytes, while the whole
                    // block has 232.
                    put_le(t, qsizetype(o[0]), 2, 0xFFFF);
                });
        variant(QStringLiteral("exif-model-count-4g.jpg"), {},
                [](QByteArray& t, const std::vector<std::uint32_t>& o) {
                    // Skips the directory's count and the first entry's tag and type to reach that
                    // entry's value count, the length of the model string.
                    put_le(t, qsizetype(o[0]) + 2 + 4, 4, 0xFFFFFFFFu);
                });
        variant(QStringLiteral("exif-gps-zero-denominators.jpg"),
                [](ExifBuilder& b) {
                    // The replacements are again 24 bytes, so only the values change. Both x/0 and
                    // 0/0 occur, as a reader may handle them differently.
                    b.ifds[2][1].data = ExifBuilder::rationals({{48, 0}, {8, 0}, {30, 0}});
                    b.ifds[2][3].data = ExifBuilder::rationals({{0, 0}, {0, 0}, {0, 0}});
                },
                {});
        // Only the count drops to 1; all 24 data bytes remain. This targets readers that take
        // minutes and seconds without checking how many values there are.
        variant(QStringLiteral("exif-gps-one-rational.jpg"), [](ExifBuilder& b) { b.ifds[2][1].count = 1; },
                {});
        // 0x20000000 rationals of 8 bytes make exactly 2^32 bytes, which wraps to 0 in 32-bit
        // arithmetic and can slip past a size check done that way.
        variant(QStringLiteral("exif-gps-rational-count-4g.jpg"),
                [](ExifBuilder& b) { b.ifds[2][3].count = 0x20000000; }, {});
        variant(QStringLiteral("exif-gps-as-ascii.jpg"),
                [](ExifBuilder& b) {
                    // Type 2 where rationals belong. The text has 12 characters and the count is
                    // 12, so the terminating zero that ascii() appends lies outside the declared
                    // value.
                    b.ifds[2][1] = {2, 2, 12, ExifBuilder::ascii("48/1 8/1 0/0")};
                },
                {});
        variant(QStringLiteral("exif-gps-doubles-nan.jpg"),
                [](ExifBuilder& b) {
                    QByteArray nan(24, '\0');
                    // Little-endian doubles keep sign and exponent in their upper four bytes, so
                    // offset 4 makes the first value a NaN and offset 12 makes the second
                    // infinite. The third stays 0.0.
                    put_le(nan, 4, 4, 0x7FF80000u);
                    put_le(nan, 12, 4, 0x7FF00000u);
                    b.ifds[2][1] = {2, 12, 3, nan};
                },
                {});
        variant(QStringLiteral("exif-deep-chain.jpg"),
                [](ExifBuilder& b) {
                    // Each EXIF directory points to the next: a long chain rather than a loop.
                    for (int i = 0; i < 200; ++i) {
                        // The new directory gets index size(), so size() + 1 names the one after
                        // it: the first, at index 3, points to 4.
                        b.ifds.push_back({{34665, 4, 1, {}, int(b.ifds.size()) + 1}});
                    }
                    // The last directory would point to index 203, which does not exist, and
                    // build() would read outside its offset table. Emptying it ends the chain
                    // there.
                    b.ifds.back().clear();
                    b.ifds[1].push_back({34665, 4, 1, {}, 3});
                },
                {});
        // Three pointer tags in one directory that all point back at it: a reader that follows
        // every pointer without remembering where it was goes 3^depth ways.
        variant(QStringLiteral("exif-fanout-to-itself.jpg"),
                [](ExifBuilder& b) {
                    for (const std::uint16_t tag : {330, 34665, 40965})
                        b.ifds[1].push_back({tag, 4, 1, {}, 1});
                    // The GPS directory joins in with a pointer to the EXIF directory and one to
                    // itself, so the paths also cross between the two.
                    b.ifds[2].push_back({330, 4, 1, {}, 1});
                    b.ifds[2].push_back({40965, 4, 1, {}, 2});
                },
                {});
        // IFD0 -> IFD1 -> IFD2 -> IFD1 ... through the next-directory links.
        variant(QStringLiteral("exif-next-three-cycle.jpg"), {},
                [](QByteArray& t, const std::vector<std::uint32_t>& o) {
                    put_le(t, qsizetype(o[0]) + 2 + 4 * 12, 4, o[1]);
                    // The factor is 1 here because the EXIF directory has a single entry; the
                    // other two have four.
                    put_le(t, qsizetype(o[1]) + 2 + 1 * 12, 4, o[2]);
                    put_le(t, qsizetype(o[2]) + 2 + 4 * 12, 4, o[1]);
                });
        // As many chained directories as one EXIF segment holds (about 3600 of 18 bytes).
        variant(
            QStringLiteral("exif-next-chain-3500.jpg"),
            [](ExifBuilder& b) {
                // 3500 directories of 18 bytes plus the 232 of the base make 63,232 bytes, which
                // still fits the segment.
                for (int i = 0; i < 3500; ++i)
                    b.ifds.push_back({{305, 3, 1, QByteArray("\x01\x00", 2)}});
            },
            [](QByteArray& t, const std::vector<std::uint32_t>& o) {
                // IFD0 links straight to index 3, past the EXIF and GPS directories, which stay
                // reachable through their pointers. The last directory keeps its zero link, so the
                // chain is long but ends.
                put_le(t, qsizetype(o[0]) + 2 + 4 * 12, 4, o[3]);
                for (std::size_t i = 3; i + 1 < o.size(); ++i)
                    put_le(t, qsizetype(o[i]) + 2 + 12, 4, o[i + 1]);
            });
        // EXIF directories nested through their sub-directory pointers, 3000 deep.
        variant(QStringLiteral("exif-subifd-nested-3000.jpg"),
                [](ExifBuilder& b) {
                    for (int i = 0; i < 3000; ++i)
                        b.ifds.push_back({{330, 4, 1, {}, int(b.ifds.size()) + 1}});
                    // As in the deep chain above, the last pointer would refer to a directory that
                    // does not exist. An ordinary value replaces it, so the innermost level has
                    // something to read.
                    b.ifds.back().clear();
                    b.ifds.back().push_back({305, 3, 1, QByteArray("\x01\x00", 2)});
                    b.ifds[1].push_back({330, 4, 1, {}, 3});
                },
                {});
        variant(QStringLiteral("exif-offset-past-end.jpg"), {},
                [](QByteArray& t, const std::vector<std::uint32_t>& o) {
                    // Replaces the value offset of the date entry. Adding its 20 bytes to
                    // 0xFFFFFFF0 wraps to 4 in 32-bit arithmetic, so a check of the form offset +
                    // size <= length would pass.
                    put_le(t, qsizetype(o[0]) + 2 + 1 * 12 + 8, 4, 0xFFFFFFF0u);
                });
    }

    if (!webp.isEmpty()) {
        // A VP8X header declaring a canvas of 50000 × 50000 ahead of the real bitstream.
        QByteArray vp8x("VP8X\x0A\0\0\0", 8);
        QByteArray canvas(10, '\0');
        // The canvas is stored as width minus one and height minus one, 24 bits each, after four
        // bytes of flags and reserved space that stay zero.
        put_le(canvas, 4, 3, HUGE_SIDE - 1);
        put_le(canvas, 7, 3, HUGE_SIDE - 1);
        // The chunk goes in directly behind the 12-byte RIFF header. The size stored there, which
        // leaves out the first 8 bytes, then has to be rewritten to include the 18 new ones.
        QByteArray huge = webp.left(12) + vp8x + canvas + webp.mid(12);
        put_le(huge, 4, 4, std::uint32_t(huge.size() - 8));
        out.push_back({QStringLiteral("webp-vp8x-50000x50000.webp"), huge});
        QByteArray frame = webp;
        // Changes only the two-byte size fields. 16383 is the largest side that their 14 bits can
        // express, and it leaves the two scaling bits above them zero.
        for (const Field& f : dimension_fields(frame, SeedKind::WebP))
            if (f.width == 2)
                put_le(frame, f.at, 2, 16383);
        out.push_back({QStringLiteral("webp-vp8-16383x16383.webp"), frame});
    }

    {
        // Minimal GIF: 50000 × 50000 screen and frame, two colours, a transparent index, no pixels.
        QByteArray gif("GIF89a", 6);
        QByteArray screen(7, '\0');
        put_le(screen, 0, 2, HUGE_SIDE);
        put_le(screen, 2, 2, HUGE_SIDE);
        // The top bit announces a global colour table. The size bits are zero, which means two
        // entries, matching the 6 bytes that follow.
        screen[4] = char(0x80);
        gif += screen + QByteArray("\0\0\0\xFF\xFF\xFF", 6);
        gif += QByteArray("\x21\xF9\x04\x01\0\0\x01\0", 8);
        QByteArray frame(10, '\0');
        frame[0] = 0x2C;
        put_le(frame, 5, 2, HUGE_SIDE);
        put_le(frame, 7, 2, HUGE_SIDE);
        // A tiny block of compressed data, its terminator and the closing byte of the file. The
        // structure is complete although almost none of the declared pixels are coded.
        gif += frame + QByteArray("\x02\x02\x4C\x01\0\x3B", 6);
        out.push_back({QStringLiteral("gif-50000x50000.gif"), gif});
    }
    {
        // Thousands of frames, each the full 4000 × 4000 screen with next to no data: a reader
        // that composes or even counts every frame walks them all.
        const auto many_frames = [](std::uint16_t side, int frames) {
            QByteArray gif("GIF89a", 6);
            QByteArray screen(7, '\0');
            put_le(screen, 0, 2, side);
            put_le(screen, 2, 2, side);
            screen[4] = char(0x80);
            gif += screen + QByteArray("\0\0\0\xFF\xFF\xFF", 6);
            // The application extension that makes an animation repeat; its loop count of 0 means
            // without end.
            gif += QByteArray("\x21\xFF\x0BNETSCAPE2.0\x03\x01\0\0\0", 19);
            QByteArray frame(10, '\0');
            frame[0] = 0x2C;
            put_le(frame, 5, 2, side);
            put_le(frame, 7, 2, side);
            // One frame takes 8 + 10 + 5 = 23 bytes, so 5000 of them need only 115,000 bytes while
            // standing for 16 million pixels each.
            const QByteArray one =
                QByteArray("\x21\xF9\x04\x04\x01\0\x01\0", 8) + frame + QByteArray("\x02\x02\x4C\x01\0", 5);
            return gif + one.repeated(frames) + QByteArray("\x3B", 1);
        };
        out.push_back({QStringLiteral("gif-4000x4000-5000-frames.gif"), many_frames(4000, 5000)});
        // The opposite balance: small frames but twenty times as many, so the cost comes from the
        // number of frames rather than their area.
        out.push_back({QStringLiteral("gif-64x64-100000-frames.gif"), many_frames(64, 100000)});
    }
    {
        QByteArray bmp(54, '\0');
        bmp[0] = 'B';
        bmp[1] = 'M';
        // 14 bytes of file header and 40 of image header make 54; 16 bytes of pixel data follow. A
        // single row at this width would take 150,000.
        put_le(bmp, 2, 4, 54 + 16);
        put_le(bmp, 10, 4, 54);
        put_le(bmp, 14, 4, 40);
        put_le(bmp, 18, 4, HUGE_SIDE);
        put_le(bmp, 22, 4, HUGE_SIDE);
        put_le(bmp, 26, 2, 1);
        put_le(bmp, 28, 2, 24);
        out.push_back({QStringLiteral("bmp-50000x50000.bmp"), bmp + QByteArray(16, '\x7f')});
        QByteArray negative = bmp + QByteArray(16, '\x7f');
        // A negative height means rows stored from the top. This one, the smallest 32-bit integer,
        // has no positive counterpart in 32 bits, which targets readers that simply negate it.
        put_le(negative, 22, 4, std::uint32_t(-2147483647 - 1));
        out.push_back({QStringLiteral("bmp-height-int-min.bmp"), negative});
    }
    {
        // Uncompressed greyscale TIFF declaring 50000 × 50000 with one short strip.
        ExifBuilder tiff;
        // Four bytes always fit inside the entry. This also serves the 16-bit fields, because in
        // little-endian order the low half comes first.
        const auto long_value = [](std::uint32_t v) {
            QByteArray b(4, '\0');
            put_le(b, 0, 4, v);
            return b;
        };
        // Rows per strip equals the height, so one strip stands for all 2.5 billion pixels while
        // its declared size is 16 bytes. Entries are in ascending tag order, as TIFF requires.
        tiff.ifds = {{{256, 4, 1, long_value(HUGE_SIDE)},
                      {257, 4, 1, long_value(HUGE_SIDE)},
                      {258, 3, 1, long_value(8)},
                      {259, 3, 1, long_value(1)},
                      {262, 3, 1, long_value(1)},
                      {273, 4, 1, long_value(8)},
                      {277, 3, 1, long_value(1)},
                      {278, 4, 1, long_value(HUGE_SIDE)},
                      {279, 4, 1, long_value(16)}}};
        out.push_back({QStringLiteral("tiff-50000x50000.tif"), tiff.build() + QByteArray(16, '\x40')});
    }
    if (!heic.isEmpty()) {
        QByteArray huge = heic;
        std::vector<Field> sizes;
        std::vector<qsizetype> ispe;
        heif_boxes(huge, 0, huge.size(), sizes, ispe);
        // Every size property found is changed, since a HEIF file can hold several images, such as
        // an alpha plane beside the main picture. Width comes first, then height, four bytes each.
        for (qsizetype at : ispe) {
            put_be(huge, at, 4, HUGE_SIDE);
            put_be(huge, at + 4, 4, HUGE_SIDE);
        }
        // Without a match `huge` would equal the seed, so nothing is added under a name that
        // promises a huge size.
        if (!ispe.empty())
            out.push_back({QStringLiteral("heic-ispe-50000x50000.heic"), huge});
    }
    return out;
}

} // namespace robustness
