// Row readers: turn one stored row of a pixel layout into blue, green, red
// bytes. One routine per layout, chosen once per bitmap from a table, so no
// per-pixel switch on the bit count.
#pragma once

#include <array>
#include <cstdint>
#include <vector>

// One channel of a bit-field layout: the bits its mask selects, widened to
// 8 bits by scaling the field's range onto 0..255.
struct TChannel {
  std::uint32_t Mask = 0;
  int Shift = 0;
  std::uint32_t Max = 0;  // Mask >> Shift
  std::array<std::uint8_t, 256> Widen{};  // for Max <= 255
  std::uint8_t Value(std::uint32_t pixel) const;
};

struct TRowFormat {
  // Colour table as blue | green << 8 | red << 16; every index is valid
  // (entries beyond the file's table are black).
  std::array<std::uint32_t, 256> Palette{};
  std::array<TChannel, 3> Channels;  // red, green, blue
  // 16-bit pixel -> blue | green << 8 | red << 16.
  std::vector<std::uint32_t> Lut16;
};

// Writes width * 3 bytes to `bgr`. Readers may store one byte past the end
// of the line (they write whole 32-bit words); the destination has room.
using TRowReader = void (*)(const std::uint8_t* row, std::uint8_t* bgr, std::uint32_t width, const TRowFormat& format);

// The reader for a stored layout (bit count and compression, run-length data
// counting as decoded 8-bit indexes), with its format prepared from the
// colour table and masks. Null for 24 bits, which needs no conversion.
TRowReader ChooseRowReader(std::uint16_t bitCount, bool bitFields, const std::array<std::uint32_t, 3>& masks,
                           TRowFormat& format);
