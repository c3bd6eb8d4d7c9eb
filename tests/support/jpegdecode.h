// Test helper: decodes a JPEG file with libjpeg into an RGB picture and
// reads the parts of its structure the tests check (markers, tables).
#pragma once

#include <array>
#include <cstdint>
#include <vector>

#include "tests/support/bmpwriter.h"

namespace testenv {

RgbPicture DecodeJpeg(const std::vector<std::uint8_t>& jpeg);

struct JpegMarker {
  std::uint8_t Code = 0;   // the byte after 0xFF
  std::size_t Length = 0;  // the segment's length field (0 for SOI/EOI)
  std::size_t Offset = 0;  // of the 0xFF
};

// The markers up to and including SOS, then EOI if the file ends with it.
std::vector<JpegMarker> JpegMarkers(const std::vector<std::uint8_t>& jpeg);

// The 64 entries of quantisation table `table` in zigzag order as stored.
std::array<int, 64> JpegQuantTable(const std::vector<std::uint8_t>& jpeg, int table);

}  // namespace testenv
