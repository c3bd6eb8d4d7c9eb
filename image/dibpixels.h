// What a loaded bitmap holds (private to the image services): the open file
// and where its pixel rows (or run-length codes) are, with the reader for
// their layout. Shared by the bitmap and the JPEG image; its layout is never
// changed after loading. The file is held deep const: reading it updates its
// checksum, so only a holder of non-const pixels (the bitmap, the image and
// the picture made to encode them, one thread at a time) reads it, and a
// const path can only look at it.
#pragma once

#include <cstdint>
#include <experimental/propagate_const>
#include <memory>

#include "image/rowreaders.h"
#include "image/sourcefile.h"

class TDibPixels {
 public:
  std::uint32_t Width = 0;
  std::uint32_t Height = 0;
  bool TopDown = false;
  const TPixelLayout* Layout = nullptr;
  TRowReader Reader = nullptr;  // null: 24-bit rows, used as they are
  TRowFormat Format;

  // Open until the last holder lets go: the rows are read from it as the
  // encoder asks for them.
  std::experimental::propagate_const<std::unique_ptr<TSourceFile>> File;
  // Stored rows: Stride bytes each, from PixelOffset in the file. Only the
  // first PixelBytes of them are the picture's; the rest reads as zero.
  // Run-length data: PixelBytes of codes from PixelOffset.
  std::uint64_t Stride = 0;
  std::uint64_t PixelOffset = 0;
  std::uint64_t PixelBytes = 0;

  // Stored rows: the file holds fewer pixel bytes than the picture needs
  // (the last row needs no padding), and the missing ones read as zero.
  // Run-length data tell only as they are decoded (TBgrPicture::PictureShort).
  bool StoredRowsShort() const {
    if (Layout->RunLength()) return false;
    const std::uint64_t lastRow = (std::uint64_t(Width) * Layout->BitCount + 7) / 8;
    std::uint64_t needed = 0;
    if (__builtin_mul_overflow(Stride, std::uint64_t(Height) - 1, &needed) ||
        __builtin_add_overflow(needed, lastRow, &needed))
      return true;
    return PixelBytes < needed;
  }
};
