// The row readers of every stored layout (see rowreaders.h).
#include "conversion/rowreaders.h"

#include <bit>
#include <cstring>

namespace {

// The low byte lands first on a little-endian machine, giving blue, green, red. The fourth byte
// falls on the next pixel's blue, so rows must be filled left to right for the next store to
// overwrite it; after the last pixel it takes the spare byte past the line.
inline void Store(std::uint8_t* bgr, std::uint32_t x, std::uint32_t colour) {
  std::memcpy(bgr + std::size_t(x) * 3, &colour, 4);
}

void ReadIndexed1(const std::uint8_t* row, std::uint8_t* bgr, std::uint32_t width, const TRowFormat& f) {
  // The top bit is the leftmost pixel: x = 10 reads row[1] shifted right by 5.
  for (std::uint32_t x = 0; x < width; ++x) Store(bgr, x, f.Palette[(row[x >> 3] >> (7 - (x & 7))) & 1]);
}

void ReadIndexed4(const std::uint8_t* row, std::uint8_t* bgr, std::uint32_t width, const TRowFormat& f) {
  // Even x takes the high nibble, odd x the low one: x = 5 reads the low half of row[2].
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
    // The unused fourth byte is copied too, and the next store covers it.
    Store(bgr, x, pixel);
  }
}

void ReadFields32(const std::uint8_t* row, std::uint8_t* bgr, std::uint32_t width, const TRowFormat& f) {
  for (std::uint32_t x = 0; x < width; ++x) {
    const std::uint8_t* p = row + std::size_t(x) * 4;
    std::uint32_t pixel = std::uint32_t(p[0]) | (std::uint32_t(p[1]) << 8) | (std::uint32_t(p[2]) << 16) |
                          (std::uint32_t(p[3]) << 24);
    // Channels are held red first, so index 2, blue, goes to the low byte.
    Store(bgr, x,
          f.Channels[2].Value(pixel) | (std::uint32_t(f.Channels[1].Value(pixel)) << 8) |
              (std::uint32_t(f.Channels[0].Value(pixel)) << 16));
  }
}

// Mask 0x07E0 gives Shift 5 and Max 63, and a field value of 31 widens to (31 * 255 + 31) / 63 =
// 125.
TChannel MakeChannel(std::uint32_t mask) {
  TChannel c;
  c.Mask = mask;
  // An empty mask keeps Max at 0, for which Value returns 0; going on would shift by 32, which is
  // undefined, and divide by zero.
  if (mask == 0) return c;
  c.Shift = std::countr_zero(mask);
  c.Max = mask >> c.Shift;
  if (c.Max <= 255)
    for (std::uint32_t v = 0; v <= c.Max; ++v) c.Widen[v] = static_cast<std::uint8_t>((v * 255 + c.Max / 2) / c.Max);
  return c;
}

struct TReaderChoice {
  std::uint16_t bitCount;
  bool bitFields;
  TRowReader reader;
};

constexpr TReaderChoice kReaders[] = {
    {1, false, ReadIndexed1}, {4, false, ReadIndexed4},  {8, false, ReadIndexed8}, {16, false, ReadFields16},
    {16, true, ReadFields16}, {24, false, nullptr},      {32, false, ReadBgrx32},  {32, true, ReadFields32},
};

}  // namespace

std::uint8_t TChannel::Value(std::uint32_t pixel) const {
  if (Max == 0) return 0;
  std::uint32_t v = (pixel & Mask) >> Shift;
  if (Max <= 255) return Widen[v];
  // Fields wider than 8 bits don't fit the table; the product needs 64 bits because v can fill all
  // 32.
  return static_cast<std::uint8_t>((std::uint64_t(v) * 255 + Max / 2) / Max);
}

TRowReader ChooseRowReader(std::uint16_t bitCount, bool bitFields, const std::array<std::uint32_t, 3>& masks,
                           TRowFormat& format) {
  TRowReader reader = nullptr;
  for (const auto& choice : kReaders)
    if (choice.bitCount == bitCount && choice.bitFields == bitFields) reader = choice.reader;
  // 16-bit pixels use the masks even without bitFields, so the caller must always supply them for
  // that depth.
  if (bitCount == 16 || bitFields) {
    for (int i = 0; i < 3; ++i) format.Channels[std::size_t(i)] = MakeChannel(masks[std::size_t(i)]);
  }
  if (bitCount == 16) {
    // One entry for each two-byte value, so ReadFields16 needs no bounds check.
    format.Lut16.resize(65536);
    for (std::uint32_t v = 0; v < 65536; ++v)
      format.Lut16[v] = format.Channels[2].Value(v) | (std::uint32_t(format.Channels[1].Value(v)) << 8) |
                        (std::uint32_t(format.Channels[0].Value(v)) << 16);
  }
  // The usual 8-8-8 masks are the plain 32-bit layout.
  if (bitCount == 32 && bitFields && masks[0] == 0x00FF0000 && masks[1] == 0x0000FF00 && masks[2] == 0x000000FF)
    reader = ReadBgrx32;
  return reader;
}
