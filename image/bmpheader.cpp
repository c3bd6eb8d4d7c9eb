// Bitmap file headers. The information header is dispatched on its size:
//   12        OS/2 1.x core header: 16-bit unsigned width and height, always
//             bottom-up and uncompressed, 3-byte colour-table entries;
//   40        BITMAPINFOHEADER; bit-field masks follow it as 12 bytes;
//   52, 56    the same with the masks (and alpha mask) inside the header;
//   64        OS/2 2.x: the first 40 bytes as above, the rest not used; its
//             compression 3 means Huffman 1D there, not bit fields;
//   108, 124  BITMAPV4HEADER, BITMAPV5HEADER: masks inside, colour-space
//             fields not used.
// Any other size is refused, as is every pair of bit count and compression
// that the layout table (rowreaders.h) does not hold.
#include "image/bmpheader.h"

#include <algorithm>
#include <cstdint>

#include "image/boundedreader.h"
#include "image/imageerrors.h"

namespace {

[[noreturn]] void Invalid() { throw EInvalidGraphic(Messages::SInvalidBitmap); }

struct TFields {
  std::int64_t width = 0;
  std::int64_t height = 0;
  bool topDown = false;
  std::uint16_t planes = 0;
  std::uint16_t bitCount = 0;
  std::uint32_t compression = bcNone;
  std::uint32_t sizeImage = 0;
  std::uint32_t clrUsed = 0;
  bool masksInHeader = false;
  std::array<std::uint32_t, 3> masks{};
  bool os2Table = false;    // 3-byte entries, always a full-size table
  bool os2Huffman = false;  // OS/2 2.x compression 3: Huffman 1D, which does not load
};

void ReadCoreHeader(TBoundedReader& in, TFields& f) {
  f.width = in.U16();
  f.height = in.U16();
  f.planes = in.U16();
  f.bitCount = in.U16();
  if (f.planes != 1) Invalid();
  f.os2Table = true;
}

// The 40 bytes every Windows header begins with (the size already read).
void ReadInfoFields(TBoundedReader& in, TFields& f) {
  f.width = in.I32();
  std::int32_t height = in.I32();
  f.topDown = height < 0;
  f.height = height < 0 ? -std::int64_t(height) : std::int64_t(height);
  f.planes = in.U16();
  f.bitCount = in.U16();
  if (f.planes != 1) Invalid();  // before anything that follows can be found missing
  f.compression = in.U32();
  f.sizeImage = in.U32();
  in.Skip(8);  // resolution: not carried into the JPEG file
  f.clrUsed = in.U32();
  in.Skip(4);  // colours important
}

// The 40-byte header: bit-field masks follow it, outside the header.
void ReadInfoHeader(TBoundedReader& in, TFields& f) {
  ReadInfoFields(in, f);
  if ((f.bitCount == 16 || f.bitCount == 32) && f.compression == bcBitFields) {
    for (auto& mask : f.masks) mask = in.U32();
  }
}

void ReadOs2v2Header(TBoundedReader& in, TFields& f) {
  ReadInfoFields(in, f);
  in.Skip(24);
  // Refused with the other pairs that do not load, once the table is read.
  f.os2Huffman = f.compression == bcBitFields;
}

// 52, 56, 108, 124: the masks follow the first 40 bytes inside the header.
template <std::uint32_t Size>
void ReadMaskedHeader(TBoundedReader& in, TFields& f) {
  ReadInfoFields(in, f);
  for (auto& mask : f.masks) mask = in.U32();
  f.masksInHeader = true;
  in.Skip(Size - 52);  // 4 (size) + 36 (fields) + 12 (masks) read so far
}

struct THeaderKind {
  std::uint32_t size;
  void (*read)(TBoundedReader&, TFields&);
};

constexpr THeaderKind kHeaderKinds[] = {
    {12, ReadCoreHeader},  {40, ReadInfoHeader},         {52, ReadMaskedHeader<52>},   {56, ReadMaskedHeader<56>},
    {64, ReadOs2v2Header}, {108, ReadMaskedHeader<108>}, {124, ReadMaskedHeader<124>},
};

}  // namespace

TBmpHeader ReadBmpHeader(const std::uint8_t* prefix, std::size_t prefixSize, std::uint64_t fileSize) {
  TBoundedReader in(prefix, prefixSize);
  in.Need(14);
  if (prefix[0] != 'B' || prefix[1] != 'M') Invalid();
  in.Skip(10);
  const std::uint32_t bfOffBits = in.U32();

  TBmpHeader h;
  h.biSize = in.U32();
  const THeaderKind* kind = std::find_if(std::begin(kHeaderKinds), std::end(kHeaderKinds),
                                         [&](const THeaderKind& k) { return k.size == h.biSize; });
  if (kind == std::end(kHeaderKinds)) Invalid();
  in.Need(h.biSize - 4);  // the file ends inside the header: a read error
  TFields f;
  kind->read(in, f);

  // The colour table: colours used; when that is 0, the full size for 1, 4
  // and 8 bits and none for any other bit count (whose pair with the
  // compression is refused below, once the table has been read).
  std::uint64_t count = f.os2Table ? 0 : f.clrUsed;
  if (count == 0 && (f.bitCount == 1 || f.bitCount == 4 || f.bitCount == 8)) count = std::uint64_t(1) << f.bitCount;
  if (count > 256) Invalid();
  const std::uint64_t entrySize = f.os2Table ? 3 : 4;
  in.Need(static_cast<std::size_t>(count * entrySize));
  for (std::uint64_t i = 0; i < count; ++i) {
    const std::uint8_t* e = in.Here();
    h.Palette[i] = std::uint32_t(e[0]) | (std::uint32_t(e[1]) << 8) | (std::uint32_t(e[2]) << 16);
    in.Skip(static_cast<std::size_t>(entrySize));
  }
  h.PaletteCount = static_cast<std::uint32_t>(count);
  // The pixels follow the whole table, unless bfOffBits points at or past
  // its end and inside the file: writers leave gaps after the table. An
  // offset into the headers or the table is a writer's mistake and is not
  // followed (it would cut the table short).
  const std::uint64_t tableEnd = in.Position();
  h.PixelOffset = bfOffBits >= tableEnd && bfOffBits < fileSize ? bfOffBits : tableEnd;

  // What the pixels are.
  h.Layout = f.os2Huffman ? nullptr : FindPixelLayout(f.bitCount, f.compression);
  if (!h.Layout) Invalid();
  // Width and height 0 describe no picture; a negative width none either.
  if (f.width <= 0 || f.height <= 0 || f.height > INT32_MAX) Invalid();
  // Run-length data are stored bottom-up only.
  if (f.topDown && h.Layout->RunLength()) Invalid();

  h.Width = static_cast<std::uint32_t>(f.width);
  h.Height = static_cast<std::uint32_t>(f.height);
  h.TopDown = f.topDown;
  h.biBitCount = f.bitCount;
  h.biCompression = f.compression;
  h.biSizeImage = f.sizeImage;
  h.Masks = f.masks;
  if (f.compression == bcNone && f.bitCount == 16) h.Masks = {0x7C00, 0x03E0, 0x001F};

  // Sizes in 64 bits: width < 2^31 and bit count <= 32, so the stride fits;
  // the store size is checked for overflow.
  h.Stride = ((std::uint64_t(h.Width) * h.biBitCount + 31) & ~std::uint64_t(31)) / 8;
  std::uint64_t storeBytes = 0;
  const bool overflow = __builtin_mul_overflow(h.Stride, std::uint64_t(h.Height), &storeBytes);
  // Pixel bytes to read: what the file has left, no more than the header's
  // image size (or rows x height when that is 0), and for uncompressed data
  // no more than the store holds. Run-length data can be longer than the
  // uncompressed rows would be.
  const bool runLength = h.Layout->RunLength();
  std::uint64_t bytes = fileSize - h.PixelOffset;
  if (h.biSizeImage != 0) bytes = std::min<std::uint64_t>(bytes, h.biSizeImage);
  else if (!overflow) bytes = std::min(bytes, storeBytes);
  if (!runLength && !overflow) bytes = std::min(bytes, storeBytes);
  h.PixelBytes = bytes;
  return h;
}
