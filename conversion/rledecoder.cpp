// Run-length decoding of bitmap pixel data (see rledecoder.h).
//
// The stream is pairs of bytes. A first byte n > 0 is a run of n pixels: the
// second byte is the index (RLE8) or two indexes that alternate, high nibble
// first (RLE4). A first byte 0 is an escape: 0 ends the line, 1 ends the
// bitmap, 2 moves right and up by the next two bytes, and n >= 3 is n literal
// pixels, padded to a 16-bit boundary.
#include "conversion/rledecoder.h"

#include <algorithm>

void DecodeRle(const std::uint8_t* data, std::size_t size, bool rle4, std::uint32_t width, std::uint32_t height,
               std::uint8_t* out, std::size_t stride) {
  std::size_t pos = 0;
  std::uint64_t x = 0, y = 0;
  auto put = [&](std::uint8_t index) {
    if (x < width) out[y * stride + x] = index;
    ++x;
  };
  while (y < height && pos + 2 <= size) {
    const std::uint8_t first = data[pos], second = data[pos + 1];
    pos += 2;
    if (first > 0) {
      if (rle4) {
        const std::uint8_t pair[2] = {std::uint8_t(second >> 4), std::uint8_t(second & 0x0F)};
        for (unsigned i = 0; i < first; ++i) put(pair[i & 1]);
      } else {
        const std::uint64_t end = std::min<std::uint64_t>(x + first, width);
        if (x < end) std::fill(out + y * stride + x, out + y * stride + end, second);
        x += first;
      }
      continue;
    }
    switch (second) {
      case 0:  // end of line
        x = 0;
        ++y;
        break;
      case 1:  // end of bitmap
        return;
      case 2:  // delta
        if (pos + 2 > size) return;
        x += data[pos];
        y += data[pos + 1];
        pos += 2;
        break;
      default: {  // literal pixels
        const std::size_t count = second;
        std::size_t bytes = rle4 ? (count + 1) / 2 : count;
        const std::size_t available = std::min(bytes, size - pos);
        for (std::size_t i = 0; i < count; ++i) {
          const std::size_t byte = rle4 ? i / 2 : i;
          if (byte >= available) break;
          std::uint8_t v = data[pos + byte];
          if (rle4) v = (i & 1) ? (v & 0x0F) : (v >> 4);
          put(v);
        }
        bytes += bytes & 1;
        pos += std::min(bytes, size - pos);
        break;
      }
    }
  }
}
