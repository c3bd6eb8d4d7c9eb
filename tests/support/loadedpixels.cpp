/*
 * Reads a bitmap's pixels through its 24-bit picture view into an RgbPicture.
 */
#include "tests/support/loadedpixels.h"

#include "image/bgrpicture.h"

namespace testenv {

RgbPicture PixelsOf(TBitmap& bitmap) {
  auto picture = MakeBgrPicture(bitmap.Pixels());
  RgbPicture out(bitmap.Width(), bitmap.Height());
  for (int y = 0; y < out.Height; ++y)
    for (int x = 0; x < out.Width; ++x) {
      const std::uint8_t* p = picture->Line(std::uint32_t(y)) + 3 * x;
      // The view stores blue first: bytes 10 20 30 (hex) become 0x302010.
      out.Set(x, y, (std::uint32_t(p[2]) << 16) | (std::uint32_t(p[1]) << 8) | p[0]);
    }
  return out;
}

}  // namespace testenv
