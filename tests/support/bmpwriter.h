// Test helper: writes a Windows bitmap file of any layout from a picture, so
// tests can build exactly the file they need (bit count, compression with
// run-length coding, header size, row order, masks, palette, a gap before the
// pixels, resolution fields, a cut-off end) and patch single fields after.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

// Layouts are meant to be written with designated initializers naming only
// what differs ({.BitCount = 8}); GCC 12 warns about every member left out.
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"

namespace testenv {

// An RGB picture, top line first, 3 bytes (red, green, blue) per pixel.
struct RgbPicture {
  int Width = 0;
  int Height = 0;
  std::vector<std::uint8_t> Rgb;

  RgbPicture() = default;
  RgbPicture(int width, int height) : Width(width), Height(height), Rgb(std::size_t(width) * height * 3, 0) {}
  std::uint8_t* At(int x, int y) { return &Rgb[(std::size_t(y) * Width + x) * 3]; }
  const std::uint8_t* At(int x, int y) const { return &Rgb[(std::size_t(y) * Width + x) * 3]; }
  void Set(int x, int y, std::uint32_t rgb) {
    std::uint8_t* p = At(x, y);
    p[0] = std::uint8_t(rgb >> 16);
    p[1] = std::uint8_t(rgb >> 8);
    p[2] = std::uint8_t(rgb);
  }
  std::uint32_t Get(int x, int y) const {
    const std::uint8_t* p = At(x, y);
    return (std::uint32_t(p[0]) << 16) | (std::uint32_t(p[1]) << 8) | p[2];
  }
};

// A picture with smooth gradients and detail in every channel (many colours).
RgbPicture GradientPicture(int width, int height);
// A picture of at most `colours` distinct colours (<= 256), in blocks and
// stripes, so it can be stored indexed and run-length coded.
RgbPicture PalettePicture(int width, int height, int colours = 16);

// How the file is laid out. The defaults give a plain 40-byte-header 24-bit
// bottom-up file without resolution fields.
struct BmpLayout {
  std::uint32_t HeaderSize = 40;  // 12, 40..124 (64: OS/2 2.x); any value is written as given
  std::uint16_t BitCount = 24;    // 1, 4, 8, 16, 24, 32
  std::uint32_t Compression = 0;  // 0 none, 1 RLE8, 2 RLE4, 3 bit fields
  bool TopDown = false;           // negative height (ignored for the 12-byte header)
  std::uint16_t Planes = 1;

  // Bit-field masks. Zero means the usual ones for the bit count: 5-5-5 for
  // 16 bits, 8-8-8 for 32 bits. Written after a header of 40 to 51 bytes
  // when the compression is 3, inside the header for 52 bytes and more.
  std::uint32_t RedMask = 0, GreenMask = 0, BlueMask = 0, AlphaMask = 0;

  // The colour table, 0x00RRGGBB per entry. Empty for an indexed layout means
  // "build it from the picture's colours" (in order of first appearance).
  // For 16/24/32 bits a non-empty table is written and plays no part.
  std::vector<std::uint32_t> Palette;
  // Pad the built table with black to 2^bits entries.
  bool FullPalette = false;
  // biClrUsed; -1 writes the table's entry count (0 when the table is full
  // size and FullPalette is set).
  std::int64_t ColorsUsed = -1;

  std::int32_t XPelsPerMeter = 0, YPelsPerMeter = 0;

  // Bytes between the colour table and the pixels; bfOffBits points past
  // them unless OffBits overrides it.
  std::uint32_t Gap = 0;
  std::uint8_t GapFill = 0;
  std::int64_t OffBits = -1;  // -1: the real offset of the pixels
  // biSizeImage; -1 writes the real pixel byte count.
  std::int64_t SizeImage = -1;

  // When not empty, written as the pixel data instead of encoding the picture
  // (for hand-made run-length streams and hostile data).
  std::vector<std::uint8_t> RawPixels;
  // Cut the file to this many bytes (-1: whole).
  std::int64_t TruncateTo = -1;
};

// Offsets of fields in the file, for patching.
inline constexpr std::size_t kBfOffBits = 10;
inline constexpr std::size_t kBiSize = 14;
inline constexpr std::size_t kBiWidth = 18;     // 32-bit (16-bit in the 12-byte header)
inline constexpr std::size_t kBiHeight = 22;    // 32-bit (20, 16-bit, in the 12-byte header)
inline constexpr std::size_t kBiPlanes = 26;    // (22 in the 12-byte header)
inline constexpr std::size_t kBiBitCount = 28;  // (24 in the 12-byte header)
inline constexpr std::size_t kBiCompression = 30;
inline constexpr std::size_t kBiSizeImage = 34;
inline constexpr std::size_t kBiClrUsed = 46;

std::vector<std::uint8_t> MakeBmp(const RgbPicture& picture, const BmpLayout& layout = {});
void WriteBmp(const std::filesystem::path& path, const RgbPicture& picture, const BmpLayout& layout = {});

// A plain bitmap of GradientPicture(width, height), for tests that want any
// bitmap at all; returns the path. Another size gives another picture, so
// two files of a test can be told apart by their JPEG files.
std::string WriteGradientBmp(const std::filesystem::path& path, int width = 24, int height = 16);
// A run-length coded bitmap of width x height in one colour: a small file
// whose picture takes a while to encode.
std::vector<std::uint8_t> LargeRunLengthBitmap(int width, int height, std::uint32_t colour);

void PutLE16(std::vector<std::uint8_t>& bytes, std::size_t offset, std::uint16_t value);
void PutLE32(std::vector<std::uint8_t>& bytes, std::size_t offset, std::uint32_t value);

// Run-length coders for one picture of indexes (rows in stored order), as a
// bitmap writer would code them: runs, absolute runs, end of line, end of bitmap.
std::vector<std::uint8_t> EncodeRle8(const std::vector<std::vector<std::uint8_t>>& rows);
std::vector<std::uint8_t> EncodeRle4(const std::vector<std::vector<std::uint8_t>>& rows);

}  // namespace testenv
