// The bitmap loader: hostile and broken headers (class and message of each
// refusal), and what the pixels become for short data, offsets, run-length
// codes and indexes outside the table.
#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <functional>
#include <random>
#include <typeinfo>

#include "image/bgrpicture.h"
#include "image/bitmap.h"
#include "image/imageerrors.h"
#include "tests/support/bmpwriter.h"
#include "tests/support/loadedpixels.h"
#include "tests/support/testenv.h"

using namespace testenv;

namespace {

RgbPicture Load(const std::vector<std::uint8_t>& bytes) {
  TempDir dir;
  WriteBytes(dir / "in.bmp", bytes);
  TBitmap bitmap;
  bitmap.LoadFromFile(dir / "in.bmp");
  return PixelsOf(bitmap);
}

enum Error { kRead, kInvalid };

struct HostileCase {
  const char* name;
  std::function<std::vector<std::uint8_t>()> file;
  Error error;
};

std::vector<std::uint8_t> Plain(const BmpLayout& layout = {}) { return MakeBmp(GradientPicture(5, 3), layout); }

std::vector<std::uint8_t> Patched32(std::size_t offset, std::uint32_t value, const BmpLayout& layout = {}) {
  auto bytes = Plain(layout);
  PutLE32(bytes, offset, value);
  return bytes;
}

std::vector<std::uint8_t> Patched16(std::size_t offset, std::uint16_t value, const BmpLayout& layout = {}) {
  auto bytes = Plain(layout);
  PutLE16(bytes, offset, value);
  return bytes;
}

const HostileCase kHostile[] = {
    {"10 bytes", [] { return std::vector<std::uint8_t>{'B', 'M', 0, 0, 0, 0, 0, 0, 0, 0}; }, kRead},
    {"signature not BM", [] { return Patched16(0, 0x4142); }, kInvalid},
    {"ends inside the header size",
     [] {
       auto b = Plain();
       b.resize(16);
       return b;
     },
     kRead},
    {"ends inside the info header",
     [] {
       auto b = Plain();
       b.resize(40);
       return b;
     },
     kRead},
    {"ends inside the OS/2 header",
     [] {
       auto b = Plain({.HeaderSize = 12});
       b.resize(24);
       return b;
     },
     kRead},
    {"ends inside the V5 header",
     [] {
       auto b = Plain({.HeaderSize = 124});
       b.resize(100);
       return b;
     },
     kRead},
    {"ends inside the masks", [] { return Plain({.BitCount = 16, .Compression = 3, .TruncateTo = 60}); }, kRead},
    {"ends inside the colour table", [] { return Plain({.BitCount = 8, .FullPalette = true, .TruncateTo = 300}); },
     kRead},
    {"planes 2", [] { return Patched16(kBiPlanes, 2); }, kInvalid},
    {"planes 0 in the OS/2 header", [] { return Patched16(22, 0, {.HeaderSize = 12}); }, kInvalid},
    {"header size 20", [] { return Patched32(kBiSize, 20); }, kInvalid},
    {"header size 0", [] { return Patched32(kBiSize, 0); }, kInvalid},
    {"header size 39", [] { return Patched32(kBiSize, 39); }, kInvalid},
    {"header size 125", [] { return Patched32(kBiSize, 125, {.HeaderSize = 124}); }, kInvalid},
    {"ends inside a 100-byte header",
     [] {
       auto b = Plain({.HeaderSize = 100});
       b.resize(14 + 99);
       return b;
     },
     kRead},
    {"header size 200", [] { return Patched32(kBiSize, 200); }, kInvalid},
    {"header size 0xFFFFFFFF", [] { return Patched32(kBiSize, 0xFFFFFFFF); }, kInvalid},
    {"colour table of 257 entries", [] { return Patched32(kBiClrUsed, 257, {.BitCount = 8}); }, kInvalid},
    {"colour table of 2^32-1 entries", [] { return Patched32(kBiClrUsed, 0xFFFFFFFF); }, kInvalid},
    {"bit count 2", [] { return Patched16(kBiBitCount, 2, {.BitCount = 8}); }, kInvalid},
    // Colours used 0 means a table only for 1, 4 and 8 bits: none here, so
    // nothing is missing from these short files and the pair is refused.
    {"bit count 2, colours used 0, file shorter than 4 entries",
     [] { return Patched16(kBiBitCount, 2, {.TruncateTo = 60}); }, kInvalid},
    {"bit count 7, colours used 0, file shorter than 128 entries", [] { return Patched16(kBiBitCount, 7); }, kInvalid},
    {"colours used 4 at 24 bits, file ends inside that table",
     [] { return Patched32(kBiClrUsed, 4, {.TruncateTo = 60}); }, kRead},
    {"OS/2 2.x compression 3, file ends inside the colour table",
     [] {
       return Patched32(kBiCompression, 3, {.HeaderSize = 64, .BitCount = 8, .FullPalette = true, .TruncateTo = 200});
     },
     kRead},
    {"bit count 0", [] { return Patched16(kBiBitCount, 0); }, kInvalid},
    {"bit count 64", [] { return Patched16(kBiBitCount, 64); }, kInvalid},
    {"RLE8 at 4 bits", [] { return Patched32(kBiCompression, 1, {.BitCount = 4}); }, kInvalid},
    {"RLE4 at 8 bits", [] { return Patched32(kBiCompression, 2, {.BitCount = 8}); }, kInvalid},
    {"bit fields at 24 bits", [] { return Patched32(kBiCompression, 3); }, kInvalid},
    {"compression 4 (JPEG)", [] { return Patched32(kBiCompression, 4); }, kInvalid},
    {"compression 5 (PNG)", [] { return Patched32(kBiCompression, 5); }, kInvalid},
    {"OS/2 2.x header with compression 3 (Huffman)",
     [] { return Patched32(kBiCompression, 3, {.HeaderSize = 64, .BitCount = 32}); }, kInvalid},
    {"width 0", [] { return Patched32(kBiWidth, 0); }, kInvalid},
    {"height 0", [] { return Patched32(kBiHeight, 0); }, kInvalid},
    {"width 0 in the OS/2 header", [] { return Patched16(18, 0, {.HeaderSize = 12}); }, kInvalid},
    {"negative width", [] { return Patched32(kBiWidth, std::uint32_t(-5)); }, kInvalid},
    {"height -2^31", [] { return Patched32(kBiHeight, 0x80000000u); }, kInvalid},
    {"top-down RLE8", [] { return MakeBmp(PalettePicture(8, 4), {.BitCount = 8, .Compression = 1, .TopDown = true}); },
     kInvalid},
};

TEST(ImageLoader, HostileHeadersAreRefusedWithTheirError) {
  TempDir dir;
  for (const auto& c : kHostile) {
    WriteBytes(dir / "in.bmp", c.file());
    TBitmap bitmap;
    try {
      bitmap.LoadFromFile(dir / "in.bmp");
      ADD_FAILURE() << c.name << ": loaded";
    } catch (const Exception& e) {
      switch (c.error) {
        case kRead:
          EXPECT_EQ(typeid(e), typeid(EReadError)) << c.name;
          EXPECT_EQ(e.Message, Messages::SReadError) << c.name;
          break;
        case kInvalid:
          EXPECT_EQ(typeid(e), typeid(EInvalidGraphic)) << c.name;
          EXPECT_EQ(e.Message, Messages::SInvalidBitmap) << c.name;
          break;
      }
    }
    EXPECT_TRUE(bitmap.Empty()) << c.name;
  }
}

TEST(ImageLoader, OpenFailuresNameThePath) {
  TempDir dir;
  for (const std::string& path : {dir / "missing.bmp", dir.Path().string()}) {
    TBitmap bitmap;
    try {
      bitmap.LoadFromFile(path);
      ADD_FAILURE() << path;
    } catch (const EFOpenError& e) {
      EXPECT_EQ(e.Message, "ﾌｧｲﾙ " + path + " は開けません");
    }
  }
}

TEST(ImageLoader, FailedLoadKeepsTheEarlierPicture) {
  TempDir dir;
  WriteBmp(dir / "good.bmp", GradientPicture(7, 5));
  WriteBytes(dir / "bad.bmp", Patched16(kBiPlanes, 3));
  TBitmap bitmap;
  bitmap.LoadFromFile(dir / "good.bmp");
  EXPECT_THROW(bitmap.LoadFromFile(dir / "bad.bmp"), EInvalidGraphic);
  EXPECT_EQ(bitmap.Width(), 7);
  EXPECT_EQ(bitmap.Height(), 5);
  EXPECT_EQ(PixelsOf(bitmap).Rgb, GradientPicture(7, 5).Rgb);
}

TEST(ImageLoader, EmptyFileIsAnEmptyBitmap) {
  TempDir dir;
  WriteBytes(dir / "empty.bmp", {});
  TBitmap bitmap;
  bitmap.LoadFromFile(dir / "empty.bmp");
  EXPECT_TRUE(bitmap.Empty());
  EXPECT_EQ(bitmap.Width(), 0);
  EXPECT_EQ(bitmap.Height(), 0);
  EXPECT_EQ(bitmap.Pixels(), nullptr);
}

// A bottom-up file cut in half: the missing lines are the top ones and show
// black (24 bits) or colour-table entry 0 (8 bits).
TEST(ImageLoader, ShortPixelDataLeaveTheTopZero) {
  const RgbPicture picture = PalettePicture(16, 8, 4);
  for (const BmpLayout& base : {BmpLayout{}, BmpLayout{.BitCount = 8}}) {
    BmpLayout layout = base;
    auto whole = MakeBmp(picture, layout);
    const std::size_t pixels = whole.size() - (base.BitCount == 8 ? 16 * 8 : 48 * 8);
    layout.TruncateTo = std::int64_t(pixels + (whole.size() - pixels) / 2);
    const RgbPicture loaded = Load(MakeBmp(picture, layout));
    const std::uint32_t missing = base.BitCount == 8 ? picture.Get(0, 0) : 0x000000;  // entry 0: first colour seen
    for (int y = 0; y < 8; ++y)
      for (int x = 0; x < 16; ++x)
        EXPECT_EQ(loaded.Get(x, y), y < 4 ? missing : picture.Get(x, y)) << base.BitCount << " " << x << "," << y;
  }
}

TEST(ImageLoader, PixelDataOffsetIsHonouredAfterTheColourTable) {
  const RgbPicture picture = GradientPicture(6, 4);
  // A gap between table and pixels, bfOffBits pointing past it.
  EXPECT_EQ(Load(MakeBmp(picture, {.Gap = 7, .GapFill = 0xEE})).Rgb, picture.Rgb);
  const RgbPicture few = PalettePicture(8, 4, 4);
  EXPECT_EQ(Load(MakeBmp(few, {.BitCount = 8, .Gap = 5, .GapFill = 0x01})).Rgb, few.Rgb);
}

// bfOffBits inside the header, inside the colour table or at or past the
// end of the file: the pixels follow the whole table, so a gap's bytes are
// read as the first pixels and the picture shifts.
TEST(ImageLoader, OffsetBeforeTheTableEndOrOutsideTheFileMeansPixelsFollowTheTable) {
  const RgbPicture picture = GradientPicture(6, 4);
  const std::int64_t fileSize = std::int64_t(MakeBmp(picture, {.Gap = 3}).size());
  for (std::int64_t offset : {std::int64_t(0), std::int64_t(20), fileSize, std::int64_t(1) << 31}) {
    const RgbPicture loaded = Load(MakeBmp(picture, {.Gap = 3, .GapFill = 0x40, .OffBits = offset}));
    EXPECT_EQ(loaded.Get(0, 3), 0x404040u) << offset;  // bottom-left pixel: the gap's three bytes
    const std::uint8_t* first = picture.At(0, 3);
    EXPECT_EQ(loaded.Get(1, 3), (std::uint32_t(first[0]) << 16) | (std::uint32_t(first[1]) << 8) | first[2]) << offset;
  }
  // A full table of 256 entries with bfOffBits at its start or halfway:
  // the whole table is read, not cut at the offset.
  const RgbPicture few = PalettePicture(8, 4, 4);
  for (std::int64_t offset : {std::int64_t(54), std::int64_t(54 + 4 * 128)})
    EXPECT_EQ(Load(MakeBmp(few, {.BitCount = 8, .FullPalette = true, .OffBits = offset})).Rgb, few.Rgb) << offset;
}

TEST(ImageLoader, IndexesPastTheTableAreBlack) {
  RgbPicture picture(4, 1);
  picture.Set(1, 0, 0xFFFFFF);
  // Two table entries, pixel bytes 0, 1, 2, 255.
  const RgbPicture loaded =
      Load(MakeBmp(picture, {.BitCount = 8, .Palette = {0x102030, 0xFFFFFF}, .RawPixels = {0, 1, 2, 255}}));
  EXPECT_EQ(loaded.Get(0, 0), 0x102030u);
  EXPECT_EQ(loaded.Get(1, 0), 0xFFFFFFu);
  EXPECT_EQ(loaded.Get(2, 0), 0x000000u);
  EXPECT_EQ(loaded.Get(3, 0), 0x000000u);
}

// Hand-made run-length streams: codes that skip (delta, early end of line,
// early end of bitmap), runs past the right edge, literal runs and their
// padding, and data that stop early.
TEST(ImageLoader, RunLengthCodesThatSkipOrOverrun) {
  const std::vector<std::uint32_t> palette = {0x000080, 0xFF0000, 0x00FF00, 0x0000FF};
  struct Case {
    const char* name;
    std::uint16_t bitCount;
    std::vector<std::uint8_t> data;
    std::vector<std::string> rows;  // top line first; '0'..'3' palette index
  };
  const Case cases[] = {
      {"runs and literal", 8, {2, 1, 0, 3, 2, 3, 1, 0, 0, 0, 4, 3, 0, 1}, {"3333", "1123"}},
      {"end of line early", 8, {1, 2, 0, 0, 2, 1, 0, 1}, {"1100", "2000"}},
      {"delta right 2 up 1", 8, {1, 1, 0, 2, 2, 1, 1, 3, 0, 1}, {"0003", "1000"}},
      {"run past the edge", 8, {9, 2, 0, 0, 1, 3, 0, 1}, {"3000", "2222"}},
      {"literal past the edge", 8, {0, 6, 1, 2, 3, 1, 2, 3, 0, 0, 1, 1}, {"1000", "1231"}},
      {"data stop early", 8, {4, 1, 0, 0, 1}, {"0000", "1111"}},
      {"literal cut off", 8, {0, 0, 0, 4, 3, 2}, {"3200", "0000"}},
      {"end of bitmap early", 8, {2, 1, 0, 1, 4, 2}, {"0000", "1100"}},
      {"odd literal, its pad, a run", 8, {0, 3, 1, 2, 3, 0, 1, 2, 0, 0, 4, 1, 0, 1}, {"1111", "1232"}},
      {"delta in the row", 8, {1, 1, 0, 2, 2, 0, 1, 3, 0, 1}, {"0000", "1003"}},
      {"delta up 1 lands past the edge", 8, {1, 1, 0, 2, 9, 1, 2, 3, 0, 0, 1, 2, 0, 1}, {"0000", "1000"}},
      {"rows past the last", 8, {0, 0, 0, 0, 0, 0, 4, 1, 0, 1}, {"0000", "0000"}},
      {"RLE4 alternating run", 4, {4, 0x12, 0, 0, 3, 0x30, 0, 1}, {"3030", "1212"}},
      {"RLE4 literal", 4, {0, 3, 0x12, 0x30, 0, 0, 0, 1}, {"0000", "1230"}},
      {"RLE4 delta", 4, {0, 2, 3, 0, 1, 0x20, 0, 1}, {"0000", "0002"}},
      {"RLE4 odd literal of 3 bytes and its pad",
       4,
       {0, 5, 0x12, 0x31, 0x20, 0, 0, 0, 2, 0x33, 0, 1},
       {"3300", "1231"}},
  };
  for (const auto& c : cases) {
    RgbPicture size(4, 2);
    const RgbPicture loaded = Load(MakeBmp(
        size,
        {.BitCount = c.bitCount, .Compression = c.bitCount == 8 ? 1u : 2u, .Palette = palette, .RawPixels = c.data}));
    for (int y = 0; y < 2; ++y)
      for (int x = 0; x < 4; ++x)
        EXPECT_EQ(loaded.Get(x, y), palette[std::size_t(c.rows[std::size_t(y)][std::size_t(x)] - '0')])
            << c.name << " at " << x << "," << y;
  }
}

// The whole-picture decoder the program used before it decoded a band of
// rows at a time: every row in one pass, straight down the codes. The
// streamed rows must match it for any codes.
std::vector<std::uint8_t> DecodeWhole(const std::vector<std::uint8_t>& data, bool rle4, std::uint32_t width,
                                      std::uint32_t height) {
  std::vector<std::uint8_t> out(std::size_t(width) * height, 0);
  std::size_t pos = 0;
  std::uint64_t x = 0, y = 0;
  auto put = [&](std::uint8_t index) {
    if (x < width) out[y * width + x] = index;
    ++x;
  };
  while (y < height && pos + 2 <= data.size()) {
    const std::uint8_t first = data[pos], second = data[pos + 1];
    pos += 2;
    if (first > 0) {
      for (unsigned i = 0; i < first; ++i) put(rle4 ? ((i & 1) ? second & 0x0F : second >> 4) : second);
    } else if (second == 0) {
      x = 0;
      ++y;
    } else if (second == 1) {
      break;
    } else if (second == 2) {
      if (pos + 2 > data.size()) break;
      x += data[pos];
      y += data[pos + 1];
      pos += 2;
    } else {
      const std::size_t bytes = rle4 ? (second + 1) / 2 : second;
      for (std::size_t i = 0; i < second && pos + (rle4 ? i / 2 : i) < data.size(); ++i) {
        const std::uint8_t v = data[pos + (rle4 ? i / 2 : i)];
        put(rle4 ? ((i & 1) ? v & 0x0F : v >> 4) : v);
      }
      pos += std::min(bytes + (bytes & 1), data.size() - pos);
    }
  }
  return out;
}

// Random codes of every kind: short and long runs, literal runs of odd and
// even lengths, ends of line, deltas within a row and across many rows (past
// the bands the rows are decoded in), an end of bitmap now and then, and
// data cut off anywhere.
std::vector<std::uint8_t> RandomCodes(std::mt19937& random, bool rle4, int count) {
  auto below = [&](unsigned n) { return std::uint8_t(random() % n); };
  std::vector<std::uint8_t> codes;
  for (int i = 0; i < count; ++i) {
    const unsigned kind = random() % 100;
    if (kind < 40) {
      codes.push_back(kind < 5 ? std::uint8_t(1 + below(255)) : std::uint8_t(1 + below(12)));
      codes.push_back(below(255));
    } else if (kind < 60) {
      const std::uint8_t literal[] = {3, 4, 5, 7, 254, 255, std::uint8_t(3 + below(253))};
      const std::uint8_t pixels = literal[random() % std::size(literal)];
      const std::size_t bytes = rle4 ? (pixels + 1) / 2 : pixels;
      codes.push_back(0);
      codes.push_back(pixels);
      for (std::size_t b = 0; b < bytes + (bytes & 1); ++b) codes.push_back(below(255));
    } else if (kind < 80) {
      codes.insert(codes.end(), {0, 0});
    } else if (kind < 99) {
      const std::uint8_t dx[] = {0, 1, 3, 200, 255, below(255)};
      const std::uint8_t dy[] = {0, 0, 1, 2, 31, 32, 33, below(255)};
      codes.insert(codes.end(), {0, 2, dx[random() % std::size(dx)], dy[random() % std::size(dy)]});
    } else {
      codes.insert(codes.end(), {0, 1});
    }
  }
  if (random() % 4 == 0) codes.resize(random() % (codes.size() + 1));
  return codes;
}

// The rows of a run-length bitmap of `codes`, asked for top down as the
// encoder asks, bottom up and in a random order, in both forms the encoder
// takes them, are the rows the whole decoder makes.
void ExpectRowsOfTheWholeDecoder(const std::vector<std::uint8_t>& codes, bool rle4, std::uint32_t width,
                                 std::uint32_t height, std::mt19937& random, const std::string& name) {
  std::vector<std::uint32_t> palette(256);
  for (std::uint32_t i = 0; i < 256; ++i) palette[i] = i | ((255 - i) << 8) | (((i * 37) & 0xFF) << 16);
  TempDir dir;
  RgbPicture dimensions(static_cast<int>(width), static_cast<int>(height));
  WriteBytes(
      dir / "in.bmp",
      MakeBmp(dimensions, {.BitCount = std::uint16_t(rle4 ? 4 : 8),
                           .Compression = rle4 ? 2u : 1u,
                           .Palette = std::vector<std::uint32_t>(palette.begin(), palette.begin() + (rle4 ? 16 : 256)),
                           .RawPixels = codes}));
  TBitmap bitmap;
  bitmap.LoadFromFile(dir / "in.bmp");
  const std::vector<std::uint8_t> whole = DecodeWhole(codes, rle4, width, height);
  std::vector<std::uint32_t> order(height);
  for (std::uint32_t y = 0; y < height; ++y) order[y] = y;
  std::vector<std::vector<std::uint32_t>> orders = {order, {order.rbegin(), order.rend()}, order};
  std::shuffle(orders[2].begin(), orders[2].end(), random);
  for (const auto& lines : orders) {
    for (const TLineForm form : {lfBgr, lfStored}) {
      auto picture = MakeBgrPicture(bitmap.Pixels());
      for (const std::uint32_t y : lines) {
        const std::uint8_t* line = picture->Line(y, form);
        const std::uint8_t* indexes = whole.data() + std::size_t(height - 1 - y) * width;
        for (std::uint32_t x = 0; x < width; ++x) {
          const std::uint32_t bgr =
              form == lfStored ? 0 : line[3 * x] | (line[3 * x + 1] << 8) | (line[3 * x + 2] << 16);
          const bool same = form == lfStored ? line[x] == indexes[x] : bgr == palette[indexes[x]];
          if (!same) {
            ADD_FAILURE() << name << (form == lfStored ? " stored" : "") << ": line " << y << " pixel " << x;
            return;
          }
        }
      }
    }
  }
}

TEST(ImageLoader, RunLengthRowsMatchTheWholeDecoderInAnyOrder) {
  struct Size {
    std::uint32_t width, height;
  };
  // Tall and narrow (bands of 32 rows), one column, and wide (bands of 26).
  const Size sizes[] = {{4, 70}, {33, 100}, {1, 300}, {40000, 60}};
  std::mt19937 random(18);
  for (const Size& size : sizes)
    for (const bool rle4 : {false, true})
      for (int round = 0; round < 6; ++round) {
        const std::vector<std::uint8_t> codes = RandomCodes(random, rle4, size.width > 1000 ? 3000 : 400);
        ExpectRowsOfTheWholeDecoder(codes, rle4, size.width, size.height, random,
                                    std::to_string(size.width) + " x " + std::to_string(size.height) +
                                        (rle4 ? " RLE4" : " RLE8") + " round " + std::to_string(round));
      }
}

// Some writers code every pixel as a run of one, and the few that repeat as
// longer runs: long stretches of runs of one, broken by other codes at any
// column, at widths around multiples of four and ending anywhere.
TEST(ImageLoader, RunsOfOnePixelMatchTheWholeDecoder) {
  std::mt19937 random(7);
  for (const std::uint32_t width : {1u, 3u, 4u, 5u, 7u, 8u, 9u, 61u, 64u})
    for (int round = 0; round < 4; ++round) {
      std::vector<std::uint8_t> codes;
      for (int i = 0; i < 600; ++i) {
        const unsigned kind = random() % 100;
        if (kind < 85) {
          codes.insert(codes.end(), {1, std::uint8_t(random())});
        } else if (kind < 92) {
          codes.insert(codes.end(), {std::uint8_t(2 + random() % 6), std::uint8_t(random())});
        } else if (kind < 97) {
          codes.insert(codes.end(), {0, 0});
        } else {
          codes.insert(codes.end(), {0, 2, std::uint8_t(random() % 5), std::uint8_t(random() % 2)});
        }
      }
      if (round == 3) codes.resize(random() % codes.size());
      ExpectRowsOfTheWholeDecoder(codes, false, width, 40, random,
                                  "width " + std::to_string(width) + " round " + std::to_string(round));
    }
}

// Rows of runs and literals of every length, each row ended by its code, so
// wide that one band's codes are more than the decoder holds at once: codes,
// literals most of all, straddle the edge of what it has read, in the pass
// that finds the rows and in the bands decoded from them.
TEST(ImageLoader, CodesAcrossTheReadWindowMatchTheWholeDecoder) {
  std::mt19937 random(5);
  for (const bool rle4 : {false, true}) {
    constexpr std::uint32_t kWidth = 100003, kHeight = 48;
    std::vector<std::uint8_t> codes;
    for (std::uint32_t y = 0; y < kHeight; ++y) {
      for (std::uint32_t x = 0; x < kWidth;) {
        const auto pixels = std::uint8_t(3 + random() % 253);
        if (random() % 2) {
          codes.insert(codes.end(), {pixels, std::uint8_t(random())});
        } else {
          const std::size_t bytes = rle4 ? (pixels + 1) / 2 : pixels;
          codes.insert(codes.end(), {0, pixels});
          for (std::size_t b = 0; b < bytes + (bytes & 1); ++b) codes.push_back(std::uint8_t(random()));
        }
        x += pixels;
      }
      codes.insert(codes.end(), {0, 0});
    }
    ASSERT_GT(codes.size(), std::size_t(512) << 10);  // twice what it holds
    ExpectRowsOfTheWholeDecoder(codes, rle4, kWidth, kHeight, random, rle4 ? "RLE4" : "RLE8");
  }
}

// Channels selected by masks are widened to 8 bits by scaling the field's
// range: 5 bits 31 -> 255, 16 -> 132; 6 bits 63 -> 255, 32 -> 130.
TEST(ImageLoader, BitFieldChannelsAreScaledToEightBits) {
  RgbPicture size(2, 1);
  const RgbPicture loaded = Load(MakeBmp(size, {.BitCount = 16,
                                                .Compression = 3,
                                                .RedMask = 0xF800,
                                                .GreenMask = 0x07E0,
                                                .BlueMask = 0x001F,
                                                .RawPixels = {0xFF, 0xFF, 0x10, 0x84, 0, 0}}));
  EXPECT_EQ(loaded.Get(0, 0), 0xFFFFFFu);
  EXPECT_EQ(loaded.Get(1, 0), 0x848284u);  // red 16, green 32, blue 16
}

}  // namespace
