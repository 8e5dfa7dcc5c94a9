#pragma once

#include <QByteArray>

namespace lichtsieb {

// True when every chunk of a PNG up to IEND holds the data its length field declares. libpng
// allocates a text chunk's declared length before it reads a byte of it, so a file of a few
// hundred bytes declaring a 2 GiB zTXt chunk would take 2 GiB and seconds; a chunk that runs past
// the end of the file fails the decode in any case.
bool png_chunks_fit(const QByteArray& bytes);

} // namespace lichtsieb
