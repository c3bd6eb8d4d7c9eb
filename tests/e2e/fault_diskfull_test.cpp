// The disk fills while a JPEG file is written: on a small file system, and
// under a file size limit. The file that does not fit is reported as a write
// error and leaves nothing: no part of a file, no temporary file, the old
// JPEG file as it was, its source not erased. Files before it are converted
// (and erased), files after it are left alone.
#include <gtest/gtest.h>
#include <sys/resource.h>

#include <algorithm>
#include <filesystem>
#include <random>

#include "image/imageerrors.h"
#include "platform/application.h"
#include "tests/support/bmpwriter.h"
#include "tests/support/mounts.h"
#include "tests/support/ourjpeg.h"
#include "tests/support/programrun.h"
#include "tests/support/testenv.h"

namespace {

namespace fs = std::filesystem;

// Noise: a JPEG file about as large as the bitmap at quality 100.
testenv::RgbPicture NoisePicture(int width, int height) {
  testenv::RgbPicture picture(width, height);
  std::mt19937 random(7);
  for (auto& byte : picture.Rgb) byte = static_cast<std::uint8_t>(random());
  return picture;
}

std::uint64_t Pages(std::uint64_t bytes) { return (bytes + 4095) / 4096 * 4096; }

class FaultDiskFull : public ::testing::TestWithParam<const char*> {};

TEST_P(FaultDiskFull, TheFileThatDoesNotFitLeavesNothingBehind) {
  const std::string limit = GetParam();
  testenv::TempDir dir;
  const fs::path folder = dir.Path() / "photos";
  fs::create_directory(folder);

  // Made outside the folder first, to know the sizes.
  const fs::path staging = dir.Path() / "staging";
  fs::create_directory(staging);
  testenv::WriteBmp(staging / "1.bmp", testenv::GradientPicture(24, 16));
  testenv::WriteBmp(staging / "2.bmp", NoisePicture(200, 150));
  testenv::WriteBmp(staging / "3.bmp", testenv::GradientPicture(25, 16));
  const auto small = testenv::OurJpeg(staging / "1.bmp", 100);
  const auto big = testenv::OurJpeg(staging / "2.bmp", 100);
  ASSERT_GT(big.size(), 4 * Pages(small.size()));

  testenv::ProgramSetup setup;
  setup.WorkingFolder = folder;
  setup.Environment["XDG_DATA_HOME"] = (dir.Path() / "data").string();
  struct TUnmount {
    fs::path Folder;
    ~TUnmount() {
      if (!Folder.empty()) testenv::Unmount(Folder);
    }
  } unmount;
  if (limit == "FullDisk") {
    if (const std::string why = testenv::EnterPrivateMounts(); !why.empty()) GTEST_SKIP() << why;
    // Room for the bitmaps, the old JPEG file and the first new one, and
    // half of the second.
    std::uint64_t room = Pages(small.size()) + Pages(3) + big.size() / 2;
    for (const auto& entry : fs::directory_iterator(staging)) room += Pages(fs::file_size(entry.path()));
    ASSERT_EQ(testenv::MountTmpfs(folder, room), "");
    unmount.Folder = folder;
  } else {
    const rlim_t most = (small.size() + big.size()) / 2;
    setup.InChild = [most] {
      const rlimit size{most, most};
      setrlimit(RLIMIT_FSIZE, &size);
    };
  }
  for (const char* name : {"1.bmp", "2.bmp", "3.bmp"}) fs::copy_file(staging / name, folder / name);
  testenv::WriteBytes(folder / "2.jpg", {'o', 'l', 'd'});
  const auto source2 = testenv::ReadBytes(folder / "2.bmp");
  const auto source3 = testenv::ReadBytes(folder / "3.bmp");

  const auto run = testenv::RunProgram(VELMORA32_PATH, {"/q100", "/dd", "/a", "1.bmp", "2.bmp", "3.bmp"}, setup);
  EXPECT_EQ(run.Status, 1) << run.Errors;
  EXPECT_NE(
      run.Errors.find("[Velmora32] " + TApplication::ErrorReportText(Messages::SWriteError) + "（ファイル: 2.bmp）\n"),
      std::string::npos)
      << run.Errors;
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(folder)) names.push_back(entry.path().filename().string());
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{"1.jpg", "2.bmp", "2.jpg", "3.bmp"}));
  EXPECT_EQ(testenv::ReadBytes(folder / "1.jpg"), small);
  EXPECT_EQ(testenv::ReadBytes(folder / "2.jpg"), (std::vector<std::uint8_t>{'o', 'l', 'd'}));
  EXPECT_EQ(testenv::ReadBytes(folder / "2.bmp"), source2);
  EXPECT_EQ(testenv::ReadBytes(folder / "3.bmp"), source3);
}

INSTANTIATE_TEST_SUITE_P(Limits, FaultDiskFull, ::testing::Values("FullDisk", "FileSizeLimit"),
                         [](const auto& info) { return std::string(info.param); });

}  // namespace
