// The loaded pixel store behind a bitmap (private to the image services).
#pragma once

#include <cstddef>
#include <cstdint>

#include "conversion/pixelbuffer.h"
#include "conversion/rowreaders.h"

class TDibPixels {
 public:
  std::uint32_t Width = 0;
  std::uint32_t Height = 0;
  bool TopDown = false;
  std::uint16_t BitCount = 0;  // of the stored rows (8 for decoded run-length data)
  std::size_t Stride = 0;      // bytes per stored row
  TPixelBuffer Store;
  TRowReader Reader = nullptr;  // null: 24-bit rows, used as they are
  TRowFormat Format;

  // The stored row of picture line y (0 = top line).
  const std::uint8_t* Line(std::uint32_t y) const {
    const std::size_t row = TopDown ? y : Height - 1 - y;
    return Store.Data() + row * Stride;
  }
};
