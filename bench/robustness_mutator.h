/*
 * Recognises an image format from its first bytes, maps where that format keeps its lengths,
 * dimensions and directories, and damages a copy of the bytes at those places. mutate() is the
 * entry point: it draws one to three operations, has the maps built afresh from the current bytes
 * for each structural one, and may repair PNG checksums at the end. Mapping functions only read
 * and return offsets; the put functions ignore writes outside the buffer, so an offset past the
 * end does no harm. The mutating functions that return bool answer false when they find nothing to
 * change, and mutate() then draws again. Results depend on the order of draws from the one random
 * engine passed through, so adding or moving a draw changes what a given seed number produces.
 */
#pragma once

// Structure-aware mutations of image files for the robustness harness. Every mutation is a pure
// function of the seed bytes and a random engine, so a finding is reproduced from its numbers.

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>

#include <algorithm>
#include <array>
#include <cstdint>
#include <functional>
#include <random>
#include <vector>

namespace robustness {

using Random = std::mt19937_64;

// Selects which maps apply. Tiff has no entry in length_fields(), and Other has none in
// dimension_fields() either, so those operations report failure for them and another one is drawn.
enum class SeedKind { Jpeg, Png, Gif, Bmp, Tiff, WebP, Heif, Other };

// Goes by signature alone; nothing behind it is checked, so a file cut off right after its
// signature still gets its kind. Inputs shorter than a signature fall through to Other, because
// startsWith() and mid() cope with short arrays.
inline SeedKind kind_of(const QByteArray& bytes) {
    if (bytes.startsWith("\xFF\xD8\xFF"))
        return SeedKind::Jpeg;
    if (bytes.startsWith("\x89PNG\r\n\x1A\n"))
        return SeedKind::Png;
    if (bytes.startsWith("GIF8"))
        return SeedKind::Gif;
    if (bytes.startsWith("BM"))
        return SeedKind::Bmp;
    // The explicit length 4 is needed because the magic contains a zero byte, at which a plain C
    // string would end.
    if (bytes.startsWith(QByteArray("II*\0", 4)) || bytes.startsWith(QByteArray("MM\0*", 4)))
        return SeedKind::Tiff;
    // RIFF also wraps audio and video, so the form type at byte 8 has to match as well.
    if (bytes.startsWith("RIFF") && bytes.mid(8, 4) == "WEBP")
        return SeedKind::WebP;
    // Bytes 0 to 3 hold the size of the first box, so the type is looked for at 4. The brand is
    // not examined: other files built from ISO boxes land here too.
    if (bytes.mid(4, 4) == "ftyp")
        return SeedKind::Heif;
    return SeedKind::Other;
}

// ---- byte access ---------------------------------------------------------------------------

inline std::uint32_t get_be(const QByteArray& b, qsizetype at, int width) {
    // No range check: the caller must make sure that at + width lies inside the array. Width is at
    // most 4. The bytes 01 02 give 0x0102 = 258 here and 0x0201 = 513 in get_le().
    std::uint32_t v = 0;
    for (int i = 0; i < width; ++i)
        v = (v << 8) | std::uint8_t(b[at + i]);
    return v;
}
inline std::uint32_t get_le(const QByteArray& b, qsizetype at, int width) {
    std::uint32_t v = 0;
    for (int i = width - 1; i >= 0; --i)
        v = (v << 8) | std::uint8_t(b[at + i]);
    return v;
}
inline void put_be(QByteArray& b, qsizetype at, int width, std::uint32_t v) {
    // A field that does not fit entirely is left alone rather than written in part. Mutations rely
    // on this when they follow offsets taken from damaged data.
    if (at < 0 || at + width > b.size())
        return;
    for (int i = width - 1; i >= 0; --i, v >>= 8)
        b[at + i] = char(v & 0xff);
}
inline void put_le(QByteArray& b, qsizetype at, int width, std::uint32_t v) {
    if (at < 0 || at + width > b.size())
        return;
    for (int i = 0; i < width; ++i, v >>= 8)
        b[at + i] = char(v & 0xff);
}

inline std::uint32_t crc32_of(const char* data, qsizetype size) {
    // Built once, on the first call. Each entry is the remainder for one byte value under the
    // bit-reversed CRC-32 polynomial, the checksum that PNG uses.
    static const std::array<std::uint32_t, 256> table = [] {
        std::array<std::uint32_t, 256> t{};
        for (std::uint32_t n = 0; n < 256; ++n) {
            std::uint32_t c = n;
            for (int k = 0; k < 8; ++k)
                c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
            t[n] = c;
        }
        return t;
    }();
    std::uint32_t c = 0xFFFFFFFFu;
    for (qsizetype i = 0; i < size; ++i)
        c = table[(c ^ std::uint8_t(data[i])) & 0xff] ^ (c >> 8);
    return c ^ 0xFFFFFFFFu;
}

// ---- structure maps --------------------------------------------------------------------------

// A length or size field somewhere in the file, and how wide it is.
struct Field {
    // Offset from the start of the file, not from an enclosing chunk or TIFF header. It holds only
    // until bytes are inserted or removed before it, and it may point past the end; mutate_field()
    // checks that.
    qsizetype at = 0;
    int width = 0;
    bool big_endian = true;
};

struct JpegSegment {
    qsizetype marker_at = 0; // the 0xFF of the marker
    std::uint8_t marker = 0;
    std::uint32_t length = 0; // includes the two length bytes
};

inline std::vector<JpegSegment> jpeg_segments(const QByteArray& b) {
    std::vector<JpegSegment> out;
    // Starts behind the two-byte start-of-image marker and follows the lengths from segment to
    // segment.
    qsizetype pos = 2;
    while (pos + 4 <= b.size() && std::uint8_t(b[pos]) == 0xFF) {
        const std::uint8_t marker = std::uint8_t(b[pos + 1]);
        // Extra 0xFF bytes may pad the space before a marker, so step one byte and look again.
        if (marker == 0xFF) {
            ++pos;
            continue;
        }
        // Restart markers and TEM stand alone; the two bytes after them are not a length.
        if ((marker >= 0xD0 && marker <= 0xD7) || marker == 0x01) {
            pos += 2;
            continue;
        }
        const std::uint32_t length = get_be(b, pos + 2, 2);
        out.push_back({pos, marker, length});
        // Entropy-coded data follows the start-of-scan header, where lengths no longer lead to the
        // next marker. A length below 2 cannot even cover its own two bytes. In both cases the
        // segment is already in the list, so its length can still be mutated.
        if (marker == 0xDA || length < 2)
            break;
        pos += 2 + length;
    }
    return out;
}

struct PngChunk {
    qsizetype at = 0; // the length field
    std::uint32_t length = 0;
    QByteArray type;
};

inline std::vector<PngChunk> png_chunks(const QByteArray& b) {
    std::vector<PngChunk> out;
    // The signature takes 8 bytes. Each chunk adds 12 to its data: length, type and CRC of 4 bytes
    // each. An IHDR at 8 with 13 data bytes therefore puts the next chunk at 8 + 12 + 13 = 33.
    qsizetype pos = 8;
    while (pos + 12 <= b.size()) {
        const std::uint32_t length = get_be(b, pos, 4);
        out.push_back({pos, length, b.mid(pos + 4, 4)});
        // The overlong chunk stays in the list as its last element. Callers that read chunk data
        // must therefore repeat this test.
        if (qsizetype(length) > b.size() - pos - 12)
            break;
        pos += 12 + qsizetype(length);
    }
    return out;
}

// Recomputes the CRC of every chunk that lies wholly inside the file, so that a mutation reaches
// past libpng's checksum test instead of being refused there.
inline void fix_png_crcs(QByteArray& b) {
    for (const PngChunk& chunk : png_chunks(b)) {
        if (qsizetype(chunk.length) > b.size() - chunk.at - 12)
            break;
        // The CRC covers type and data but not the length. For an IHDR at 8 with length 13 that is
        // the 17 bytes from 12 to 28, and the result goes to 29.
        const std::uint32_t crc = crc32_of(b.constData() + chunk.at + 4, qsizetype(chunk.length) + 4);
        put_be(b, chunk.at + 8 + qsizetype(chunk.length), 4, crc);
    }
}

inline std::vector<Field> riff_size_fields(const QByteArray& b) {
    // The first field is the size of the whole RIFF container; the chunks start behind the form
    // type, at 12.
    std::vector<Field> out{{4, 4, false}};
    qsizetype pos = 12;
    while (pos + 8 <= b.size()) {
        out.push_back({pos + 4, 4, false});
        const std::uint32_t size = get_le(b, pos + 4, 4);
        // Chunks are padded to an even length, and the pad byte is not part of the size: size 5
        // advances by 8 + 5 + 1 = 14.
        pos += 8 + qsizetype(size) + (size & 1);
    }
    return out;
}

// ISO base media boxes: the size field of each, found by descending into the containers that
// carry the image structure.
inline void heif_boxes(const QByteArray& b, qsizetype begin, qsizetype end, std::vector<Field>& sizes,
                       std::vector<qsizetype>& ispe_payloads, int depth = 0) {
    static const QList<QByteArray> containers{"meta", "iprp", "ipco", "dinf", "iref", "moov", "trak", "mdia"};
    qsizetype pos = begin;
    // The depth limit bounds the recursion for nested containers; at depth 8 nothing more is
    // recorded.
    while (pos + 8 <= end && depth < 8) {
        const std::uint32_t size = get_be(b, pos, 4);
        const QByteArray type = b.mid(pos + 4, 4);
        sizes.push_back({pos, 4, true});
        // Sizes 0 and 1 have special meanings in the format and are not followed. The size field
        // itself is already recorded, so it can still be mutated, but siblings behind it are not
        // found.
        if (size < 8 || qsizetype(size) > end - pos)
            break;
        // Skips the 8-byte box header and 4 bytes of version and flags, so that the recorded
        // offset is that of the width, with the height 4 bytes later.
        if (type == "ispe")
            ispe_payloads.push_back(pos + 12);
        if (containers.contains(type)) {
            const qsizetype header = type == "meta" ? 12 : 8; // meta is a full box
            heif_boxes(b, pos + header, pos + qsizetype(size), sizes, ispe_payloads, depth + 1);
        }
        pos += qsizetype(size);
    }
}

// GIF: the data sub-block size bytes, the dimension fields and the LZW code sizes.
struct GifMap {
    std::vector<Field> block_sizes;
    std::vector<Field> dimensions; // screen and frame widths and heights
    std::vector<Field> code_sizes;
};

inline GifMap gif_map(const QByteArray& b) {
    GifMap map;
    // The signature of 6 bytes and the screen descriptor of 7 must both be there, since byte 10 is
    // read below without a further check.
    if (b.size() < 13)
        return map;
    map.dimensions = {{6, 2, false}, {8, 2, false}};
    qsizetype pos = 13;
    // The top bit announces a global colour table, and the low three bits n give 2^(n+1) entries
    // of three bytes. With n = 7 that is 256 entries or 768 bytes, so the first block starts at
    // 781.
    if (std::uint8_t(b[10]) & 0x80)
        pos += 3 * (qsizetype(1) << ((std::uint8_t(b[10]) & 7) + 1));
    // Advances the shared pos over a chain of sub-blocks, up to and including the zero size byte
    // that ends it. That terminator is recorded too, so a mutation can turn it into a block that
    // swallows what follows.
    auto sub_blocks = [&] {
        while (pos < b.size()) {
            const std::uint8_t size = std::uint8_t(b[pos]);
            map.block_sizes.push_back({pos, 1, false});
            pos += 1 + size;
            if (size == 0)
                break;
        }
    };
    while (pos < b.size()) {
        const std::uint8_t introducer = std::uint8_t(b[pos]);
        // An extension: introducer and label take two bytes, and the rest is a chain of sub-blocks
        // whatever the label says.
        if (introducer == 0x21) {
            pos += 2;
            sub_blocks();
        } else if (introducer == 0x2C) {
            // Without the complete 10-byte image descriptor the flags at offset 9 could not be
            // read.
            if (pos + 10 > b.size())
                break;
            map.dimensions.push_back({pos + 5, 2, false});
            map.dimensions.push_back({pos + 7, 2, false});
            const std::uint8_t flags = std::uint8_t(b[pos + 9]);
            pos += 10;
            if (flags & 0x80)
                pos += 3 * (qsizetype(1) << ((flags & 7) + 1));
            // May lie past the end when the colour table is cut off; mutate_field() refuses such a
            // field.
            map.code_sizes.push_back({pos, 1, false});
            ++pos;
            sub_blocks();
        } else {
            // The trailer ends the walk here, and so does any unknown byte, because there is no
            // length by which to skip it.
            break;
        }
    }
    return map;
}

// One directory of a TIFF structure (a TIFF file, or EXIF in JPEG, HEIF and WebP).
struct TiffEntry {
    qsizetype at = 0; // first byte of the 12-byte entry
    std::uint16_t tag = 0;
    std::uint16_t type = 0;
    std::uint32_t count = 0;
    // The four value bytes read as one number. That is an offset for data longer than four bytes;
    // shorter data sits in the field itself, so a big-endian 16-bit value of 3 appears here as
    // 0x00030000.
    std::uint32_t value = 0;
};
struct TiffIfd {
    qsizetype at = 0; // the entry count
    std::vector<TiffEntry> entries;
    qsizetype next_at = 0; // the next-directory offset field
};
struct TiffStructure {
    // Zero for a TIFF file, the position of the embedded header for EXIF. Offsets stored in the
    // data are relative to it, while the at members here count from the start of the file.
    qsizetype base = 0; // offsets count from here
    bool big_endian = false;
    std::vector<TiffIfd> ifds;
};

inline std::uint32_t tiff_get(const QByteArray& b, const TiffStructure& t, qsizetype at, int width) {
    return t.big_endian ? get_be(b, at, width) : get_le(b, at, width);
}
inline void tiff_put(QByteArray& b, const TiffStructure& t, qsizetype at, int width, std::uint32_t v) {
    t.big_endian ? put_be(b, at, width, v) : put_le(b, at, width, v);
}

// The values of these three tags are offsets of further directories, which parse_tiff() follows.
constexpr std::uint16_t TAG_EXIF_IFD = 34665;
constexpr std::uint16_t TAG_GPS_IFD = 34853;
constexpr std::uint16_t TAG_INTEROP_IFD = 40965;

// The caller guarantees the 8 header bytes at base. Directories that cannot be read whole are
// skipped, so ifds may come back empty. If it is not empty, its front is the directory named by
// the header, since the others are reached only through it.
inline TiffStructure parse_tiff(const QByteArray& b, qsizetype base) {
    TiffStructure t;
    t.base = base;
    t.big_endian = b[base] == 'M';
    std::vector<std::uint32_t> pending{tiff_get(b, t, base + 4, 4)};
    std::vector<std::uint32_t> seen;
    // The limit of 16 directories keeps the work small on hostile input; the list of seen offsets
    // stops cycles, which earlier mutations of the same bytes may have put there.
    while (!pending.empty() && t.ifds.size() < 16) {
        const std::uint32_t offset = pending.back();
        pending.pop_back();
        if (std::find(seen.begin(), seen.end(), offset) != seen.end())
            continue;
        seen.push_back(offset);
        const qsizetype at = base + qsizetype(offset);
        // Offsets below 8 would lie in the header. This also drops a pointer of 0.
        if (offset < 8 || at + 2 > b.size())
            continue;
        TiffIfd ifd;
        ifd.at = at;
        const std::uint32_t count = tiff_get(b, t, at, 2);
        // The count, the entries and the next-directory offset must all fit: 3 entries need 2 + 36
        // + 4 = 42 bytes. After this the reads below need no checks of their own.
        if (at + 2 + qsizetype(count) * 12 + 4 > b.size())
            continue;
        for (std::uint32_t i = 0; i < count; ++i) {
            const qsizetype e = at + 2 + qsizetype(i) * 12;
            TiffEntry entry{e, std::uint16_t(tiff_get(b, t, e, 2)), std::uint16_t(tiff_get(b, t, e + 2, 2)),
                            tiff_get(b, t, e + 4, 4), tiff_get(b, t, e + 8, 4)};
            if (entry.tag == TAG_EXIF_IFD || entry.tag == TAG_GPS_IFD || entry.tag == TAG_INTEROP_IFD)
                pending.push_back(entry.value);
            ifd.entries.push_back(entry);
        }
        ifd.next_at = at + 2 + qsizetype(count) * 12;
        // An offset of 0 marks the end of the chain.
        if (const std::uint32_t next = tiff_get(b, t, ifd.next_at, 4); next != 0)
            pending.push_back(next);
        t.ifds.push_back(std::move(ifd));
    }
    return t;
}

// Every TIFF header in the file whose first directory lies inside it.
inline std::vector<TiffStructure> tiff_structures(const QByteArray& b) {
    std::vector<TiffStructure> out;
    for (const QByteArray& magic : {QByteArray("II*\0", 4), QByteArray("MM\0*", 4)}) {
        for (qsizetype pos = b.indexOf(magic); pos >= 0 && out.size() < 4; pos = b.indexOf(magic, pos + 1)) {
            // parse_tiff() reads the first directory offset at once, so the whole header has to be
            // present.
            if (pos + 8 > b.size())
                break;
            TiffStructure t = parse_tiff(b, pos);
            // The magic can turn up by chance in compressed data. Requiring one readable directory
            // drops most of these hits, and it lets mutate_tiff_structure() pick from ifds without
            // testing for an empty list.
            if (!t.ifds.empty())
                out.push_back(std::move(t));
        }
    }
    return out;
}

// ---- mutations ---------------------------------------------------------------------------------

inline std::uint32_t pick(Random& random, std::uint32_t below) {
    // Plain modulo gives the same result with every standard library, which
    // std::uniform_int_distribution does not promise. With below == 0 nothing is drawn from the
    // engine.
    return below == 0 ? 0 : std::uint32_t(random() % below);
}

// The list must not be empty: pick() would return 0 and index past the end. The reference points
// into the list, so a temporary list is good only within the same expression.
template <typename T>
const T& pick_of(Random& random, const std::vector<T>& values) {
    return values[pick(random, std::uint32_t(values.size()))];
}

// Boundary values for a field of the given width, plus neighbours, double and half of what it
// holds now. For width 2 and current 100 the candidates include 0, 65535, 32767, 32768, 101, 99,
// 200 and 50. The final mask wraps results that leave the range, such as 0 - 1.
inline std::uint32_t interesting_value(Random& random, int width, std::uint32_t current) {
    // Width 4 is treated apart because shifting a 32-bit value by 32 is undefined.
    const std::uint32_t max = width >= 4 ? 0xFFFFFFFFu : (1u << (8 * width)) - 1;
    const std::vector<std::uint32_t> values{
        0,           1,           2,           max,         max - 1,     max / 2,
        max / 2 + 1, current + 1, current - 1, current * 2, current / 2, std::uint32_t(random()) & max};
    return pick_of(random, values) & max;
}

inline void set_field(QByteArray& b, const Field& f, std::uint32_t value) {
    f.big_endian ? put_be(b, f.at, f.width, value) : put_le(b, f.at, f.width, value);
}
inline std::uint32_t get_field(const QByteArray& b, const Field& f) {
    return f.big_endian ? get_be(b, f.at, f.width) : get_le(b, f.at, f.width);
}

// One to eight flips at independent places; two may hit the same bit and cancel out.
inline void flip_bits(QByteArray& b, Random& random) {
    const int flips = 1 + int(pick(random, 8));
    for (int i = 0; i < flips && !b.isEmpty(); ++i)
        b[pick(random, std::uint32_t(b.size()))] ^= char(1u << pick(random, 8));
}

inline void overwrite_bytes(QByteArray& b, Random& random) {
    static const std::vector<std::uint8_t> values{0x00, 0xFF, 0x7F, 0x80, 0x01, 0xFE};
    const int count = 1 + int(pick(random, 16));
    // About half of the bytes come from the list of extremes, the others are random.
    for (int i = 0; i < count && !b.isEmpty(); ++i)
        b[pick(random, std::uint32_t(b.size()))] =
            char(pick(random, 2) ? pick_of(random, values) : std::uint8_t(random()));
}

inline void truncate(QByteArray& b, Random& random) {
    // Half of the cuts fall anywhere, even at 0; the others take only a short piece off the end,
    // which leaves the structure of a larger file readable up to its last bytes.
    if (b.size() > 1)
        b.truncate(pick(random, 2) ? pick(random, std::uint32_t(b.size())) : b.size() - 1 - pick(random, 64));
}

inline void splice(QByteArray& b, Random& random) {
    if (b.size() < 4)
        return;
    const qsizetype at = pick(random, std::uint32_t(b.size()));
    // At most 512 bytes and no more than remain behind at, so removing or copying stays inside the
    // array.
    const qsizetype length = 1 + pick(random, std::uint32_t(std::min<qsizetype>(b.size() - at, 512)));
    switch (pick(random, 3)) {
    case 0:
        b.remove(at, length);
        break;
    case 1:
        // Copies the piece to a second place, which can double a whole segment or chunk.
        b.insert(pick(random, std::uint32_t(b.size())), b.mid(at, length));
        break;
    default:
        // A run of one repeated byte value, drawn once.
        b.insert(at, QByteArray(length, char(random())));
        break;
    }
}

// Length and size fields of the container: JPEG markers, PNG chunks, RIFF chunks, boxes, GIF blocks.
inline std::vector<Field> length_fields(const QByteArray& b, SeedKind kind) {
    std::vector<Field> fields;
    switch (kind) {
    case SeedKind::Jpeg:
        for (const JpegSegment& s : jpeg_segments(b))
            fields.push_back({s.marker_at + 2, 2, true});
        break;
    case SeedKind::Png:
        for (const PngChunk& c : png_chunks(b))
            fields.push_back({c.at, 4, true});
        break;
    case SeedKind::WebP:
        fields = riff_size_fields(b);
        break;
    case SeedKind::Heif: {
        std::vector<qsizetype> ispe;
        heif_boxes(b, 0, b.size(), fields, ispe);
        break;
    }
    case SeedKind::Gif: {
        const GifMap map = gif_map(b);
        fields = map.block_sizes;
        fields.insert(fields.end(), map.code_sizes.begin(), map.code_sizes.end());
        break;
    }
    case SeedKind::Bmp:
        // Fixed places in the BMP headers: file size, pixel data offset, header size, image size
        // and number of colours. They are listed without looking at the file length;
        // mutate_field() rejects those that do not fit.
        for (qsizetype at : {2, 10, 14, 34, 46})
            fields.push_back({at, 4, false});
        break;
    default:
        break;
    }
    return fields;
}

// Width, height and the fields that decide the size of the pixel buffer.
inline std::vector<Field> dimension_fields(const QByteArray& b, SeedKind kind) {
    std::vector<Field> fields;
    switch (kind) {
    case SeedKind::Jpeg:
        for (const JpegSegment& s : jpeg_segments(b)) {
            // The frame headers carry the dimensions. C4, C8 and CC lie in the same range but are
            // not frame headers. Behind marker, length and the precision byte come height at 5 and
            // width at 7.
            if (s.marker >= 0xC0 && s.marker <= 0xCF && s.marker != 0xC4 && s.marker != 0xC8 &&
                s.marker != 0xCC) {
                fields.push_back({s.marker_at + 5, 2, true});
                fields.push_back({s.marker_at + 7, 2, true});
                fields.push_back({s.marker_at + 9, 1, true}); // component count
            }
        }
        break;
    case SeedKind::Png:
        // IHDR comes first in a PNG, so its fields have fixed places: width, height, bit depth,
        // colour type and interlace method.
        fields = {{16, 4, true}, {20, 4, true}, {24, 1, true}, {25, 1, true}, {28, 1, true}};
        break;
    case SeedKind::Gif:
        fields = gif_map(b).dimensions;
        break;
    case SeedKind::Bmp:
        fields = {{18, 4, false}, {22, 4, false}, {26, 2, false}, {28, 2, false}, {30, 4, false}};
        break;
    case SeedKind::WebP: {
        qsizetype pos = 12;
        while (pos + 8 <= b.size()) {
            const QByteArray type = b.mid(pos, 4);
            const std::uint32_t size = get_le(b, pos + 4, 4);
            const qsizetype data = pos + 8;
            if (type == "VP8 ") {
                // The lossy bitstream has a 3-byte frame tag and a 3-byte start code before width
                // and height.
                fields.push_back({data + 6, 2, false});
                fields.push_back({data + 8, 2, false});
            } else if (type == "VP8L") {
                // Behind the signature byte, width and height are packed as 14 bits each, so one
                // 4-byte field covers both.
                fields.push_back({data + 1, 4, false});
            } else if (type == "VP8X") {
                fields.push_back({data + 4, 3, false});
                fields.push_back({data + 7, 3, false});
                fields.push_back({data, 1, false}); // feature flags
            }
            pos = data + qsizetype(size) + (size & 1);
        }
        break;
    }
    case SeedKind::Tiff:
        for (const TiffStructure& t : tiff_structures(b)) {
            // Takes only the directory chain of the file itself; an embedded EXIF block does not
            // size the pixel buffer.
            if (t.base != 0)
                continue;
            for (const TiffIfd& ifd : t.ifds) {
                for (const TiffEntry& e : ifd.entries) {
                    // Besides width and height these tags set the sample layout, compression and
                    // strips. A 16-bit value (type 3) occupies the first two of the four value
                    // bytes in either byte order, hence the width of 2.
                    if (e.tag == 256 || e.tag == 257 || e.tag == 258 || e.tag == 277 || e.tag == 278 ||
                        e.tag == 279 || e.tag == 273 || e.tag == 259 || e.tag == 262 || e.tag == 284)
                        fields.push_back({e.at + 8, e.type == 3 ? 2 : 4, t.big_endian});
                }
            }
        }
        break;
    case SeedKind::Heif: {
        std::vector<Field> sizes;
        std::vector<qsizetype> ispe;
        heif_boxes(b, 0, b.size(), sizes, ispe);
        for (qsizetype at : ispe) {
            fields.push_back({at, 4, true});
            fields.push_back({at + 4, 4, true});
        }
        break;
    }
    default:
        break;
    }
    return fields;
}

inline std::uint32_t huge_dimension(Random& random, int width) {
    const std::uint32_t max = width >= 4 ? 0xFFFFFFFFu : (1u << (8 * width)) - 1;
    // The mask at the end fits the large values to narrow fields: at width 2, 65536 becomes 0,
    // 0x7FFFFFFF becomes 65535 and 1000000 becomes 16960. One draw in four is a random number
    // instead.
    const std::vector<std::uint32_t> values{0,     1,     50000,      65535,      65536,      13377,
                                            13378, 16383, 0x7FFFFFFF, 0x80000000, 0xFFFFFFFF, 1000000};
    return (pick(random, 4) == 0 ? std::uint32_t(random()) : pick_of(random, values)) & max;
}

// Loops, counts and offsets of the directories of a TIFF structure.
inline bool mutate_tiff_structure(QByteArray& b, Random& random, bool zero_denominators_only) {
    // The offsets gathered here stay valid through the function, because its writes replace bytes
    // and do not move any.
    std::vector<TiffStructure> structures = tiff_structures(b);
    if (structures.empty())
        return false;
    const TiffStructure& t = pick_of(random, structures);
    const TiffIfd& ifd = pick_of(random, t.ifds);
    // Stored offsets count from the TIFF header, so the base has to come off again before one is
    // written.
    const auto offset_of = [&](const TiffIfd& d) { return std::uint32_t(d.at - t.base); };
    if (zero_denominators_only) {
        std::vector<TiffEntry> rationals;
        for (const TiffIfd& d : t.ifds)
            for (const TiffEntry& e : d.entries)
                if (e.type == 5 || e.type == 10)
                    rationals.push_back(e);
        if (rationals.empty())
            return false;
        const TiffEntry& e = pick_of(random, rationals);
        const bool all = pick(random, 2) == 0;
        // Zeroes either all denominators or the first and about a third of the rest. The cap of 64
        // keeps a huge count from turning into a long loop.
        for (std::uint32_t i = 0; i < std::min<std::uint32_t>(e.count, 64); ++i) {
            if (!all && i != 0 && pick(random, 3) != 0)
                continue;
            // A rational takes 8 bytes and cannot fit into the entry, so the value is an offset to
            // the data. It may point anywhere; tiff_put() drops writes outside the file.
            const qsizetype at = t.base + qsizetype(e.value) + qsizetype(i) * 8;
            tiff_put(b, t, at + 4, 4, 0);
            if (pick(random, 4) == 0)
                tiff_put(b, t, at, 4, pick(random, 2) ? 0 : 0xFFFFFFFFu);
        }
        return true;
    }
    // Three of the eight draws change the directory as a whole; the other five go on to damage a
    // single entry.
    switch (pick(random, 8)) {
    case 0: // the next directory is this one, or the first
        tiff_put(b, t, ifd.next_at, 4, pick(random, 2) ? offset_of(ifd) : offset_of(t.ifds.front()));
        return true;
    case 1: { // a sub-directory pointer back to a directory already on the path
        for (const TiffIfd& d : t.ifds)
            for (const TiffEntry& e : d.entries)
                if (e.tag == TAG_EXIF_IFD || e.tag == TAG_GPS_IFD || e.tag == TAG_INTEROP_IFD) {
                    tiff_put(b, t, e.at + 8, 4, pick(random, 2) ? offset_of(d) : offset_of(t.ifds.front()));
                    return true;
                }
        // No pointer tag exists in this structure, so make the loop through the next-directory
        // offset instead.
        tiff_put(b, t, ifd.next_at, 4, offset_of(ifd));
        return true;
    }
    case 2: // entry count of the directory
        tiff_put(b, t, ifd.at, 2, interesting_value(random, 2, std::uint32_t(ifd.entries.size())));
        return true;
    default:
        break;
    }
    if (ifd.entries.empty())
        return false;
    const TiffEntry& e = pick_of(random, ifd.entries);
    switch (pick(random, 5)) {
    case 0:
        tiff_put(b, t, e.at + 4, 4, interesting_value(random, 4, e.count));
        break;
    case 1:
        tiff_put(b, t, e.at + 8, 4, interesting_value(random, 4, e.value));
        break;
    case 2:
        // Draws 0 to 19, which mixes the types TIFF defines with numbers that stand for none, so
        // the element size becomes wrong or unknown.
        tiff_put(b, t, e.at + 2, 2, pick(random, 20));
        break;
    case 3: // a duplicated tag, or a well-known one where it does not belong
        tiff_put(b, t, e.at, 2,
                 pick(random, 2)
                     ? pick_of(random, ifd.entries).tag
                     : pick_of(random, std::vector<std::uint32_t>{TAG_EXIF_IFD, TAG_GPS_IFD, 306, 36867, 272,
                                                                  1, 2, 3, 4, 273, 279}));
        break;
    default: // a pointer tag with a hostile count or type
        // The value is left as it was, so whatever the entry held is now taken for a directory
        // offset.
        tiff_put(b, t, e.at, 2, pick(random, 2) ? TAG_GPS_IFD : TAG_EXIF_IFD);
        tiff_put(b, t, e.at + 4, 4, pick(random, 2) ? 1 : interesting_value(random, 4, 1));
        break;
    }
    return true;
}

// Writes one value into one field chosen from the list. Returns false for an empty list or a field
// beyond the end, so that mutate() does not name an operation that changed nothing for want of a
// target.
inline bool mutate_field(QByteArray& b, Random& random, const std::vector<Field>& fields, bool huge) {
    if (fields.empty())
        return false;
    const Field& f = pick_of(random, fields);
    if (f.at < 0 || f.at + f.width > b.size())
        return false;
    set_field(b, f,
              huge ? huge_dimension(random, f.width) : interesting_value(random, f.width, get_field(b, f)));
    return true;
}

// Length, type, data and CRC in file order. The CRC is taken over everything after the length
// field, so the chunk is consistent whatever its data; empty data gives a chunk of 12 bytes.
inline QByteArray make_png_chunk(const QByteArray& type, const QByteArray& data) {
    QByteArray chunk(4, '\0');
    put_be(chunk, 0, 4, std::uint32_t(data.size()));
    chunk += type + data;
    QByteArray crc(4, '\0');
    put_be(crc, 0, 4, crc32_of(chunk.constData() + 4, chunk.size() - 4));
    return chunk + crc;
}

inline QByteArray random_bytes(Random& random, qsizetype size) {
    QByteArray bytes(size, '\0');
    for (char& c : bytes)
        c = char(random());
    return bytes;
}

// The filtered pixel rows themselves, damaged and deflated again: the decoder then gets past
// zlib's checksum to the filters, the palette indices and the row lengths.
inline bool mutate_png_pixels(QByteArray& b, Random& random) {
    QByteArray deflated;
    qsizetype first = -1;
    for (const PngChunk& c : png_chunks(b)) {
        // Chunks that run past the end are left out, since their data is incomplete.
        if (c.type != "IDAT" || qsizetype(c.length) > b.size() - c.at - 12)
            continue;
        if (first < 0)
            first = c.at;
        // One zlib stream may be spread over several IDAT chunks, so the pieces are joined before
        // inflating.
        deflated += b.mid(c.at + 8, qsizetype(c.length));
    }
    if (first < 0 || deflated.isEmpty())
        return false;
    // qUncompress() expects a 4-byte big-endian length before the zlib stream, which PNG does not
    // have. The 1 MiB written here is only an estimate.
    QByteArray sized(4, '\0');
    put_be(sized, 0, 4, 1u << 20);
    QByteArray raw = qUncompress(sized + deflated);
    // Pixel data already broken by an earlier operation does not inflate; the caller then tries
    // something else.
    if (raw.isEmpty())
        return false;
    switch (pick(random, 3)) {
    case 0:
        flip_bits(raw, random);
        break;
    case 1:
        raw.truncate(pick(random, std::uint32_t(raw.size())));
        break;
    default:
        raw += random_bytes(random, 1 + pick(random, 256));
        break;
    }
    // Everything before the first IDAT stays, one new IDAT replaces them all, and complete other
    // chunks from behind it follow. mid(4) removes the length that qCompress() puts in front of
    // the stream.
    QByteArray rebuilt = b.left(first) + make_png_chunk("IDAT", qCompress(raw).mid(4));
    for (const PngChunk& c : png_chunks(b))
        if (c.type != "IDAT" && c.at > first && qsizetype(c.length) <= b.size() - c.at - 12)
            rebuilt += b.mid(c.at, 12 + qsizetype(c.length));
    b = rebuilt;
    return true;
}

// An ancillary chunk with hostile contents before the image data: palettes and transparency of
// the wrong length, ICC profiles, gamma 0, EXIF.
inline bool insert_png_chunk(QByteArray& b, Random& random, const QByteArray& exif_block) {
    qsizetype idat = -1;
    for (const PngChunk& c : png_chunks(b))
        if (c.type == "IDAT") {
            idat = c.at;
            break;
        }
    // Without image data there is no place to insert before.
    if (idat < 0)
        return false;
    const std::vector<QByteArray> types{"tRNS", "PLTE", "sBIT", "gAMA", "cHRM", "iCCP", "bKGD",
                                        "hIST", "sPLT", "pHYs", "eXIf", "zTXt", "iTXt", "sRGB"};
    const QByteArray type = pick_of(random, types);
    QByteArray data;
    if (type == "iCCP") {
        QByteArray profile = random_bytes(random, 128 + pick(random, 512));
        // The profile states its true size and carries the signature at 36, so a reader can get
        // past these header checks to the random remainder. The minimum of 128 bytes is the size
        // of an ICC header.
        put_be(profile, 0, 4, std::uint32_t(profile.size()));
        profile.replace(36, 4, "acsp");
        // Profile name with its terminating zero, then compression method 0, then the zlib stream.
        data = QByteArray("ICC\0\0", 5) + qCompress(profile).mid(4);
    } else if (type == "eXIf") {
        // Bit flips in the caller's block keep most of its directory structure intact. Without a
        // block the chunk is empty.
        data = exif_block;
        if (!data.isEmpty())
            flip_bits(data, random);
    } else if (type == "zTXt") {
        data = QByteArray("Raw profile type exif\0\0", 23) + qCompress(random_bytes(random, 64)).mid(4);
    } else {
        // Half of the chunks hold at most 15 bytes, near the size of the small fixed-length ones;
        // the others reach 1023.
        data = random_bytes(random, pick(random, 2) ? pick(random, 16) : pick(random, 1024));
    }
    b.insert(idat, make_png_chunk(type, data));
    return true;
}

// One mutant of `seed`: one to three operations, named in `description`.
inline QByteArray mutate(const QByteArray& seed, Random& random, QString* description,
                         const QByteArray& exif_block = {}) {
    QByteArray b = seed;
    // Taken from the seed and kept, so that a first operation that destroys the signature does not
    // stop the next from using the maps of the format.
    const SeedKind kind = kind_of(seed);
    QStringList names;
    // Two times in three a single operation, otherwise two or three.
    const int operations = 1 + int(pick(random, 3) == 0 ? 1 + pick(random, 2) : 0);
    for (int i = 0; i < operations; ++i) {
        // Up to four draws to find an operation that applies; a file without TIFF data, for
        // example, refuses "ifd" and "denominator". If all four fail, this operation is dropped,
        // so the description can name fewer than were drawn, or none.
        for (int attempt = 0; attempt < 4; ++attempt) {
            bool done = true;
            QString name;
            // The last two operations exist only for PNG. "ifd" has two of the numbers and so
            // twice the chance of the others.
            switch (pick(random, kind == SeedKind::Png ? 11 : 9)) {
            case 0:
                flip_bits(b, random);
                name = QStringLiteral("bitflip");
                break;
            case 1:
                overwrite_bytes(b, random);
                name = QStringLiteral("bytes");
                break;
            case 2:
                truncate(b, random);
                name = QStringLiteral("truncate");
                break;
            case 3:
                splice(b, random);
                name = QStringLiteral("splice");
                break;
            case 4:
                done = mutate_field(b, random, length_fields(b, kind), false);
                name = QStringLiteral("length");
                break;
            case 5:
                done = mutate_field(b, random, dimension_fields(b, kind), true);
                name = QStringLiteral("dimensions");
                break;
            case 6:
            case 7:
                done = mutate_tiff_structure(b, random, false);
                name = QStringLiteral("ifd");
                break;
            case 8:
                done = mutate_tiff_structure(b, random, true);
                name = QStringLiteral("denominator");
                break;
            case 9:
                done = mutate_png_pixels(b, random);
                name = QStringLiteral("pixels");
                break;
            default:
                done = insert_png_chunk(b, random, exif_block);
                name = QStringLiteral("chunk");
                break;
            }
            if (done) {
                names << name;
                break;
            }
        }
    }
    // Runs after all operations, since a later one would spoil the checksums again. One PNG in
    // four keeps whatever CRCs the damage left, which exercises the decoder's handling of wrong
    // ones.
    if (kind == SeedKind::Png && pick(random, 4) != 0)
        fix_png_crcs(b);
    if (description)
        *description = names.join(QLatin1Char('+'));
    return b;
}

} // namespace robustness
