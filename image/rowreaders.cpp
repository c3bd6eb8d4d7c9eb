// The row readers of every stored layout (see rowreaders.h).
#include "image/rowreaders.h"

#include <bit>
#include <cstring>

namespace {

inline void Store(std::uint8_t* bgr, std::uint32_t x, std::uint32_t colour) {
  std::memcpy(bgr + std::size_t(x) * 3, &colour, 4);
}

void ReadIndexed1(const std::uint8_t* row, std::uint8_t* bgr, std::uint32_t width, const TRowFormat& f) {
  for (std::uint32_t x = 0; x < width; ++x) Store(bgr, x, f.Palette[(row[x >> 3] >> (7 - (x & 7))) & 1]);
}

void ReadIndexed4(const std::uint8_t* row, std::uint8_t* bgr, std::uint32_t width, const TRowFormat& f) {
  for (std::uint32_t x = 0; x < width; ++x) Store(bgr, x, f.Palette[(row[x >> 1] >> ((x & 1) ? 0 : 4)) & 0x0F]);
}

void ReadIndexed8(const std::uint8_t* row, std::uint8_t* bgr, std::uint32_t width, const TRowFormat& f) {
  for (std::uint32_t x = 0; x < width; ++x) Store(bgr, x, f.Palette[row[x]]);
}

void ReadFields16(const std::uint8_t* row, std::uint8_t* bgr, std::uint32_t width, const TRowFormat& f) {
  for (std::uint32_t x = 0; x < width; ++x) Store(bgr, x, f.Lut16[row[2 * x] | (row[2 * x + 1] << 8)]);
}

// 32 bits with blue, green, red in bytes 0..2 (no compression, or the usual masks).
void ReadBgrx32(const std::uint8_t* row, std::uint8_t* bgr, std::uint32_t width, const TRowFormat&) {
  for (std::uint32_t x = 0; x < width; ++x) {
    std::uint32_t pixel;
    std::memcpy(&pixel, row + std::size_t(x) * 4, 4);
    Store(bgr, x, pixel);
  }
}

void ReadFields32(const std::uint8_t* row, std::uint8_t* bgr, std::uint32_t width, const TRowFormat& f) {
  for (std::uint32_t x = 0; x < width; ++x) {
    const std::uint8_t* p = row + std::size_t(x) * 4;
    std::uint32_t pixel =
        std::uint32_t(p[0]) | (std::uint32_t(p[1]) << 8) | (std::uint32_t(p[2]) << 16) | (std::uint32_t(p[3]) << 24);
    Store(bgr, x,
          f.Channels[2].Value(pixel) | (std::uint32_t(f.Channels[1].Value(pixel)) << 8) |
              (std::uint32_t(f.Channels[0].Value(pixel)) << 16));
  }
}

TChannel MakeChannel(std::uint32_t mask) {
  TChannel c;
  c.Mask = mask;
  if (mask == 0) return c;
  c.Shift = std::countr_zero(mask);
  c.Max = mask >> c.Shift;
  if (c.Max <= 255)
    for (std::uint32_t v = 0; v <= c.Max; ++v) c.Widen[v] = static_cast<std::uint8_t>((v * 255 + c.Max / 2) / c.Max);
  return c;
}

// Every pixel layout that loads. Run-length layouts are decoded to 8-bit
// indexes and read as such.
constexpr TPixelLayout kPixelLayouts[] = {
    {1, bcNone, pdStoredRows, ReadIndexed1},
    {4, bcNone, pdStoredRows, ReadIndexed4},
    {8, bcNone, pdStoredRows, ReadIndexed8},
    {8, bcRle8, pdRle8, ReadIndexed8},
    {4, bcRle4, pdRle4, ReadIndexed8},
    {16, bcNone, pdStoredRows, ReadFields16},
    {16, bcBitFields, pdStoredRows, ReadFields16},
    {24, bcNone, pdStoredRows, nullptr},
    {32, bcNone, pdStoredRows, ReadBgrx32},
    {32, bcBitFields, pdStoredRows, ReadFields32},
};

}  // namespace

std::uint8_t TChannel::Value(std::uint32_t pixel) const {
  if (Max == 0) return 0;
  std::uint32_t v = (pixel & Mask) >> Shift;
  if (Max <= 255) return Widen[v];
  return static_cast<std::uint8_t>((std::uint64_t(v) * 255 + Max / 2) / Max);
}

const TPixelLayout* FindPixelLayout(std::uint16_t bitCount, std::uint32_t compression) {
  for (const TPixelLayout& layout : kPixelLayouts)
    if (layout.BitCount == bitCount && layout.Compression == compression) return &layout;
  return nullptr;
}

TRowReader PrepareRowFormat(const TPixelLayout& layout, const std::array<std::uint32_t, 3>& masks, TRowFormat& format) {
  const std::uint16_t bitCount = layout.BitCount;
  if (bitCount == 16 || layout.BitFields()) {
    for (int i = 0; i < 3; ++i) format.Channels[std::size_t(i)] = MakeChannel(masks[std::size_t(i)]);
  }
  if (bitCount == 16) {
    format.Lut16.resize(65536);
    for (std::uint32_t v = 0; v < 65536; ++v)
      format.Lut16[v] = format.Channels[2].Value(v) | (std::uint32_t(format.Channels[1].Value(v)) << 8) |
                        (std::uint32_t(format.Channels[0].Value(v)) << 16);
  }
  // The usual 8-8-8 masks are the plain 32-bit layout.
  if (bitCount == 32 && layout.BitFields() && masks[0] == 0x00FF0000 && masks[1] == 0x0000FF00 &&
      masks[2] == 0x000000FF)
    return ReadBgrx32;
  return layout.Reader;
}
