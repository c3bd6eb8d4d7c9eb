// The pixel layouts that load, and their row readers. A layout (bit count and
// compression) is looked up once, in one table that says how its pixels are
// decoded and which routine turns a row of it into blue, green, red bytes;
// the header check, the loader and the encoder's picture all use that one
// look-up, so no per-pixel switch on the bit count and no second list.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <vector>

enum TBmpCompression : std::uint32_t { bcNone = 0, bcRle8 = 1, bcRle4 = 2, bcBitFields = 3 };

// One channel of a bit-field layout: the bits its mask selects, widened to
// 8 bits by scaling the field's range onto 0..255.
struct TChannel {
  std::uint32_t Mask = 0;
  int Shift = 0;
  std::uint32_t Max = 0;            // Mask >> Shift
  std::vector<std::uint8_t> Widen;  // every field value's byte, for Max <= kWidenMax
  static constexpr std::uint32_t kWidenMax = 0xFFFF;
  std::uint8_t Value(std::uint32_t pixel) const;
};

// How the encoder can take a layout's stored rows (or decoded indexes) as
// they are, with no 24-bit line between: 32-bit pixels whose channels are
// whole bytes in an order the library reads itself, or rows whose pixels
// are numbers of colours (indexes, 16-bit pixels) made into the encoder's
// samples through tables of those colours' samples.
enum TSampleKind {
  skNone,      // 24-bit lines only
  skBgrx,      // 32 bits: blue, green, red, unused byte
  skXbgr,      // unused byte, blue, green, red
  skRgbx,      // red, green, blue, unused
  skXrgb,      // unused, red, green, blue
  skIndexes8,  // a byte a pixel
  skIndexes4,  // two pixels a byte, the high nibble first
  skIndexes1,  // eight pixels a byte, the high bit first
  skPixels16,  // 16-bit pixels, by their value
  skFields32,  // 32-bit bit fields of other masks: made lines of blue, green, red, unused (StoredReader)
};

struct TRowFormat {
  // Colour table as blue | green << 8 | red << 16; every index is valid
  // (entries beyond the file's table are black).
  std::array<std::uint32_t, 256> Palette{};
  std::array<TChannel, 3> Channels;  // red, green, blue
  // 16-bit pixel -> blue | green << 8 | red << 16.
  std::vector<std::uint32_t> Lut16;
  // A byte of 1-bit indexes -> its 8 pixels (24 bytes), of 4-bit indexes ->
  // its 2 pixels (6 bytes, in 8): made from the colour table, so that a byte
  // of the file costs one look-up.
  std::vector<std::array<std::uint8_t, 24>> Bytes1;
  std::vector<std::uint64_t> Bytes4;
  TSampleKind Samples = skNone;
  // Where the lines the encoder takes as stored are made from the stored
  // rows (width * 4 bytes each, for skFields32); else null.
  void (*StoredReader)(const std::uint8_t* row, std::uint8_t* line, std::uint32_t width,
                       const TRowFormat& format) = nullptr;
};

// The colours the sample tables of a table kind are made from, by colour
// number (blue | green << 8 | red << 16): the colour table's entries, or
// every 16-bit pixel's colour. Empty for the other kinds.
std::span<const std::uint32_t> SampleColours(const TRowFormat& format);

// The encoder's samples of each colour, and what a row's bytes look up.
struct TSampleTables {
  std::vector<std::uint32_t> Packed;                 // y | cb << 8 | cr << 16 by colour number
  std::vector<std::array<std::uint16_t, 3>> Pairs;   // 4 bits: a byte's two pixels, in each plane
  std::vector<std::array<std::uint64_t, 3>> Octets;  // 1 bit: a byte's eight pixels
};
// Makes the tables of the format's table kind from the samples (Y, Cb, Cr)
// the encoder makes of SampleColours(format), in that order.
void MakeSampleTables(const TRowFormat& format, const std::uint8_t* const* samples, TSampleTables& tables);

// Writes the Y, Cb and Cr samples of `width` pixels of a stored row to
// planes[0..2], `width` bytes each; reads only the row's pixel bytes.
using TSampleReader = void (*)(const std::uint8_t* row, std::uint8_t* const* planes, std::uint32_t width,
                               const TSampleTables& tables);
// The reader of a table kind.
TSampleReader SampleReaderOf(TSampleKind kind);

// Writes width * 3 bytes to `bgr`. Readers may store one byte past the end
// of the line (they write whole 32-bit words); the destination has room.
using TRowReader = void (*)(const std::uint8_t* row, std::uint8_t* bgr, std::uint32_t width, const TRowFormat& format);

// How the pixels of a layout reach the encoder.
enum TPixelDecoding {
  pdStoredRows,  // rows read from the file as they are stored, as the encoder asks for them
  pdRle8,        // run-length codes decoded into one 8-bit index per pixel, a band of rows at a time
  pdRle4,
};

struct TPixelLayout {
  std::uint16_t BitCount;
  std::uint32_t Compression;
  TPixelDecoding Decoding;
  // Reads a stored row (decoded rows for run-length data); null for 24-bit
  // rows, which go to the encoder as they are.
  TRowReader Reader;
  bool BitFields() const { return Compression == bcBitFields; }
  bool RunLength() const { return Decoding != pdStoredRows; }
};

// The layout of a pair of bit count and compression; null when the pair
// does not load.
const TPixelLayout* FindPixelLayout(std::uint16_t bitCount, std::uint32_t compression);

// Prepares `format` for the layout's reader from the masks (red, green,
// blue; the 5-5-5 ones for plain 16 bits) and returns the reader to use: the
// layout's, or a faster one where the masks make the layout a plain one.
// The colour table is filled in by the caller first. Also says how the
// encoder may take the stored rows (format.Samples).
TRowReader PrepareRowFormat(const TPixelLayout& layout, const std::array<std::uint32_t, 3>& masks, TRowFormat& format);
