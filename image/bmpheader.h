// Reads the headers of a bitmap file (file header, information header of
// any accepted size, colour masks, colour table) and works out where the
// pixel data are and how many bytes of them to read.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

#include "image/rowreaders.h"

struct TBmpHeader {
  std::uint32_t biSize = 0;
  std::uint32_t Width = 0;   // pixels, > 0
  std::uint32_t Height = 0;  // pixels (absolute value), > 0
  bool TopDown = false;
  std::uint16_t biBitCount = 0;
  std::uint32_t biCompression = bcNone;
  const TPixelLayout* Layout = nullptr;  // the loadable layout of bit count and compression
  std::uint32_t biSizeImage = 0;
  // Bit fields: red, green, blue. Only meaningful for compression 3.
  std::array<std::uint32_t, 3> Masks{};
  // Colour table as 0x00RRGGBB, entries past PaletteCount are black.
  std::uint32_t PaletteCount = 0;
  std::array<std::uint32_t, 256> Palette{};

  std::uint64_t Stride = 0;       // bytes per stored row of the file's layout
  std::uint64_t PixelOffset = 0;  // where the pixel data start in the file
  std::uint64_t PixelBytes = 0;   // how many pixel bytes to read
};

// Everything the headers can occupy: file header, the largest information
// header, three masks and a table of 256 four-byte entries.
inline constexpr std::size_t kBmpHeaderRoom = 14 + 124 + 12 + 256 * 4;

// Reads the headers from the first bytes of a file of `fileSize` bytes
// (`prefix` holds min(fileSize, kBmpHeaderRoom) of them). Raises EReadError
// when the file ends inside the headers and EInvalidGraphic for a header
// that does not describe a bitmap the program loads.
TBmpHeader ReadBmpHeader(const std::uint8_t* prefix, std::size_t prefixSize, std::uint64_t fileSize);
