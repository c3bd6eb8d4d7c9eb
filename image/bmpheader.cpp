// Bitmap file headers. The information header is dispatched on its size:
//   12        OS/2 1.x core header: 16-bit unsigned width and height, always
//             bottom-up and uncompressed, 3-byte colour-table entries;
//   40..51    BITMAPINFOHEADER, read whole (writers pad it to 44 or 48
//             bytes); bit-field masks follow it as 12 bytes;
//   52..124   the same with the masks (and alpha mask) inside the header:
//             52, 56, BITMAPV4HEADER (108), BITMAPV5HEADER (124) and any
//             size between, read whole, colour-space fields not used;
//   64        except OS/2 2.x: the first 40 bytes as above, the rest not
//             used; its compression 3 means Huffman 1D there, not bit fields.
// Any other size is refused (below 40 but not 12, or more than the 124
// bytes the loader has room for), as is every pair of bit count and
// compression that the layout table (rowreaders.h) does not hold.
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

void ReadCoreHeader(TBoundedReader& in, std::uint32_t, TFields& f) {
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

// 40 to 51 bytes: the masks do not fit inside, so bit-field masks follow
// the header, as they follow the 40-byte one.
void ReadInfoHeader(TBoundedReader& in, std::uint32_t size, TFields& f) {
  ReadInfoFields(in, f);
  in.Skip(size - 40);
  if ((f.bitCount == 16 || f.bitCount == 32) && f.compression == bcBitFields) {
    for (auto& mask : f.masks) mask = in.U32();
  }
}

void ReadOs2v2Header(TBoundedReader& in, std::uint32_t, TFields& f) {
  ReadInfoFields(in, f);
  in.Skip(24);
  // Refused with the other pairs that do not load, once the table is read.
  f.os2Huffman = f.compression == bcBitFields;
}

// 52 to 124 bytes: the masks follow the first 40 bytes inside the header.
void ReadMaskedHeader(TBoundedReader& in, std::uint32_t size, TFields& f) {
  ReadInfoFields(in, f);
  for (auto& mask : f.masks) mask = in.U32();
  f.masksInHeader = true;
  in.Skip(size - 52);  // 4 (size) + 36 (fields) + 12 (masks) read so far
}

// The sizes from `least` to `most` are read by `read`; the first kind that
// holds a size decides it.
struct THeaderKind {
  std::uint32_t least, most;
  void (*read)(TBoundedReader&, std::uint32_t size, TFields&);
};

constexpr THeaderKind kHeaderKinds[] = {
    {12, 12, ReadCoreHeader},
    {64, 64, ReadOs2v2Header},
    {40, 51, ReadInfoHeader},
    {52, 124, ReadMaskedHeader},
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
  const THeaderKind* kind = std::find_if(std::begin(kHeaderKinds), std::end(kHeaderKinds), [&](const THeaderKind& k) {
    return h.biSize >= k.least && h.biSize <= k.most;
  });
  if (kind == std::end(kHeaderKinds)) Invalid();
  in.Need(h.biSize - 4);  // the file ends inside the header: a read error
  TFields f;
  kind->read(in, h.biSize, f);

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
