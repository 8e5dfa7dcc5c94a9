#pragma once

#include <QByteArray>

namespace lichtsieb {

// More scans than any encoder writes. Every scan of a progressive JPEG makes the decoder walk all
// blocks of the frame again, data or not, so a file of a few kilobytes with thousands of empty
// scans behind a large frame would keep one analysis busy for minutes.
constexpr int MAX_JPEG_SCANS = 500;

// Number of start-of-scan markers in the marker stream of a JPEG, found as the decoder finds
// them: segments are skipped by their length, entropy-coded data up to the next marker. Counting
// stops once `limit` is exceeded.
int jpeg_scan_count(const QByteArray& bytes, int limit = MAX_JPEG_SCANS);

} // namespace lichtsieb
