#pragma once

// Image fixtures generated at test time: deterministic pictures, files written through Qt, the
// command-line tools and the Exiv2 library.

#include <QByteArray>
#include <QColor>
#include <QFile>
#include <QImage>
#include <QImageWriter>
#include <QProcess>
#include <QStandardPaths>
#include <QString>
#include <QStringList>

#include <exiv2/exiv2.hpp>

#include <cstdint>
#include <functional>

namespace fixtures {

// A picture with structure at every scale (gradients, blocks, a little noise), so its 9 × 8
// reduction is not flat and decoders that differ by one level would show it.
inline QImage patterned_image(int width, int height, std::uint32_t seed = 1) {
    QImage image(width, height, QImage::Format_RGB32);
    std::uint32_t state = seed * 2654435761u + 12345u;
    for (int y = 0; y < height; ++y) {
        QRgb* line = reinterpret_cast<QRgb*>(image.scanLine(y));
        for (int x = 0; x < width; ++x) {
            state = state * 1664525u + 1013904223u;
            const int noise = int(state >> 28);
            const int r = (x * 255 / std::max(1, width - 1) + noise) & 0xff;
            const int g = (y * 255 / std::max(1, height - 1) + ((x / 7 + y / 5) % 3) * 40) & 0xff;
            const int b = (((x / 13) ^ (y / 11)) & 1) ? 220 - noise : 30 + noise;
            line[x] = qRgb(r, g, b);
        }
    }
    return image;
}

inline bool write_file(const QString& path, const QByteArray& bytes) {
    QFile file(path);
    return file.open(QIODevice::WriteOnly | QIODevice::Truncate) && file.write(bytes) == bytes.size();
}

inline QByteArray read_file(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return file.readAll();
}

inline bool save_image(const QImage& image, const QString& path, const QByteArray& format, int quality = -1,
                       bool progressive = false) {
    QImageWriter writer(path, format);
    if (quality >= 0)
        writer.setQuality(quality);
    if (progressive)
        writer.setProgressiveScanWrite(true);
    return writer.write(image);
}

// One PNG chunk: length, type, data and the CRC-32 as PNG defines it, so that a reader gets past
// the checksum to what the chunk says.
inline QByteArray png_chunk(const char* type, const QByteArray& data) {
    const QByteArray body = QByteArray(type, 4) + data;
    const auto be32 = [](quint32 v) {
        QByteArray out;
        for (int shift = 24; shift >= 0; shift -= 8)
            out += char((v >> shift) & 0xff);
        return out;
    };
    quint32 crc = 0xFFFFFFFFu;
    for (const char c : body) {
        crc ^= quint8(c);
        for (int k = 0; k < 8; ++k)
            crc = (crc & 1) ? 0xEDB88320u ^ (crc >> 1) : crc >> 1;
    }
    return be32(quint32(data.size())) + body + be32(crc ^ 0xFFFFFFFFu);
}

inline bool tool_available(const QString& program) {
    return !QStandardPaths::findExecutable(program).isEmpty();
}

inline bool run_tool(const QString& program, const QStringList& arguments) {
    QProcess process;
    process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    process.start(program, arguments);
    if (!process.waitForFinished(60000))
        return false;
    return process.exitStatus() == QProcess::NormalExit && process.exitCode() == 0;
}

// Replaces the EXIF data of an existing image file with what `fill` puts in.
inline bool write_exif(const QString& path, const std::function<void(Exiv2::ExifData&)>& fill) {
    try {
        Exiv2::Image::AutoPtr image = Exiv2::ImageFactory::open(QFile::encodeName(path).toStdString());
        if (!image.get())
            return false;
        image->readMetadata();
        Exiv2::ExifData data;
        fill(data);
        image->setExifData(data);
        image->writeMetadata();
        return true;
    } catch (const Exiv2::AnyError&) {
        return false;
    }
}

} // namespace fixtures
