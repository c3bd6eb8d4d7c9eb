// Rows straight from the file: the encoder reads an uncompressed bitmap's
// rows from the open file in blocks as it needs them. Blocks of every size
// give cjpeg's bytes; what the file lacks reads as zero at any row order; a
// file changed between loading and the end of encoding gives no JPEG file
// but an error; a header of any size loads, and only the JPEG format's limit
// refuses it; memory does not grow with the picture's height, nor with a
// run-length picture's area.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "image/bgrpicture.h"
#include "image/bitmap.h"
#include "image/executor.h"
#include "image/imageerrors.h"
#include "image/jpegimage.h"
#include "image/sourcefile.h"
#include "image/tickcount.h"
#include "tests/support/bmpwriter.h"
#include "tests/support/loadedpixels.h"
#include "tests/support/ourjpeg.h"
#include "tests/support/programrun.h"
#include "tests/support/testenv.h"

using namespace testenv;

namespace {

// CPU time (user and system) of this process's threads, or of its children
// reaped so far, in milliseconds. A bound on the work done is checked
// against it, not against the wall clock, which other work on the machine
// lengthens as it likes.
long CpuMilliseconds(int who) {
  rusage usage{};
  getrusage(who, &usage);
  return (usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) * 1000L +
         (usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1000L;
}
long WallMillisecondsSince(std::chrono::steady_clock::time_point started) {
  return static_cast<long>(
      std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - started).count());
}

// A clock of the test's own for as long as it lives.
struct TClock {
  explicit TClock(std::function<std::uint32_t()> next) { SetTickCountSource(std::move(next)); }
  ~TClock() { SetTickCountSource(nullptr); }
};

using TNotes = std::vector<std::pair<TProgressStage, int>>;

void Record(TJPEGImage& jpeg, TNotes& notes) {
  jpeg.OnProgress = [&notes](TObject*, TProgressStage stage, std::uint8_t percent, bool, const TRect&,
                             const std::string&) { notes.emplace_back(stage, percent); };
}

std::vector<std::uint8_t> Cjpeg(const std::string& bmp, const std::string& jpg, int quality = 80) {
  const ProgramRun run =
      RunProgram("cjpeg", {"-quality", std::to_string(quality), "-baseline", "-outfile", jpg, bmp}, {});
  if (run.Status != 0) throw std::runtime_error("cjpeg failed for " + bmp + ": " + run.Errors);
  return ReadBytes(jpg);
}

// Pictures whose lines do not fill whole blocks: blocks of 32 lines for
// narrow pictures, fewer (here 29) for wide ones, with a last block that is
// short. Each stored in several ways gives the bytes cjpeg gives for its
// plain 24-bit bottom-up file.
TEST(ImageStream, BlocksOfEverySizeGiveCjpegsBytes) {
  struct TCase {
    const char* name;
    RgbPicture picture;
    BmpLayout layout;
  };
  const RgbPicture narrow = PalettePicture(200, 97, 200);
  const RgbPicture wide = GradientPicture(12000, 61);
  const TCase cases[] = {
      {"narrow 24", narrow, {}},
      {"narrow 24 top-down", narrow, {.TopDown = true}},
      {"narrow 8", narrow, {.BitCount = 8}},
      {"narrow 8 top-down", narrow, {.BitCount = 8, .TopDown = true}},
      {"narrow 32 top-down", narrow, {.BitCount = 32, .TopDown = true}},
      {"wide 24", wide, {}},
      {"wide 24 top-down", wide, {.TopDown = true}},
      {"wide 32", wide, {.BitCount = 32}},
  };
  TempDir dir;
  for (const TCase& c : cases) {
    WriteBmp(dir / "plain.bmp", c.picture);
    WriteBmp(dir / "in.bmp", c.picture, c.layout);
    const auto ours = OurJpeg(dir / "in.bmp", 80);
    EXPECT_TRUE(ours == Cjpeg(dir / "plain.bmp", dir / "cjpeg.jpg")) << c.name;
  }
}

// A file cut inside a row, several blocks before its end: the lines it does
// not hold are zero (black, or colour-table entry 0), at the top of a
// bottom-up picture and at the bottom of a top-down one; the line that is
// cut is zero from the cut on.
TEST(ImageStream, WhatTheFileLacksReadsAsZero) {
  constexpr int kWidth = 10, kHeight = 100, kKept = 37;  // lines the file holds whole
  const RgbPicture picture = PalettePicture(kWidth, kHeight, 4);
  struct TCase {
    const char* name;
    BmpLayout layout;
    std::size_t stride, tableBytes;
  };
  const TCase cases[] = {
      {"24 bottom-up", {}, 32, 0},
      {"24 top-down", {.TopDown = true}, 32, 0},
      {"8 bottom-up", {.BitCount = 8}, 12, 4 * 4},
      {"8 top-down", {.BitCount = 8, .TopDown = true}, 12, 4 * 4},
  };
  TempDir dir;
  for (const TCase& c : cases) {
    BmpLayout layout = c.layout;
    // Three bytes into the next stored row: one pixel of 24 bits, three of 8.
    layout.TruncateTo = std::int64_t(14 + 40 + c.tableBytes + c.stride * kKept + 3);
    WriteBmp(dir / "in.bmp", picture, layout);
    TBitmap bitmap;
    bitmap.LoadFromFile(dir / "in.bmp");
    const RgbPicture loaded = PixelsOf(bitmap);
    const bool eightBits = c.layout.BitCount == 8;
    const std::uint32_t zero = eightBits ? picture.Get(0, 0) : 0;  // the table is built in order of first use
    const int cutPixels = eightBits ? 3 : 1;
    for (int line = 0; line < kHeight; ++line) {
      const int stored = c.layout.TopDown ? line : kHeight - 1 - line;
      for (int x = 0; x < kWidth; ++x) {
        const bool held = stored < kKept || (stored == kKept && x < cutPixels);
        ASSERT_EQ(loaded.Get(x, line), held ? picture.Get(x, line) : zero) << c.name << " at " << x << "," << line;
      }
    }
  }
}

// A large file has its next block read by a job of the executor while the
// encoder takes the block before: the bytes are those of the blocks read as
// they are asked for, at either row order, for a layout read straight and
// one converted, and where the file ends early.
TEST(ImageStream, BlocksReadAheadGiveTheBytesOfBlocksReadInTurn) {
  struct TCase {
    const char* name;
    int width, height;
    BmpLayout layout;
  };
  const TCase cases[] = {
      {"24 bottom-up", 3000, 1001, {}},
      {"24 top-down", 3000, 1001, {.TopDown = true}},
      {"8 bottom-up", 9001, 1000, {.BitCount = 8}},
      {"24 cut short", 3000, 1001, {.TruncateTo = 14 + 40 + 9000 * 700 + 5}},
  };
  TempDir dir;
  for (const TCase& c : cases) {
    const RgbPicture picture =
        c.layout.BitCount == 8 ? PalettePicture(c.width, c.height, 16) : GradientPicture(c.width, c.height);
    WriteBmp(dir / "in.bmp", picture, c.layout);
    const std::vector<std::uint8_t> inTurn = OurJpeg(dir / "in.bmp", 80);
    // One thread: the encoding holds the one core, so no strips, and the
    // read ahead is the only job.
    const TExecutor executor(1);
    EXPECT_TRUE(OurJpeg(dir / "in.bmp", 80) == inTurn) << c.name;
  }
}

// The picture converted is the one that was loaded. A file written to, cut
// or grown after loading, before or while it is encoded, or another file
// renamed over its name (the name is what an erase removes), gives no JPEG
// file (an existing one stays) and an error that names it; the batch then
// loads the file again. A name that is gone leaves the open file, whose
// picture is converted whole.
TEST(ImageStream, AFileChangedAfterLoadingIsNotConverted) {
  const RgbPicture picture = GradientPicture(64, 80);
  enum TWhen { kBeforeWriting, kWhileEncoding };
  struct TCase {
    const char* name;
    TWhen when;
    void (*change)(const std::string& path);
    bool converts;
  };
  const TCase cases[] = {
      {"one byte written in place", kBeforeWriting,
       [](const std::string& path) {
         std::fstream f(path, std::ios::in | std::ios::out | std::ios::binary);
         f.seekp(100);
         f.put('x');
       },
       false},
      {"one byte written in place while encoding", kWhileEncoding,
       [](const std::string& path) {
         std::fstream f(path, std::ios::in | std::ios::out | std::ios::binary);
         f.seekp(-10, std::ios::end);
         f.put('x');
       },
       false},
      {"cut while encoding", kWhileEncoding, [](const std::string& path) { std::filesystem::resize_file(path, 1000); },
       false},
      {"grown", kBeforeWriting,
       [](const std::string& path) { std::ofstream(path, std::ios::app | std::ios::binary).put('x'); }, false},
      {"replaced by another file", kBeforeWriting,
       [](const std::string& path) {
         WriteBmp(path + ".new", GradientPicture(8, 8));
         std::filesystem::rename(path + ".new", path);
       },
       false},
      {"deleted", kBeforeWriting, [](const std::string& path) { std::filesystem::remove(path); }, true},
  };
  TempDir dir;
  const std::string bmp = dir / "in.bmp", jpg = dir / "out.jpg";
  WriteBmp(dir / "whole.bmp", picture);
  const auto expected = OurJpeg(dir / "whole.bmp", 80);
  for (const TCase& c : cases) {
    WriteBmp(bmp, picture);
    // An old modification time, so that a write now is seen even within the
    // file system's clock step.
    const timespec old[2] = {{1000000000, 0}, {1000000000, 0}};
    ASSERT_EQ(utimensat(AT_FDCWD, bmp.c_str(), old, 0), 0);
    WriteBytes(jpg, {'o', 'l', 'd'});
    TBitmap bitmap;
    TJPEGImage jpeg;
    TNotes notes;
    // A clock 600 ms on at every look: a running notification at every line
    // after the first, and the change at the first of them, half way
    // through the rows the encoder reads from the file.
    std::uint32_t now = 1;
    const TClock clock([&now] { return now += 600; });
    jpeg.OnProgress = [&](TObject*, TProgressStage stage, std::uint8_t percent, bool, const TRect&,
                          const std::string&) {
      if (stage != psRunning) notes.emplace_back(stage, percent);
      if (stage == psRunning && percent == 50 && c.when == kWhileEncoding) c.change(bmp);
    };
    jpeg.SetCompressionQuality(80);
    bitmap.LoadFromFile(bmp);
    jpeg.Assign(bitmap);
    if (c.when == kBeforeWriting) c.change(bmp);
    if (c.converts) {
      ASSERT_NO_THROW(jpeg.SaveToFile(jpg)) << c.name;
      EXPECT_TRUE(ReadBytes(jpg) == expected) << c.name;
      continue;
    }
    try {
      jpeg.SaveToFile(jpg);
      ADD_FAILURE() << c.name << ": written";
    } catch (const ESourceChanged& e) {
      EXPECT_EQ(e.Message, "ﾌｧｲﾙ " + bmp + " は読み込みの後に変更されました") << c.name;
    }
    EXPECT_EQ(ReadBytes(jpg), (std::vector<std::uint8_t>{'o', 'l', 'd'})) << c.name;
    EXPECT_EQ(notes, (TNotes{{psStarting, 0}, {psEnding, 0}})) << c.name;
    EXPECT_TRUE(jpeg.CompressedData().empty()) << c.name;
  }
}

// No limit but JPEG's: a header of any size loads at once (nothing is set up
// for its pixels), and the encoder refuses a side over 65500 pixels with its
// error after the starting notification, writing nothing. Run-length codes
// are not even looked at then.
TEST(ImageStream, AnySizeLoadsAndOnlyJpegsLimitRefusesIt) {
  struct TCase {
    const char* name;
    std::uint32_t width, height;
    BmpLayout layout;
  };
  const TCase cases[] = {
      {"3000000 x 2000000 at 24 bits", 3000000, 2000000, {}},
      {"2^31-1 x 2^31-1 at 32 bits", 0x7FFFFFFF, 0x7FFFFFFF, {.BitCount = 32}},
      {"65501 x 2 at 8 bits, top-down", 65501, 2, {.BitCount = 8, .TopDown = true}},
      {"1 x 65501 at 1 bit", 1, 65501, {.BitCount = 1}},
      {"2^31-1 x 2^31-1 RLE8", 0x7FFFFFFF, 0x7FFFFFFF, {.BitCount = 8, .Compression = 1}},
      {"100000 x 20000 RLE4", 100000, 20000, {.BitCount = 4, .Compression = 2}},
  };
  TempDir dir;
  for (const TCase& c : cases) {
    auto bytes = MakeBmp(PalettePicture(5, 3, 2), c.layout);
    PutLE32(bytes, kBiWidth, c.width);
    PutLE32(bytes, kBiHeight, c.layout.TopDown ? std::uint32_t(-std::int32_t(c.height)) : c.height);
    WriteBytes(dir / "in.bmp", bytes);
    const auto started = std::chrono::steady_clock::now();
    const long cpuBefore = CpuMilliseconds(RUSAGE_SELF);
    TBitmap bitmap;
    TJPEGImage jpeg;
    TNotes notes;
    Record(jpeg, notes);
    ASSERT_NO_THROW(bitmap.LoadFromFile(dir / "in.bmp")) << c.name;
    EXPECT_EQ(bitmap.Width(), int(c.width)) << c.name;
    EXPECT_EQ(bitmap.Height(), int(c.height)) << c.name;
    jpeg.Assign(bitmap);
    try {
      jpeg.SaveToFile(dir / "out.jpg");
      ADD_FAILURE() << c.name << ": written";
    } catch (const EJPEG& e) {
      EXPECT_EQ(e.Message, Messages::JPEGError(40)) << c.name;
    }
    EXPECT_EQ(notes, (TNotes{{psStarting, 0}, {psEnding, 0}})) << c.name;
    EXPECT_FALSE(std::filesystem::exists(dir / "out.jpg")) << c.name;
    // Refused before any row is decoded: the header's area costs no work.
    EXPECT_LT(CpuMilliseconds(RUSAGE_SELF) - cpuBefore, 2000)
        << c.name << ": CPU ms (wall " << WallMillisecondsSince(started) << " ms)";
  }
}

// Peak memory of loading and encoding one file, in a child process of its
// own, in KiB.
long PeakKib(const std::string& bmp, const std::string& jpg) {
  const testenv::ChildRun run = testenv::RunInChild([&] {
    try {
      WriteBytes(jpg, OurJpeg(bmp, 80));
      return true;
    } catch (...) {
      return false;
    }
  });
  return run.Succeeded ? run.PeakKiB : -1;
}

// short.bmp and tall.bmp in `dir`, converted each in a process of its own:
// the tall one's peak stays within the short one's, its JPEG file and 8 MiB.
void ExpectTallPeakLikeShort(const TempDir& dir) {
  const long shortPeak = PeakKib(dir / "short.bmp", dir / "short.jpg");
  const long tallPeak = PeakKib(dir / "tall.bmp", dir / "tall.jpg");
  ASSERT_GT(shortPeak, 0);
  ASSERT_GT(tallPeak, 0);
  const long jpegKib = long(std::filesystem::file_size(dir / "tall.jpg") / 1024);
  EXPECT_LT(tallPeak, shortPeak + jpegKib + 8 * 1024) << "short " << shortPeak << " KiB, tall " << tallPeak << " KiB";
}

// Memory grows with the width, not the area: a bitmap 500 times as tall (a
// sparse file of 192 MB, black, so its JPEG file is small) costs no more
// memory than a short one, give or take its JPEG file and a few MiB.
TEST(ImageStream, MemoryDoesNotGrowWithTheHeight) {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
  // The sanitizers keep shadow memory for the room reserved for the JPEG
  // file (resident), which is not the program's own use.
  GTEST_SKIP() << "peak memory is not the program's under a sanitizer";
#endif
  constexpr std::uint32_t kWidth = 4000;
  TempDir dir;
  for (const auto& [name, height] : {std::pair{"short.bmp", 32u}, std::pair{"tall.bmp", 16000u}}) {
    auto bytes = MakeBmp(PalettePicture(4, 2, 2));
    bytes.resize(14 + 40);
    PutLE32(bytes, 2, std::uint32_t(14 + 40 + std::uint64_t(kWidth) * 3 * height));
    PutLE32(bytes, kBfOffBits, 14 + 40);
    PutLE32(bytes, kBiWidth, kWidth);
    PutLE32(bytes, kBiHeight, height);
    PutLE32(bytes, kBiSizeImage, 0);
    WriteBytes(dir / name, bytes);
    std::filesystem::resize_file(dir / name, 14 + 40 + std::uint64_t(kWidth) * 3 * height);  // sparse
  }
  ExpectTallPeakLikeShort(dir);
}

// A run-length bitmap is decoded a band of rows at a time: a file of a few
// hundred bytes declaring 65500 x 4000 pixels (262 million, black but for
// runs, literal runs and deltas that cross rows) costs no more memory than
// one of 65500 x 16, give or take its JPEG file and a few MiB.
TEST(ImageStream, RunLengthMemoryDoesNotGrowWithTheArea) {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
  GTEST_SKIP() << "peak memory is not the program's under a sanitizer";
#endif
  std::vector<std::uint8_t> codes;
  for (int i = 0; i < 60; ++i) {
    codes.insert(codes.end(), {255, std::uint8_t(i), 0, 5, 1, 2, 3, 4, 5, 0});  // a run, a literal run
    codes.insert(codes.end(), {0, 2, 100, std::uint8_t(i % 2 ? 1 : 66)});       // right, and up a row or many
  }
  codes.insert(codes.end(), {0, 1});
  TempDir dir;
  for (const auto& [name, height] : {std::pair{"short.bmp", 16u}, std::pair{"tall.bmp", 4000u}}) {
    auto bytes = MakeBmp(PalettePicture(4, 2, 2), {.BitCount = 8, .Compression = 1, .RawPixels = codes});
    PutLE32(bytes, kBiWidth, 65500);
    PutLE32(bytes, kBiHeight, height);
    WriteBytes(dir / name, bytes);
  }
  const auto started = std::chrono::steady_clock::now();
  const long cpuBefore = CpuMilliseconds(RUSAGE_CHILDREN);
  ExpectTallPeakLikeShort(dir);
  // The children's CPU time: both runs together, the tall picture's rows
  // decoded a band at a time.
  EXPECT_LT(CpuMilliseconds(RUSAGE_CHILDREN) - cpuBefore, 30000)
      << "CPU ms (wall " << WallMillisecondsSince(started) << " ms)";
}

}  // namespace
