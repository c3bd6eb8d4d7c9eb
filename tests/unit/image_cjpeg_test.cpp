// The JPEG files we write against cjpeg, the independent writer of the same
// byte stream: byte for byte, whatever layout the bitmap is stored in; plus
// the tables and markers of the file and the colours it decodes to.
#include <gtest/gtest.h>

#include <stdexcept>
#include <string>

#include "tests/support/bmpwriter.h"
#include "tests/support/jpegdecode.h"
#include "tests/support/ourjpeg.h"
#include "tests/support/programrun.h"
#include "tests/support/testenv.h"

using namespace testenv;

namespace {

std::vector<std::uint8_t> Cjpeg(const std::string& bmp, const std::string& jpg, int quality) {
  const ProgramRun run =
      RunProgram("cjpeg", {"-quality", std::to_string(quality), "-baseline", "-outfile", jpg, bmp}, {});
  if (run.Status != 0) throw std::runtime_error("cjpeg failed for " + bmp + ": " + run.Errors);
  return ReadBytes(jpg);
}

struct SizeCase {
  int width, height;
};

class ImageCjpegBytes : public ::testing::TestWithParam<std::tuple<SizeCase, int>> {};

TEST_P(ImageCjpegBytes, SameBytesAsCjpeg) {
  auto [size, quality] = GetParam();
  TempDir dir;
  WriteBmp(dir / "in.bmp", GradientPicture(size.width, size.height));
  auto ours = OurJpeg(dir / "in.bmp", quality);
  auto theirs = Cjpeg(dir / "in.bmp", dir / "cjpeg.jpg", quality);
  ASSERT_FALSE(ours.empty());
  EXPECT_TRUE(ours == theirs) << size.width << "x" << size.height << " q" << quality;
}

std::string SizeCaseName(const ::testing::TestParamInfo<std::tuple<SizeCase, int>>& info) {
  const SizeCase size = std::get<0>(info.param);
  return std::to_string(size.width) + "x" + std::to_string(size.height) + "_q" +
         std::to_string(std::get<1>(info.param));
}

INSTANTIATE_TEST_SUITE_P(OddWidthsOneLineAndLarge, ImageCjpegBytes,
                         ::testing::Combine(::testing::Values(SizeCase{1, 7}, SizeCase{2, 7}, SizeCase{3, 7},
                                                              SizeCase{4, 7}, SizeCase{5, 7}, SizeCase{6, 7},
                                                              SizeCase{7, 7}, SizeCase{8, 7}, SizeCase{9, 7},
                                                              SizeCase{37, 1}, SizeCase{1000, 777}),
                                            ::testing::Values(10, 50, 80, 100)),
                         SizeCaseName);

// One picture of few colours stored in every way it can be: each file must
// give the bytes cjpeg gives for the plain 24-bit bottom-up file.
struct LayoutCase {
  const char* name;
  BmpLayout layout;
};

TEST(ImageCjpeg, EveryStorageOfOnePictureGivesTheSameBytes) {
  const RgbPicture picture = PalettePicture(61, 43, 16);
  const LayoutCase cases[] = {
      {"24 top-down", {.TopDown = true}},
      {"24 V5 header", {.HeaderSize = 124}},
      // Headers of any size from 40 to 124 bytes are read whole.
      {"24 44-byte header", {.HeaderSize = 44}},
      {"24 100-byte header", {.HeaderSize = 100}},
      {"32 bit fields 48-byte header", {.HeaderSize = 48, .BitCount = 32, .Compression = 3}},
      {"32 bit fields 100-byte header", {.HeaderSize = 100, .BitCount = 32, .Compression = 3}},
      {"8 palette 44-byte header", {.HeaderSize = 44, .BitCount = 8}},
      {"4 RLE 66-byte header", {.HeaderSize = 66, .BitCount = 4, .Compression = 2}},
      {"24 OS/2", {.HeaderSize = 12}},
      {"24 with table", {.Palette = {0x123456, 0x654321}}},
      {"24 gap before pixels", {.Gap = 10}},
      {"32", {.BitCount = 32}},
      {"32 top-down", {.BitCount = 32, .TopDown = true}},
      {"32 bit fields", {.BitCount = 32, .Compression = 3}},
      {"32 bit fields V4", {.HeaderSize = 108, .BitCount = 32, .Compression = 3}},
      {"32 bit fields 10-10-10",
       {.BitCount = 32, .Compression = 3, .RedMask = 0x3FF00000, .GreenMask = 0x000FFC00, .BlueMask = 0x3FF}},
      {"8 palette", {.BitCount = 8}},
      {"8 palette top-down", {.BitCount = 8, .TopDown = true}},
      {"8 full palette", {.BitCount = 8, .FullPalette = true}},
      {"8 OS/2", {.HeaderSize = 12, .BitCount = 8}},
      {"8 RLE", {.BitCount = 8, .Compression = 1}},
      {"4 palette", {.BitCount = 4}},
      {"4 RLE", {.BitCount = 4, .Compression = 2}},
      {"4 palette V5", {.HeaderSize = 124, .BitCount = 4}},
  };
  for (int quality : {50, 80}) {
    TempDir dir;
    WriteBmp(dir / "plain.bmp", picture);
    const auto expected = Cjpeg(dir / "plain.bmp", dir / "cjpeg.jpg", quality);
    for (const auto& c : cases) {
      WriteBmp(dir / "in.bmp", picture, c.layout);
      EXPECT_TRUE(OurJpeg(dir / "in.bmp", quality) == expected) << c.name << " q" << quality;
    }
  }
}

// Layouts whose samples come from tables of their colours, or from their
// 32-bit pixels as the library reads them, give cjpeg's bytes for the 24-bit
// file of the colours they hold: every entry of a full colour table, 16-bit
// pixels of every field value, each byte order of 32-bit channels; at widths
// below and above a table's length, ending inside an MCU and inside a byte.
struct ColoursCase {
  const char* name;
  RgbPicture picture;
  BmpLayout layout;
};

// Widens a field of `bits` bits to 8, as the loader does.
std::uint32_t Widened(std::uint32_t v, int bits) {
  const std::uint32_t max = (1u << bits) - 1;
  return (v * 255 + max / 2) / max;
}

// A picture of 16-bit colours (green of `greenBits`), each field value on
// every few pixels.
RgbPicture SixteenBitPicture(int width, int height, int greenBits) {
  RgbPicture p(width, height);
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x) {
      const auto i = std::uint32_t(x + y * width);
      p.Set(x, y,
            (Widened(i % 32, 5) << 16) | (Widened((i / 3) % (1u << greenBits), greenBits) << 8) |
                Widened((i * 7 / 5) % 32, 5));
    }
  return p;
}

// A picture of 256 colours, each on every 256th pixel.
RgbPicture EveryEntryPicture(int width, int height) {
  RgbPicture p(width, height);
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x) {
      const auto i = std::uint32_t(x * 7 + y * width) % 256;
      p.Set(x, y, i | ((255 - i) << 8) | (((i * 37) & 0xFF) << 16));
    }
  return p;
}

TEST(ImageCjpeg, LayoutsMadeIntoSamplesDirectlyGiveTheBytesOfTheirColours) {
  const ColoursCase cases[] = {
      {"8 every entry, wider than the table", EveryEntryPicture(300, 20), {.BitCount = 8}},
      {"8 every entry, narrower", EveryEntryPicture(37, 70), {.BitCount = 8}},
      {"8 RLE every entry", EveryEntryPicture(300, 20), {.BitCount = 8, .Compression = 1}},
      {"4 odd width", PalettePicture(45, 19, 16), {.BitCount = 4}},
      {"1 odd width", PalettePicture(45, 19, 2), {.BitCount = 1}},
      {"1 one byte short of a whole", PalettePicture(15, 9, 2), {.BitCount = 1}},
      {"16 5-5-5", SixteenBitPicture(300, 20, 5), {.BitCount = 16}},
      {"16 5-5-5, large enough for a table of every value", SixteenBitPicture(520, 512, 5), {.BitCount = 16}},
      {"16 5-6-5 odd width",
       SixteenBitPicture(61, 43, 6),
       {.BitCount = 16, .Compression = 3, .RedMask = 0xF800, .GreenMask = 0x07E0, .BlueMask = 0x001F}},
      {"32 8-8-8 shifted up a byte",
       GradientPicture(61, 43),
       {.BitCount = 32, .Compression = 3, .RedMask = 0xFF000000, .GreenMask = 0x00FF0000, .BlueMask = 0x0000FF00}},
      {"32 8-8-8 red first",
       GradientPicture(61, 43),
       {.BitCount = 32, .Compression = 3, .RedMask = 0x000000FF, .GreenMask = 0x0000FF00, .BlueMask = 0x00FF0000}},
      {"32 8-8-8 red first, shifted up a byte",
       GradientPicture(61, 43),
       {.BitCount = 32, .Compression = 3, .RedMask = 0x0000FF00, .GreenMask = 0x00FF0000, .BlueMask = 0xFF000000}},
      {"32 8-8-8 in no byte order",
       GradientPicture(61, 43),
       {.BitCount = 32, .Compression = 3, .RedMask = 0x0000FF00, .GreenMask = 0x000000FF, .BlueMask = 0x00FF0000}},
      {"32 8-8-8 across bytes",
       GradientPicture(61, 43),
       {.BitCount = 32, .Compression = 3, .RedMask = 0x01FE0000, .GreenMask = 0x0001FE00, .BlueMask = 0x000001FE}},
  };
  TempDir dir;
  for (const auto& c : cases) {
    WriteBmp(dir / "plain.bmp", c.picture);
    WriteBmp(dir / "in.bmp", c.picture, c.layout);
    for (int quality : {50, 80})
      EXPECT_TRUE(OurJpeg(dir / "in.bmp", quality) == Cjpeg(dir / "plain.bmp", dir / "cjpeg.jpg", quality))
          << c.name << " q" << quality;
  }
}

// Annex K tables K.1 and K.2, in natural (row by row) order.
constexpr int kLuminance[64] = {16, 11, 10, 16, 24,  40,  51,  61,  12, 12, 14, 19, 26,  58,  60,  55,
                                14, 13, 16, 24, 40,  57,  69,  56,  14, 17, 22, 29, 51,  87,  80,  62,
                                18, 22, 37, 56, 68,  109, 103, 77,  24, 35, 55, 64, 81,  104, 113, 92,
                                49, 64, 78, 87, 103, 121, 120, 101, 72, 92, 95, 98, 112, 100, 103, 99};
constexpr int kChrominance[64] = {17, 18, 24, 47, 99, 99, 99, 99, 18, 21, 26, 66, 99, 99, 99, 99,
                                  24, 26, 56, 99, 99, 99, 99, 99, 47, 66, 99, 99, 99, 99, 99, 99,
                                  99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99,
                                  99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99};
// Position in natural order of the k-th coefficient in zigzag order.
constexpr int kZigzag[64] = {0,  1,  8,  16, 9,  2,  3,  10, 17, 24, 32, 25, 18, 11, 4,  5,  12, 19, 26, 33, 40, 48,
                             41, 34, 27, 20, 13, 6,  7,  14, 21, 28, 35, 42, 49, 56, 57, 50, 43, 36, 29, 22, 15, 23,
                             30, 37, 44, 51, 58, 59, 52, 45, 38, 31, 39, 46, 53, 60, 61, 54, 47, 55, 62, 63};

TEST(ImageCjpeg, QuantisationTablesFollowTheQuality) {
  TempDir dir;
  WriteBmp(dir / "in.bmp", GradientPicture(16, 16));
  for (int quality : {10, 50, 100}) {
    const auto jpeg = OurJpeg(dir / "in.bmp", quality);
    const auto luminance = JpegQuantTable(jpeg, 0);
    const auto chrominance = JpegQuantTable(jpeg, 1);
    for (int k = 0; k < 64; ++k) {
      auto scaled = [&](int standard) {
        if (quality == 100) return 1;
        if (quality == 50) return standard;
        return std::min(255, standard * 5);  // quality 10: scale 500 %
      };
      EXPECT_EQ(luminance[std::size_t(k)], scaled(kLuminance[kZigzag[k]])) << "q" << quality << " k" << k;
      EXPECT_EQ(chrominance[std::size_t(k)], scaled(kChrominance[kZigzag[k]])) << "q" << quality << " k" << k;
    }
    if (quality == 10) {
      EXPECT_EQ(luminance[0], 80);    // 16 x 5
      EXPECT_EQ(luminance[63], 255);  // 99 x 5, capped
    }
  }
}

TEST(ImageCjpeg, MarkerLayoutIsBaselineJfif) {
  TempDir dir;
  WriteBmp(dir / "in.bmp", GradientPicture(300, 200), {.XPelsPerMeter = 3780, .YPelsPerMeter = 3780});
  const auto jpeg = OurJpeg(dir / "in.bmp", 80);
  const auto markers = JpegMarkers(jpeg);
  const std::vector<std::pair<int, std::size_t>> expected = {{0xD8, 0},   {0xE0, 16}, {0xDB, 67},  {0xDB, 67},
                                                             {0xC0, 17},  {0xC4, 31}, {0xC4, 181}, {0xC4, 31},
                                                             {0xC4, 181}, {0xDA, 12}, {0xD9, 0}};
  ASSERT_EQ(markers.size(), expected.size());
  for (std::size_t i = 0; i < expected.size(); ++i) {
    EXPECT_EQ(markers[i].Code, expected[i].first) << i;
    EXPECT_EQ(markers[i].Length, expected[i].second) << i;
  }
  // APP0: JFIF 1.01, no unit, density 1 x 1 (the bitmap's resolution is not
  // carried over), no thumbnail.
  const std::vector<std::uint8_t> app0(jpeg.begin() + 4, jpeg.begin() + 20);
  EXPECT_EQ(app0, (std::vector<std::uint8_t>{0, 16, 'J', 'F', 'I', 'F', 0, 1, 1, 0, 0, 1, 0, 1, 0, 0}));
  // SOF0: 8 bits, 200 x 300, Y 2x2 table 0, Cb and Cr 1x1 table 1.
  const std::size_t sof = markers[4].Offset + 4;
  EXPECT_EQ(std::vector<std::uint8_t>(jpeg.begin() + std::ptrdiff_t(sof), jpeg.begin() + std::ptrdiff_t(sof + 15)),
            (std::vector<std::uint8_t>{8, 0, 200, 1, 44, 3, 1, 0x22, 0, 2, 0x11, 1, 3, 0x11, 1}));
  // SOS: components 1 (0/0), 2 (1/1), 3 (1/1), spectral 0..63, no approximation.
  const std::size_t sos = markers[9].Offset + 4;
  EXPECT_EQ(std::vector<std::uint8_t>(jpeg.begin() + std::ptrdiff_t(sos), jpeg.begin() + std::ptrdiff_t(sos + 10)),
            (std::vector<std::uint8_t>{3, 1, 0x00, 2, 0x11, 3, 0x11, 0, 63, 0}));
}

TEST(ImageCjpeg, RedGreenBlueStayInTheirPlaces) {
  RgbPicture picture(48, 16);
  for (int y = 0; y < 16; ++y)
    for (int x = 0; x < 48; ++x) picture.Set(x, y, x < 16 ? 0xFF0000 : x < 32 ? 0x00FF00 : 0x0000FF);
  TempDir dir;
  for (const BmpLayout& layout : {BmpLayout{}, BmpLayout{.BitCount = 8}, BmpLayout{.BitCount = 32}}) {
    WriteBmp(dir / "in.bmp", picture, layout);
    const RgbPicture decoded = DecodeJpeg(OurJpeg(dir / "in.bmp", 90));
    ASSERT_EQ(decoded.Width, 48);
    ASSERT_EQ(decoded.Height, 16);
    const std::uint32_t expected[3] = {0xFF0000, 0x00FF00, 0x0000FF};
    for (int band = 0; band < 3; ++band) {
      const std::uint8_t* p = decoded.At(band * 16 + 8, 8);
      for (int channel = 0; channel < 3; ++channel) {
        const int want = (expected[band] >> (16 - 8 * channel)) & 0xFF;
        EXPECT_NEAR(p[channel], want, 8) << "band " << band << " channel " << channel;
      }
    }
  }
}

}  // namespace
