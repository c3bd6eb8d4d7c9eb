// One picture encoded on several threads: the blocks made ahead in strips of
// lines by helpers, the entropy coding in order on the encoding thread. The
// file must be the one a single compressor writes, byte for byte, for every
// layout, size and strip height (a last strip of one line, of a whole
// strip, a picture of two strips); an error met in any strip, or raised by
// the progress report, ends the encoding with that error and stops the
// helpers; and the plan leaves small pictures and busy cores alone.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "image/bgrpicture.h"
#include "image/bitmap.h"
#include "image/cores.h"
#include "image/executor.h"
#include "image/jpegcompressor.h"
#include "image/jpegstrips.h"
#include "image/tickcount.h"
#include "tests/support/bmpwriter.h"
#include "tests/support/ourjpeg.h"
#include "tests/support/programrun.h"
#include "tests/support/scopedenv.h"
#include "tests/support/testenv.h"

using namespace testenv;

namespace {

using TPlan = TStripPlan;

std::vector<std::uint8_t> Encode(TBgrPicture& picture, std::uint32_t width, std::uint32_t height, int quality,
                                 const TPlan& plan, TJpegCompressor::TRunningEvent onRunning = nullptr,
                                 const std::function<void(jpeg_compress_struct&)>& tune = nullptr) {
  // The helpers are jobs of the program's executor: one with a token for
  // each, and the encoding's own, unless the test made one.
  std::optional<TExecutor> executor;
  if (!TExecutor::Current()) executor.emplace(plan.Helpers + 1);
  std::vector<std::uint8_t> out;
  TJpegCompressor compressor(out, std::move(onRunning));
  compressor.SetImage(width, height);
  compressor.SetQuality(quality);
  if (tune) tune(compressor.Parameters());
  CompressPicture(compressor, picture, plan);
  return out;
}

std::vector<std::uint8_t> EncodeFile(const std::filesystem::path& bmp, int quality, const TPlan& plan,
                                     const std::function<void(jpeg_compress_struct&)>& tune = nullptr) {
  TBitmap bitmap;
  bitmap.LoadFromFile(bmp);
  const auto picture = MakeBgrPicture(bitmap.Pixels());
  return Encode(*picture, static_cast<std::uint32_t>(bitmap.Width()), static_cast<std::uint32_t>(bitmap.Height()),
                quality, plan, nullptr, tune);
}

struct StripCase {
  const char* name;
  int width, height;
  BmpLayout layout;
  std::uint32_t cutTo = 0;  // the file cut to this many bytes (0: whole)
};

// A setting of the library's that changes the bytes, and the name a failure
// gives it.
struct TSetting {
  const char* name;
  std::function<void(jpeg_compress_struct&)> tune;
};

// Each setting changes the encoding of `bmp`, and a picture shared out in
// strips under it gives the bytes one compressor gives under it.
void ExpectEachSettingGivesItsOneCompressorBytes(const std::filesystem::path& bmp,
                                                 const std::vector<TSetting>& settings) {
  for (const TSetting& setting : settings) {
    const auto expected = EncodeFile(bmp, 80, {}, setting.tune);
    ASSERT_FALSE(expected.empty()) << setting.name;
    EXPECT_FALSE(expected == EncodeFile(bmp, 80, {})) << setting.name << " changes nothing";
    for (const TPlan& plan : {TPlan{1, 16}, TPlan{2, 32}})
      EXPECT_TRUE(EncodeFile(bmp, 80, plan, setting.tune) == expected)
          << setting.name << ", " << plan.Helpers << " helpers, strips of " << plan.StripLines;
  }
}

TEST(ImageStrips, EveryPlanGivesTheBytesOfOneCompressor) {
  const StripCase cases[] = {
      {"24 last strip of one line", 37, 49, {}},
      {"24 whole strips", 40, 64, {}},
      {"24 two strips", 16, 17, {}},
      {"24 odd width, top-down", 61, 43, {.TopDown = true}},
      {"24 cut short", 50, 70, {}, 54 + 152 * 30},
      {"32", 61, 43, {.BitCount = 32}},
      {"32 bit fields", 33, 35, {.BitCount = 32, .Compression = 3}},
      {"16", 29, 50, {.BitCount = 16}},
      // From this size on, the samples come from a table of every value.
      {"16, large enough for its table", 520, 512, {.BitCount = 16}},
      {"8 palette", 61, 43, {.BitCount = 8}},
      {"8 palette top-down", 61, 43, {.BitCount = 8, .TopDown = true}},
      {"8 RLE", 61, 43, {.BitCount = 8, .Compression = 1}},
      {"4 RLE", 45, 40, {.BitCount = 4, .Compression = 2}},
      {"4 palette", 45, 40, {.BitCount = 4}},
      {"32 bit fields 10-10-10",
       37,
       45,
       {.BitCount = 32, .Compression = 3, .RedMask = 0x3FF00000, .GreenMask = 0x000FFC00, .BlueMask = 0x3FF}},
      {"32 bit fields shifted up a byte",
       33,
       35,
       {.BitCount = 32, .Compression = 3, .RedMask = 0xFF000000, .GreenMask = 0x00FF0000, .BlueMask = 0x0000FF00}},
      {"1", 70, 33, {.BitCount = 1}},
  };
  const TPlan plans[] = {{1, 16}, {3, 16}, {2, 32}, {1, 48}};
  TempDir dir;
  for (const StripCase& c : cases) {
    const std::filesystem::path bmp = dir / "in.bmp";
    const RgbPicture picture = c.layout.BitCount <= 8
                                   ? PalettePicture(c.width, c.height, c.layout.BitCount == 1 ? 2 : 16)
                                   : GradientPicture(c.width, c.height);
    WriteBmp(bmp, picture, c.layout);
    if (c.cutTo) std::filesystem::resize_file(bmp, c.cutTo);
    for (int quality : {50, 95}) {
      const auto expected = EncodeFile(bmp, quality, {});
      ASSERT_FALSE(expected.empty()) << c.name;
      for (const TPlan& plan : plans)
        EXPECT_TRUE(EncodeFile(bmp, quality, plan) == expected)
            << c.name << " q" << quality << ", " << plan.Helpers << " helpers, strips of " << plan.StripLines;
    }
  }
}

// Strips Huffman coded where they are made and joined at their bit offsets
// give the one compressor's scan: at every quality, widths that end inside
// an MCU, pictures whose codes hold many 0xFF bytes (noise, some of it more
// code than the library's encoder is given room for in a strip) and long
// runs of zeros (flat areas with a few sharp dots), and Huffman tables of
// the caller's. Scans the strip coder does not take (restart markers, a table
// that lacks symbols) are coded by the library, with its bytes.
TEST(ImageStrips, StripsCodedApartGiveTheBytesOfOneCompressor) {
  struct Picture {
    const char* name;
    RgbPicture rgb;
  };
  std::vector<Picture> pictures;
  pictures.push_back({"gradient 61 x 70", GradientPicture(61, 70)});
  pictures.push_back({"gradient 100 x 33", GradientPicture(100, 33)});
  RgbPicture noise(37, 50), wideNoise(2000, 32), dots(90, 47);
  std::uint32_t seed = 12345;
  for (RgbPicture* picture : {&noise, &wideNoise})
    for (int y = 0; y < picture->Height; ++y)
      for (int x = 0; x < picture->Width; ++x) picture->Set(x, y, (seed = seed * 1103515245 + 12345) >> 8);
  for (int y = 0; y < dots.Height; ++y)
    for (int x = 0; x < dots.Width; ++x) dots.Set(x, y, (x * 7 + y * 3) % 97 == 0 ? 0xFFFFFF : 0x404040);
  pictures.push_back({"noise 37 x 50", std::move(noise)});
  // At the highest qualities, more code than a strip's code is given room
  // for in the library's encoder: the program's own coder codes it.
  pictures.push_back({"noise 2000 x 32", std::move(wideNoise)});
  pictures.push_back({"dots 90 x 47", std::move(dots)});

  const TPlan plans[] = {{1, 16}, {3, 16}, {2, 32}, {1, 48}, {2, 16, false}};
  TempDir dir;
  for (const Picture& p : pictures) {
    WriteBmp(dir / "in.bmp", p.rgb);
    for (int quality : {10, 50, 80, 100}) {
      const auto expected = EncodeFile(dir / "in.bmp", quality, {});
      ASSERT_FALSE(expected.empty()) << p.name;
      for (const TPlan& plan : plans)
        EXPECT_TRUE(EncodeFile(dir / "in.bmp", quality, plan) == expected)
            << p.name << " q" << quality << ", " << plan.Helpers << " helpers, strips of " << plan.StripLines
            << (plan.CodeInStrips ? ", coded in strips" : "");
    }
  }

  const std::vector<TSetting> settings = {
      {"a restart marker every MCU", [](jpeg_compress_struct& info) { info.restart_interval = 1; }},
      {"a restart marker every row of MCUs", [](jpeg_compress_struct& info) { info.restart_in_rows = 1; }},
      {"the AC table's two first symbols swapped",
       [](jpeg_compress_struct& info) {
         JHUFF_TBL* table = info.ac_huff_tbl_ptrs[0];
         std::swap(table->huffval[0], table->huffval[1]);
       }},
      {"a DC table without the largest category",
       [](jpeg_compress_struct& info) {
         JHUFF_TBL* table = info.dc_huff_tbl_ptrs[0];
         for (int length = 16; length > 0; --length) {
           if (table->bits[length] == 0) continue;
           --table->bits[length];
           break;
         }
       }},
  };
  WriteBmp(dir / "in.bmp", GradientPicture(61, 70));
  ExpectEachSettingGivesItsOneCompressorBytes(dir / "in.bmp", settings);
}

// Settings under which blocks made apart would not be the library's own: the
// encoding is made on one thread instead, with the library's bytes for them.
TEST(ImageStrips, SettingsTheStripsDoNotTakeAreEncodedOnOneThread) {
  const std::vector<TSetting> settings = {
      {"optimised Huffman tables (two passes)", [](jpeg_compress_struct& info) { info.optimize_coding = TRUE; }},
      {"progressive", [](jpeg_compress_struct& info) { jpeg_simple_progression(&info); }},
      {"smoothing", [](jpeg_compress_struct& info) { info.smoothing_factor = 40; }},
      {"no subsampling (rows of MCUs of 8 lines)",
       [](jpeg_compress_struct& info) { info.comp_info[0].h_samp_factor = info.comp_info[0].v_samp_factor = 1; }},
      {"subsampled 4 x 1 (rows of MCUs of 8 lines)",
       [](jpeg_compress_struct& info) {
         info.comp_info[0].h_samp_factor = 4;
         info.comp_info[0].v_samp_factor = 1;
       }},
  };
  TempDir dir;
  WriteBmp(dir / "in.bmp", GradientPicture(61, 70));
  ExpectEachSettingGivesItsOneCompressorBytes(dir / "in.bmp", settings);
}

// Through the image object, as a run converts a file, with three threads: a
// picture large enough to be shared out gives cjpeg's bytes.
TEST(ImageStrips, ALargePictureSharedOutGivesCjpegsBytes) {
  ScopedEnvironment environment;
  environment.Set("VELMORA32_THREADS", "3");
  const TExecutor executor(UsableThreads());
  if (kStripsBuilt) {
    ASSERT_GT(StripPlanFor(1501, 999).Helpers, 0u);
  }
  TempDir dir;
  WriteBmp(dir / "in.bmp", GradientPicture(1501, 999));
  const ProgramRun run =
      RunProgram("cjpeg", {"-quality", "85", "-baseline", "-outfile", dir / "c.jpg", dir / "in.bmp"}, {});
  ASSERT_EQ(run.Status, 0) << run.Errors;
  EXPECT_TRUE(OurJpeg(dir / "in.bmp", 85) == ReadBytes(dir / "c.jpg"));
}

// A picture whose lines fail from one line on, as a file that cannot be read.
class TFailingPicture : public TBgrPicture {
 public:
  TFailingPicture(std::uint32_t width, std::uint32_t failFrom)
      : FLine(std::size_t(width) * 3 + 1, 0x80), FFailFrom(failFrom) {}
  const std::uint8_t* Line(std::uint32_t y, TLineForm) override {
    if (y >= FFailFrom) throw std::runtime_error("line " + std::to_string(y));
    return FLine.data();
  }
  std::uint64_t LinesRoom(std::uint32_t count, TLineForm) const override { return std::uint64_t(count) * FLine.size(); }
  void FetchLines(std::uint32_t first, std::uint32_t count, std::uint8_t*, TLineForm form) override {
    for (std::uint32_t i = 0; i < count; ++i) Line(first + i, form);
  }
  void FinishLines(std::uint32_t, std::uint32_t count, std::uint8_t*, const std::uint8_t** rows,
                   TLineForm) const override {
    for (std::uint32_t i = 0; i < count; ++i) rows[i] = FLine.data();
  }

 private:
  std::vector<std::uint8_t> FLine;
  std::uint32_t FFailFrom;
};

TEST(ImageStrips, AnErrorInAnyStripEndsTheEncodingWithIt) {
  for (const std::uint32_t failFrom : {0u, 15u, 16u, 100u, 199u}) {
    for (const TPlan& plan : {TPlan{}, TPlan{1, 16}, TPlan{3, 32}}) {
      TFailingPicture picture(40, failFrom);
      try {
        Encode(picture, 40, 200, 80, plan);
        ADD_FAILURE() << "no error from line " << failFrom;
      } catch (const std::runtime_error& e) {
        EXPECT_EQ(std::string(e.what()), "line " + std::to_string(failFrom)) << plan.Helpers << " helpers";
      }
    }
  }
}

TEST(ImageStrips, AnErrorFromTheProgressReportStopsTheHelpers) {
  // Every call of the report is past the 500 ms mark: the first one that may
  // report does, and that one fails, as a closed window's would.
  std::uint32_t now = 0;
  SetTickCountSource([&now] { return now += 1000; });
  TFailingPicture picture(64, 1u << 30);
  int reports = 0;
  EXPECT_THROW(Encode(picture, 64, 400, 80, {2, 16},
                      [&reports](std::uint8_t) {
                        ++reports;
                        throw std::runtime_error("closed");
                      }),
               std::runtime_error);
  SetTickCountSource(nullptr);
  EXPECT_EQ(reports, 1);
}

TEST(ImageStrips, OnlyLargePicturesOnIdleCoresAreShared) {
  ScopedEnvironment environment;
  environment.Set("VELMORA32_THREADS", "4");
  std::optional<TExecutor> executor(std::in_place, UsableThreads());
  if (!kStripsBuilt) {
    EXPECT_EQ(StripPlanFor(6000, 4000).Helpers, 0u);  // no strips to share a picture out in
    return;
  }
  const TPlan large = StripPlanFor(6000, 4000);
  EXPECT_EQ(large.Helpers, 3u);
  EXPECT_EQ(large.StripLines % 16, 0u);
  EXPECT_GE(large.StripLines, 16u);
  EXPECT_EQ(StripPlanFor(640, 480).Helpers, 0u);     // done before helpers start
  EXPECT_EQ(StripPlanFor(20000, 60).Helpers, 3u);    // four strips of the fewest lines
  EXPECT_EQ(StripPlanFor(20000, 16).Helpers, 0u);    // one strip
  EXPECT_EQ(StripPlanFor(65500, 4000).Helpers, 0u);  // a strip's lines alone take too much
  // While an encoding with one helper runs, another thread that begins one
  // gets the one core left.
  std::uint32_t now = 0;
  SetTickCountSource([&now] { return now += 1000; });
  unsigned during = 99;
  TFailingPicture picture(64, 1u << 30);
  Encode(picture, 64, 64, 80, {1, 16}, [&during](std::uint8_t) {
    if (during == 99) std::thread([&during] { during = StripPlanFor(6000, 4000).Helpers; }).join();
  });
  SetTickCountSource(nullptr);
  EXPECT_EQ(during, 1u);
  EXPECT_EQ(StripPlanFor(6000, 4000).Helpers, 3u);  // and three once it has ended
  environment.Set("VELMORA32_THREADS", "1");
  executor.emplace(UsableThreads());
  EXPECT_EQ(StripPlanFor(6000, 4000).Helpers, 0u);
  executor.reset();
  EXPECT_EQ(StripPlanFor(6000, 4000).Helpers, 0u);  // no executor, no helpers
}

}  // namespace
