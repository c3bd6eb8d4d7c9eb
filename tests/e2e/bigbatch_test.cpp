// Ten thousand small bitmaps named on one command line, converted with /a.
// The memory the run needs does not grow with the number of files: the peak
// of 10,000 files stays within 400 bytes a file of the peak of 1,000 (what
// grows is the list of names itself). Under the sanitizer build
// the same run must end without a leak report.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iostream>

#include "tests/support/bmpwriter.h"
#include "tests/support/programrun.h"
#include "tests/support/testenv.h"

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
constexpr bool kSanitized = true;  // freed memory is held in quarantine, shadow memory counted: the peak says nothing
#else
constexpr bool kSanitized = false;
#endif

namespace {

namespace fs = std::filesystem;

std::string Name(int i) {
  std::string digits = std::to_string(i);
  return "f" + std::string(5 - digits.size(), '0') + digits + ".bmp";
}

// Converts files 0..count-1 of `folder` in one run; the run's peak memory.
long ConvertAll(const fs::path& folder, int count) {
  std::vector<std::string> arguments{"/q80", "/a"};
  for (int i = 0; i < count; ++i) arguments.push_back(Name(i));
  testenv::ProgramSetup setup;
  setup.WorkingFolder = folder;
  setup.TimeoutSeconds = 600;
  const auto run = testenv::RunProgram(VELMORA32_PATH, arguments, setup);
  EXPECT_EQ(run.Status, 0) << run.Errors.substr(run.Errors.size() > 4000 ? run.Errors.size() - 4000 : 0);
  EXPECT_EQ(run.Errors.find("LeakSanitizer"), std::string::npos);
  for (int i : {0, count / 2, count - 1}) {
    const fs::path jpg = folder / (Name(i).substr(0, 6) + ".jpg");
    EXPECT_GT(fs::exists(jpg) ? fs::file_size(jpg) : 0, 300u) << jpg;
  }
  return run.PeakKiB;
}

TEST(BigBatch, TenThousandFilesInFlatMemory) {
  testenv::TempDir dir;
  // A few different pictures of 32 x 32 pixels.
  std::vector<std::vector<std::uint8_t>> pictures;
  for (int v = 0; v < 8; ++v) pictures.push_back(testenv::MakeBmp(testenv::GradientPicture(32 - v % 3, 32 + v)));
  constexpr int kMany = 10000, kFew = 1000;
  for (int i = 0; i < kMany; ++i) {
    std::ofstream out(dir.Path() / Name(i), std::ios::binary);
    const auto& bytes = pictures[std::size_t(i) % pictures.size()];
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  }

  // The peak of a run moves by a few hundred KiB from one run to the next
  // (the threads' arenas and stacks, by how far the look-ahead got): the
  // lower of two runs of each is the memory the count of files needs.
  const long few = std::min(ConvertAll(dir.Path(), kFew), ConvertAll(dir.Path(), kFew));
  const long many = std::min(ConvertAll(dir.Path(), kMany), ConvertAll(dir.Path(), kMany));
  std::size_t jpegs = 0;
  for (const auto& entry : fs::directory_iterator(dir.Path())) jpegs += entry.path().extension() == ".jpg";
  EXPECT_EQ(jpegs, std::size_t(kMany));

  std::cout << "[          ] peak memory: " << few << " KiB for " << kFew << " files, " << many << " KiB for " << kMany
            << " files\n";
  // The names cost about 270 bytes a file (the arguments, the list, the
  // record of the JPEG files written); a bitmap or JPEG file kept from one
  // file to the next would cost kilobytes.
  if (!kSanitized) {
    EXPECT_LE(many - few, (kMany - kFew) * 400 / 1024) << "KiB";
  }
}

}  // namespace
