// What a loaded bitmap holds (private to the image services): the open file
// and where its pixel rows are, with the reader for their layout; for
// run-length data, the indexes decoded at loading. Shared by the bitmap and
// the JPEG image; never changed after loading.
#pragma once

#include <cstdint>
#include <memory>

#include "conversion/pixelbuffer.h"
#include "conversion/rowreaders.h"
#include "conversion/sourcefile.h"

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
  std::unique_ptr<TSourceFile> File;
  // Stored rows: Stride bytes each, from PixelOffset in the file. Only the
  // first PixelBytes of them are the picture's; the rest reads as zero.
  std::uint64_t Stride = 0;
  std::uint64_t PixelOffset = 0;
  std::uint64_t PixelBytes = 0;

  // Run-length data decoded to one index per pixel (Width bytes a row),
  // rows in stored order, the bottom line first.
  TPixelBuffer Decoded;

  bool RowsFromFile() const { return !Layout->RunLength(); }
};
