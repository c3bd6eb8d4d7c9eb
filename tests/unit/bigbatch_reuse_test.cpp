// In a batch the loader reuses the memory of bitmaps it has let go. A
// bitmap whose file fills only part of its pixels (short data, run-length
// codes that skip) must still read as zero where the file says nothing,
// never as what the memory held for an earlier bitmap.
#include <gtest/gtest.h>

#include "image/bgrpicture.h"
#include "image/bitmap.h"
#include "tests/support/bmpwriter.h"
#include "tests/support/loadedpixels.h"
#include "tests/support/testenv.h"

using namespace testenv;

namespace {

constexpr int kWidth = 64, kHeight = 40;

RgbPicture Filled(std::uint32_t rgb) {
  RgbPicture picture(kWidth, kHeight);
  for (int y = 0; y < kHeight; ++y)
    for (int x = 0; x < kWidth; ++x) picture.Set(x, y, rgb);
  return picture;
}

TEST(BigBatchReuse, WhatAFileDoesNotFillReadsAsZeroAfterOtherBitmaps) {
  const std::uint32_t entry0 = 0x203040;
  const std::vector<std::uint32_t> palette = {entry0, 0xFFFFFF};
  // Rows in stored order (bottom first): 10 lines of index 1, then the
  // bitmap ends.
  std::vector<std::vector<std::uint8_t>> rleRows(10, std::vector<std::uint8_t>(kWidth, 1));
  std::vector<std::uint8_t> rle = EncodeRle8(rleRows);
  struct TCase {
    const char* What;
    std::vector<std::uint8_t> Dirty;  // a full bitmap with the same size of pixel memory, all bits set
    std::vector<std::uint8_t> Partial;
    std::uint32_t Unfilled;  // the colour of the lines the file does not give
  };
  const std::size_t header24 = 14 + 40, stride24 = kWidth * 3;
  const std::size_t header8 = 14 + 40 + 2 * 4;
  const std::vector<std::uint32_t> white(256, 0xFFFFFF);
  const std::vector<std::uint8_t> dirty8(kWidth * kHeight, 0xFF);
  const TCase cases[] = {
      {"24 bits, cut short", MakeBmp(Filled(0xFFFFFF)),
       MakeBmp(Filled(0x808080), {.TruncateTo = std::int64_t(header24 + stride24 * 10)}), 0x000000},
      {"8 bits, cut short", MakeBmp(Filled(0xFFFFFF), {.BitCount = 8, .Palette = white, .RawPixels = dirty8}),
       MakeBmp(Filled(0xFFFFFF),
               {.BitCount = 8, .Palette = palette, .TruncateTo = std::int64_t(header8 + kWidth * 10)}),
       entry0},
      {"run-length codes", MakeBmp(Filled(0xFFFFFF), {.BitCount = 8, .Palette = white, .RawPixels = dirty8}),
       MakeBmp(Filled(0xFFFFFF), {.BitCount = 8, .Compression = 1, .Palette = palette, .RawPixels = rle}), entry0},
  };
  TempDir dir;
  for (const TCase& c : cases) {
    WriteBytes(dir / "dirty.bmp", c.Dirty);
    WriteBytes(dir / "partial.bmp", c.Partial);
    for (int round = 0; round < 3; ++round) {
      // Let go of a few full bitmaps, then load the partial one, in the order
      // a batch does: the last bitmap is still held while the next loads.
      {
        TBitmap first, second;
        first.LoadFromFile(dir / "dirty.bmp");
        second.LoadFromFile(dir / "dirty.bmp");
        ASSERT_EQ(PixelsOf(second).Get(0, 0) & 0xFF, 0xFFu) << c.What;
      }
      TBitmap partial;
      partial.LoadFromFile(dir / "partial.bmp");
      const RgbPicture pixels = PixelsOf(partial);
      for (int y = 0; y < kHeight - 10; ++y)
        for (int x = 0; x < kWidth; ++x) ASSERT_EQ(pixels.Get(x, y), c.Unfilled) << c.What << " at " << x << "," << y;
      EXPECT_NE(pixels.Get(0, kHeight - 1), c.Unfilled) << c.What << ": the lines the file holds";
    }
  }
}

}  // namespace
