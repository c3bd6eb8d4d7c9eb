// Run-length decoding (RLE8 and RLE4) into plain 8-bit colour indexes, so
// run-length bitmaps then take the indexed path.
#pragma once

#include <cstddef>
#include <cstdint>

// Decodes `size` bytes of run-length data into rows of `width` indexes,
// `stride` bytes apart, rows in stored order (the bottom line first). The
// output must start zeroed: pixels that the data skip (delta and end-of-line
// codes) or never reach keep index 0. Pixels beyond the right edge and rows
// beyond the last are dropped; data that end early simply stop. Never fails.
void DecodeRle(const std::uint8_t* data, std::size_t size, bool rle4, std::uint32_t width, std::uint32_t height,
               std::uint8_t* out, std::size_t stride);
