// The built program without a terminal, given two bitmaps for one JPEG file
// with overwrite-all and erase-for-good: the first picture stays, the second
// bitmap is kept, the message names them, and the exit status says that not
// everything was converted.
#include <gtest/gtest.h>

#include <filesystem>

#include "tests/support/bmpwriter.h"
#include "tests/support/ourjpeg.h"
#include "tests/support/programrun.h"
#include "tests/support/testenv.h"

namespace {

namespace fs = std::filesystem;

TEST(TerminalKeep, TwoBitmapsForOneJpegLoseNothing) {
  testenv::TempDir dir;
  testenv::WriteBmp(dir / "photo.bmp", testenv::GradientPicture(40, 30));
  testenv::WriteBmp(dir / "photo.BMP", testenv::GradientPicture(41, 30));
  const auto second = testenv::ReadBytes(dir / "photo.BMP");
  const auto first = testenv::OurJpeg(dir / "photo.bmp", 80);
  testenv::ProgramSetup setup;
  setup.WorkingFolder = dir.Path();
  setup.Environment["XDG_DATA_HOME"] = (dir.Path() / "data").string();
  const auto run = testenv::RunProgram(VELMORA32_PATH, {"/a", "/dd", "photo.bmp", "photo.BMP"}, setup);
  EXPECT_EQ(run.Status, 1) << run.Errors;
  EXPECT_EQ(testenv::ReadBytes(dir / "photo.jpg"), first);
  EXPECT_FALSE(fs::exists(dir / "photo.bmp"));
  EXPECT_EQ(testenv::ReadBytes(dir / "photo.BMP"), second);
  EXPECT_NE(run.Errors.find("photo.jpg は photo.bmp から作成したため、photo.BMP は変換しませんでした。"),
            std::string::npos)
      << run.Errors;
}

}  // namespace
