#include "catalogue/exif_reader.h"

#include <exiv2/exiv2.hpp>

#include <climits>
#include <string>

namespace lichtsieb {

namespace {

// Exiv2's group names for IFD0 and the directory that tag 34853 points to. Tags of the EXIF
// sub-directory live in group "Photo" and are deliberately not read.
const std::string IFD0_GROUP = "Image";
const std::string GPS_GROUP = "GPSInfo";

template <typename RationalValue>
void append_rationals(const Exiv2::Value& value, std::vector<ExifNumber>& out) {
    // The typed list keeps unsigned numerators above 2^31 intact, which toRational() would not.
    if (const auto* typed = dynamic_cast<const RationalValue*>(&value)) {
        for (const auto& r : typed->value_)
            out.push_back(ExifRational{std::int64_t(r.first), std::int64_t(r.second)});
        return;
    }
    for (long i = 0; i < value.count(); ++i) {
        const Exiv2::Rational r = value.toRational(i);
        out.push_back(ExifRational{std::int64_t(r.first), std::int64_t(r.second)});
    }
}

ExifValue convert_value(const Exiv2::Exifdatum& datum) {
    ExifValue result;
    const Exiv2::Value& value = datum.value();
    result.text = QString::fromStdString(value.toString());
    switch (value.typeId()) {
    case Exiv2::unsignedRational:
        append_rationals<Exiv2::URationalValue>(value, result.numbers);
        break;
    case Exiv2::signedRational:
        append_rationals<Exiv2::RationalValue>(value, result.numbers);
        break;
    case Exiv2::unsignedByte:
    case Exiv2::unsignedShort:
    case Exiv2::unsignedLong:
    case Exiv2::signedByte:
    case Exiv2::signedShort:
    case Exiv2::signedLong:
    case Exiv2::tiffIfd:
        for (long i = 0; i < value.count(); ++i)
            result.numbers.push_back(double(value.toLong(i)));
        break;
    case Exiv2::tiffFloat:
        for (long i = 0; i < value.count(); ++i)
            result.numbers.push_back(double(value.toFloat(i)));
        break;
    case Exiv2::tiffDouble:
        if (const auto* typed = dynamic_cast<const Exiv2::DoubleValue*>(&value)) {
            for (double d : typed->value_)
                result.numbers.push_back(d);
        }
        break;
    default:
        break; // text and undefined types carry no numbers
    }
    return result;
}

ExifDirectories collect(const Exiv2::ExifData& data) {
    ExifDirectories directories;
    for (const Exiv2::Exifdatum& datum : data) {
        const std::string group = datum.groupName();
        ExifDirectory* target = nullptr;
        if (group == IFD0_GROUP)
            target = &directories.ifd0;
        else if (group == GPS_GROUP)
            target = &directories.gps;
        else
            continue;
        // The first entry of a tag wins, as a reader of the directory would see it.
        target->emplace(int(datum.tag()), convert_value(datum));
    }
    return directories;
}

} // namespace

std::optional<ExifDirectories> read_exif_from_image_bytes(const QByteArray& file_bytes) {
    if (file_bytes.isEmpty() || file_bytes.size() > qsizetype(LONG_MAX))
        return std::nullopt;
    try {
        Exiv2::Image::AutoPtr image = Exiv2::ImageFactory::open(
            reinterpret_cast<const Exiv2::byte*>(file_bytes.constData()), long(file_bytes.size()));
        if (!image.get())
            return std::nullopt;
        image->readMetadata();
        return collect(image->exifData());
    } catch (...) {
        // Exiv2::Error for unsupported or damaged metadata, std errors for hostile sizes.
        return std::nullopt;
    }
}

std::optional<ExifDirectories> read_exif_from_tiff_block(const std::uint8_t* data, std::size_t size) {
    if (!data || size == 0 || size > std::size_t(UINT32_MAX))
        return std::nullopt;
    try {
        Exiv2::ExifData exif;
        Exiv2::ExifParser::decode(exif, data, std::uint32_t(size));
        return collect(exif);
    } catch (...) {
        return std::nullopt;
    }
}

} // namespace lichtsieb
