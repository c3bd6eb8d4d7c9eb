// The row readers of every stored layout (see rowreaders.h).
#include "image/rowreaders.h"

#include <bit>
#include <cstring>

namespace {

inline void Store(std::uint8_t* bgr, std::uint32_t x, std::uint32_t colour) {
  std::memcpy(bgr + std::size_t(x) * 3, &colour, 4);
}

// Four colours (blue | green << 8 | red << 16) as the 12 bytes of four
// pixels, in three stores.
inline void Store4(std::uint8_t* bgr, std::uint32_t a, std::uint32_t b, std::uint32_t c, std::uint32_t d) {
  const std::uint32_t words[3] = {a | (b << 24), (b >> 8) | (c << 16), (c >> 16) | (d << 8)};
  std::memcpy(bgr, words, 12);
}

void ReadIndexed1(const std::uint8_t* row, std::uint8_t* bgr, std::uint32_t width, const TRowFormat& f) {
  // Whole bytes of eight pixels by their table, the rest pixel by pixel.
  const std::uint32_t whole = width / 8;
  for (std::uint32_t i = 0; i < whole; ++i) std::memcpy(bgr + std::size_t(i) * 24, f.Bytes1[row[i]].data(), 24);
  for (std::uint32_t x = whole * 8; x < width; ++x) Store(bgr, x, f.Palette[(row[x >> 3] >> (7 - (x & 7))) & 1]);
}

void ReadIndexed4(const std::uint8_t* row, std::uint8_t* bgr, std::uint32_t width, const TRowFormat& f) {
  // A byte's two pixels are stored as 8 bytes, whose last two the next
  // byte's overwrite; the last byte's go pixel by pixel, so that nothing
  // lands past the line's spare byte.
  const std::uint32_t whole = width / 2;
  const std::uint32_t stored = whole > 0 ? whole - 1 : 0;
  for (std::uint32_t i = 0; i < stored; ++i) std::memcpy(bgr + std::size_t(i) * 6, &f.Bytes4[row[i]], 8);
  for (std::uint32_t x = stored * 2; x < width; ++x)
    Store(bgr, x, f.Palette[(row[x >> 1] >> ((x & 1) ? 0 : 4)) & 0x0F]);
}

void ReadIndexed8(const std::uint8_t* row, std::uint8_t* bgr, std::uint32_t width, const TRowFormat& f) {
  std::uint32_t x = 0;
  for (; x + 4 <= width; x += 4)
    Store4(bgr + std::size_t(x) * 3, f.Palette[row[x]], f.Palette[row[x + 1]], f.Palette[row[x + 2]],
           f.Palette[row[x + 3]]);
  for (; x < width; ++x) Store(bgr, x, f.Palette[row[x]]);
}

void ReadFields16(const std::uint8_t* row, std::uint8_t* bgr, std::uint32_t width, const TRowFormat& f) {
  const std::uint32_t* lut = f.Lut16.data();
  auto at = [row, lut](std::uint32_t x) { return lut[row[2 * x] | (row[2 * x + 1] << 8)]; };
  std::uint32_t x = 0;
  for (; x + 4 <= width; x += 4) Store4(bgr + std::size_t(x) * 3, at(x), at(x + 1), at(x + 2), at(x + 3));
  for (; x < width; ++x) Store(bgr, x, at(x));
}

// 32 bits with blue, green, red in bytes 0..2 (no compression, or the usual masks).
void ReadBgrx32(const std::uint8_t* row, std::uint8_t* bgr, std::uint32_t width, const TRowFormat&) {
  auto at = [row](std::uint32_t x) {
    std::uint32_t pixel;
    std::memcpy(&pixel, row + std::size_t(x) * 4, 4);
    return pixel & 0x00FFFFFF;
  };
  std::uint32_t x = 0;
  for (; x + 4 <= width; x += 4) Store4(bgr + std::size_t(x) * 3, at(x), at(x + 1), at(x + 2), at(x + 3));
  for (; x < width; ++x) Store(bgr, x, at(x));
}

// Bit fields whose channels all have a table: a shift, a mask and a look-up
// each.
void ReadFields32(const std::uint8_t* row, std::uint8_t* bgr, std::uint32_t width, const TRowFormat& f) {
  const TChannel &r = f.Channels[0], &g = f.Channels[1], &b = f.Channels[2];
  const std::uint8_t *rw = r.Widen.data(), *gw = g.Widen.data(), *bw = b.Widen.data();
  const int rs = r.Shift, gs = g.Shift, bs = b.Shift;
  const std::uint32_t rm = r.Max, gm = g.Max, bm = b.Max;
  auto at = [&](std::uint32_t x) {
    std::uint32_t pixel;
    std::memcpy(&pixel, row + std::size_t(x) * 4, 4);
    return std::uint32_t(bw[(pixel >> bs) & bm]) | (std::uint32_t(gw[(pixel >> gs) & gm]) << 8) |
           (std::uint32_t(rw[(pixel >> rs) & rm]) << 16);
  };
  std::uint32_t x = 0;
  for (; x + 4 <= width; x += 4) Store4(bgr + std::size_t(x) * 3, at(x), at(x + 1), at(x + 2), at(x + 3));
  for (; x < width; ++x) Store(bgr, x, at(x));
}

// Bit fields with a channel wider than its table: scaled pixel by pixel.
void ReadWideFields32(const std::uint8_t* row, std::uint8_t* bgr, std::uint32_t width, const TRowFormat& f) {
  for (std::uint32_t x = 0; x < width; ++x) {
    std::uint32_t pixel;
    std::memcpy(&pixel, row + std::size_t(x) * 4, 4);
    Store(bgr, x,
          f.Channels[2].Value(pixel) | (std::uint32_t(f.Channels[1].Value(pixel)) << 8) |
              (std::uint32_t(f.Channels[0].Value(pixel)) << 16));
  }
}

TChannel MakeChannel(std::uint32_t mask) {
  TChannel c;
  c.Mask = mask;
  // No bits: every pixel's channel is 0, by a table of one entry.
  c.Widen.assign(1, 0);
  if (mask == 0) return c;
  c.Shift = std::countr_zero(mask);
  c.Max = mask >> c.Shift;
  if (c.Max <= TChannel::kWidenMax) {
    c.Widen.resize(std::size_t(c.Max) + 1);
    for (std::uint32_t v = 0; v <= c.Max; ++v) c.Widen[v] = static_cast<std::uint8_t>((v * 255 + c.Max / 2) / c.Max);
  }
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
  if (Max <= kWidenMax) return Widen[v];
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
  if (bitCount == 1) {
    format.Bytes1.resize(256);
    for (std::uint32_t v = 0; v < 256; ++v) {
      std::uint8_t* out = format.Bytes1[v].data();
      for (int bit = 0; bit < 8; ++bit) {
        const std::uint32_t colour = format.Palette[(v >> (7 - bit)) & 1];
        std::memcpy(out + bit * 3, &colour, 3);
      }
    }
  }
  if (bitCount == 4 && !layout.RunLength()) {
    format.Bytes4.resize(256);
    for (std::uint32_t v = 0; v < 256; ++v)
      format.Bytes4[v] = std::uint64_t(format.Palette[v >> 4]) | (std::uint64_t(format.Palette[v & 0x0F]) << 24);
  }
  // The usual 8-8-8 masks are the plain 32-bit layout.
  if (bitCount == 32 && layout.BitFields() && masks[0] == 0x00FF0000 && masks[1] == 0x0000FF00 &&
      masks[2] == 0x000000FF)
    return ReadBgrx32;
  if (bitCount == 32 && layout.BitFields()) {
    for (const TChannel& c : format.Channels)
      if (c.Max > TChannel::kWidenMax) return ReadWideFields32;
  }
  return layout.Reader;
}
