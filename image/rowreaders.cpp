// The row readers of every stored layout (see rowreaders.h).
#include "image/rowreaders.h"

#include <bit>
#include <cstring>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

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

#if defined(__SSE2__)
// Bit fields whose channels are at most this wide are scaled in single
// floats, four pixels at a time: (v * 255 + max / 2) / max is
// (v * 255 + max / 2) * (1 / max) plus half of 1 / max, truncated, where the
// float's error is far below half of 1 / max. Each layout is checked over
// every field value before it is read so (NarrowFieldsExact).
constexpr std::uint32_t kNarrowMax = 4095;

// As 24-bit lines, or (kBgrx) as 32-bit lines of blue, green, red and an
// unused byte, which the encoder's library reads as they are.
template <bool kBgrx>
void NarrowFields32(const std::uint8_t* row, std::uint8_t* out, std::uint32_t width, const TRowFormat& f) {
  __m128i shifts[3], maxima[3], halves[3];
  __m128 inverses[3], margins[3];
  for (std::size_t i = 0; i < 3; ++i) {
    const TChannel& c = f.Channels[i];
    shifts[i] = _mm_cvtsi32_si128(c.Shift);
    maxima[i] = _mm_set1_epi32(static_cast<int>(c.Max));
    halves[i] = _mm_set1_epi32(static_cast<int>(c.Max / 2));
    // A channel without bits is 0: 0 times 0.
    const float inverse = c.Max > 0 ? 1.0f / static_cast<float>(c.Max) : 0.0f;
    inverses[i] = _mm_set1_ps(inverse);
    margins[i] = _mm_set1_ps(inverse / 2);
  }
  auto channel = [&](__m128i pixels, std::size_t i) {
    const __m128i v = _mm_and_si128(_mm_srl_epi32(pixels, shifts[i]), maxima[i]);
    const __m128i scaled = _mm_add_epi32(_mm_sub_epi32(_mm_slli_epi32(v, 8), v), halves[i]);
    return _mm_cvttps_epi32(_mm_add_ps(_mm_mul_ps(_mm_cvtepi32_ps(scaled), inverses[i]), margins[i]));
  };
  auto colours = [&](std::uint32_t x) {
    const __m128i pixels = _mm_loadu_si128(reinterpret_cast<const __m128i*>(row + std::size_t(x) * 4));
    return _mm_or_si128(channel(pixels, 2),
                        _mm_or_si128(_mm_slli_epi32(channel(pixels, 1), 8), _mm_slli_epi32(channel(pixels, 0), 16)));
  };
  std::uint32_t x = 0;
  if constexpr (kBgrx) {
    for (; x + 4 <= width; x += 4) _mm_storeu_si128(reinterpret_cast<__m128i*>(out + std::size_t(x) * 4), colours(x));
    // The last pixels one by one, as the 24-bit line has them.
    std::uint8_t bgr[3 * 3 + 1];
    ReadFields32(row + std::size_t(x) * 4, bgr, width - x, f);
    for (std::uint32_t i = 0; x + i < width; ++i) {
      std::memcpy(out + std::size_t(x + i) * 4, bgr + 3 * i, 3);
      out[std::size_t(x + i) * 4 + 3] = 0;
    }
  } else {
    const __m128i lanes[4] = {_mm_set_epi32(0, 0, 0, 0x00FFFFFF), _mm_set_epi32(0, 0, 0x00FFFFFF, 0),
                              _mm_set_epi32(0, 0x00FFFFFF, 0, 0), _mm_set_epi32(0x00FFFFFF, 0, 0, 0)};
    // Four pixels' 12 bytes are one 16-byte store, whose last 4 bytes the
    // next four overwrite: the last four or fewer go by the table.
    for (; x + 4 < width; x += 4) {
      const __m128i c = colours(x);
      const __m128i packed = _mm_or_si128(
          _mm_or_si128(_mm_and_si128(c, lanes[0]), _mm_srli_si128(_mm_and_si128(c, lanes[1]), 1)),
          _mm_or_si128(_mm_srli_si128(_mm_and_si128(c, lanes[2]), 2), _mm_srli_si128(_mm_and_si128(c, lanes[3]), 3)));
      _mm_storeu_si128(reinterpret_cast<__m128i*>(out + std::size_t(x) * 3), packed);
    }
    ReadFields32(row + std::size_t(x) * 4, out + std::size_t(x) * 3, width - x, f);
  }
}

void ReadNarrowFields32(const std::uint8_t* row, std::uint8_t* bgr, std::uint32_t width, const TRowFormat& f) {
  NarrowFields32<false>(row, bgr, width, f);
}

void ReadNarrowFieldsBgrx32(const std::uint8_t* row, std::uint8_t* bgrx, std::uint32_t width, const TRowFormat& f) {
  NarrowFields32<true>(row, bgrx, width, f);
}

// Whether both forms of NarrowFields32 give the tables' bytes for every
// field value of these channels.
bool NarrowFieldsExact(const TRowFormat& f) {
  std::uint32_t most = 0;
  for (const TChannel& c : f.Channels) {
    if (c.Max > kNarrowMax) return false;
    most = std::max(most, c.Max);
  }
  // Pixels of every field value (all channels at once, each capped at its
  // maximum), in whole groups of four and three more.
  const std::uint32_t width = (most + 4) / 4 * 4 + 3;
  std::vector<std::uint8_t> row(std::size_t(width) * 4), bgr(std::size_t(width) * 3 + 16), bgrx(std::size_t(width) * 4);
  for (std::uint32_t x = 0; x < width; ++x) {
    std::uint32_t pixel = 0;
    for (const TChannel& c : f.Channels) pixel |= (std::min(x, c.Max) << c.Shift) & c.Mask;
    std::memcpy(&row[std::size_t(x) * 4], &pixel, 4);
  }
  ReadNarrowFields32(row.data(), bgr.data(), width, f);
  ReadNarrowFieldsBgrx32(row.data(), bgrx.data(), width, f);
  for (std::uint32_t x = 0; x < width; ++x) {
    std::uint32_t pixel;
    std::memcpy(&pixel, &row[std::size_t(x) * 4], 4);
    for (std::size_t i = 0; i < 3; ++i) {
      const TChannel& c = f.Channels[i];
      const std::uint8_t expected = c.Widen[(pixel >> c.Shift) & c.Max];
      if (bgr[std::size_t(x) * 3 + 2 - i] != expected || bgrx[std::size_t(x) * 4 + 2 - i] != expected) return false;
    }
  }
  return true;
}
#endif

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

// The sample readers. Each pixel's three samples are one look-up; whole
// bytes of 4-bit and 1-bit indexes are one look-up a plane.

// Four pixels a turn of the loop: the loop's own steps cost as much as a
// pixel's look-up.
template <typename TColourAt>
inline void SamplePacked(std::uint8_t* const* planes, std::uint32_t width, const std::uint32_t* packed,
                         TColourAt colourAt) {
  std::uint8_t* __restrict y = planes[0];
  std::uint8_t* __restrict cb = planes[1];
  std::uint8_t* __restrict cr = planes[2];
  auto one = [&](std::uint32_t x) {
    const std::uint32_t s = packed[colourAt(x)];
    y[x] = static_cast<std::uint8_t>(s);
    cb[x] = static_cast<std::uint8_t>(s >> 8);
    cr[x] = static_cast<std::uint8_t>(s >> 16);
  };
  std::uint32_t x = 0;
  for (; x + 4 <= width; x += 4) {
    one(x);
    one(x + 1);
    one(x + 2);
    one(x + 3);
  }
  for (; x < width; ++x) one(x);
}

void SampleIndexes8(const std::uint8_t* row, std::uint8_t* const* planes, std::uint32_t width, const TSampleTables& t) {
  SamplePacked(planes, width, t.Packed.data(), [row](std::uint32_t x) { return row[x]; });
}

void SamplePixels16(const std::uint8_t* row, std::uint8_t* const* planes, std::uint32_t width, const TSampleTables& t) {
  SamplePacked(planes, width, t.Packed.data(), [row](std::uint32_t x) {
    std::uint16_t pixel;
    std::memcpy(&pixel, row + std::size_t(x) * 2, 2);
    return pixel;
  });
}

// The last pixel of an odd width alone, from its nibble.
void SampleIndexes4(const std::uint8_t* row, std::uint8_t* const* planes, std::uint32_t width, const TSampleTables& t) {
  const std::uint32_t whole = width / 2;
  for (std::uint32_t i = 0; i < whole; ++i) {
    const std::array<std::uint16_t, 3>& pair = t.Pairs[row[i]];
    for (int p = 0; p < 3; ++p) std::memcpy(planes[p] + std::size_t(i) * 2, &pair[std::size_t(p)], 2);
  }
  if (width & 1) {
    const std::uint32_t s = t.Packed[row[whole] >> 4];
    for (int p = 0; p < 3; ++p) planes[p][width - 1] = static_cast<std::uint8_t>(s >> (8 * p));
  }
}

void SampleIndexes1(const std::uint8_t* row, std::uint8_t* const* planes, std::uint32_t width, const TSampleTables& t) {
  const std::uint32_t whole = width / 8;
  for (std::uint32_t i = 0; i < whole; ++i) {
    const std::array<std::uint64_t, 3>& octet = t.Octets[row[i]];
    for (int p = 0; p < 3; ++p) std::memcpy(planes[p] + std::size_t(i) * 8, &octet[std::size_t(p)], 8);
  }
  for (std::uint32_t x = whole * 8; x < width; ++x) {
    const std::uint32_t s = t.Packed[(row[x >> 3] >> (7 - (x & 7))) & 1];
    for (int p = 0; p < 3; ++p) planes[p][x] = static_cast<std::uint8_t>(s >> (8 * p));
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

std::span<const std::uint32_t> SampleColours(const TRowFormat& format) {
  switch (format.Samples) {
    case skIndexes8:
      return format.Palette;
    case skIndexes4:
      return std::span(format.Palette).first(16);
    case skIndexes1:
      return std::span(format.Palette).first(2);
    case skPixels16:
      return format.Lut16;
    default:
      return {};
  }
}

void MakeSampleTables(const TRowFormat& format, const std::uint8_t* const* samples, TSampleTables& tables) {
  const TSampleKind kind = format.Samples;
  const std::uint8_t *y = samples[0], *cb = samples[1], *cr = samples[2];
  const std::size_t count = SampleColours(format).size();
  tables.Packed.resize(count);
  for (std::size_t i = 0; i < count; ++i)
    tables.Packed[i] = y[i] | (std::uint32_t(cb[i]) << 8) | (std::uint32_t(cr[i]) << 16);
  if (kind == skIndexes4) {
    tables.Pairs.resize(256);
    for (std::uint32_t v = 0; v < 256; ++v)
      for (std::size_t p = 0; p < 3; ++p)
        tables.Pairs[v][p] = static_cast<std::uint16_t>(samples[p][v >> 4] | (samples[p][v & 0x0F] << 8));
  }
  if (kind == skIndexes1) {
    tables.Octets.resize(256);
    for (std::uint32_t v = 0; v < 256; ++v)
      for (std::size_t p = 0; p < 3; ++p) {
        std::uint64_t word = 0;
        for (int bit = 0; bit < 8; ++bit) word |= std::uint64_t(samples[p][(v >> (7 - bit)) & 1]) << (8 * bit);
        tables.Octets[v][p] = word;
      }
  }
}

TSampleReader SampleReaderOf(TSampleKind kind) {
  switch (kind) {
    case skIndexes8:
      return SampleIndexes8;
    case skIndexes4:
      return SampleIndexes4;
    case skIndexes1:
      return SampleIndexes1;
    case skPixels16:
      return SamplePixels16;
    default:
      return nullptr;
  }
}

namespace {

// How the encoder may take a layout's stored rows.
TSampleKind SampleKindOf(const TPixelLayout& layout, const std::array<std::uint32_t, 3>& masks) {
  if (layout.RunLength()) return skIndexes8;  // decoded to a byte a pixel
  switch (layout.BitCount) {
    case 1:
      return skIndexes1;
    case 4:
      return skIndexes4;
    case 8:
      return skIndexes8;
    case 16:
      return skPixels16;
    case 32:
      break;
    default:
      return skNone;
  }
  if (!layout.BitFields()) return skBgrx;
  // Channels that are whole bytes, in an order the library reads.
  struct TOrder {
    std::array<std::uint32_t, 3> Masks;
    TSampleKind Kind;
  };
  static constexpr TOrder kOrders[] = {{{0x00FF0000, 0x0000FF00, 0x000000FF}, skBgrx},
                                       {{0xFF000000, 0x00FF0000, 0x0000FF00}, skXbgr},
                                       {{0x000000FF, 0x0000FF00, 0x00FF0000}, skRgbx},
                                       {{0x0000FF00, 0x00FF0000, 0xFF000000}, skXrgb}};
  for (const TOrder& order : kOrders)
    if (order.Masks == masks) return order.Kind;
  return skNone;
}

}  // namespace

TRowReader PrepareRowFormat(const TPixelLayout& layout, const std::array<std::uint32_t, 3>& masks, TRowFormat& format) {
  const std::uint16_t bitCount = layout.BitCount;
  format.Samples = SampleKindOf(layout, masks);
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
#if defined(__SSE2__)
    if (NarrowFieldsExact(format)) {
      // Unless the channels are bytes in an order the library reads itself.
      if (format.Samples == skNone) {
        format.Samples = skFields32;
        format.StoredReader = ReadNarrowFieldsBgrx32;
      }
      return ReadNarrowFields32;
    }
#endif
  }
  return layout.Reader;
}
