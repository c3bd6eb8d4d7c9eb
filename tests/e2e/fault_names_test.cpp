// File names that are awkward on a command line or on a terminal: a line
// feed, a leading dash, blanks at either end, bytes that are not UTF-8 (a
// Shift-JIS name among them). Each converts beside itself under its own
// bytes and is erased for good or into the trash, which takes every name.
#include <gtest/gtest.h>

#include <filesystem>

#include "terminal/terminalio.h"
#include "tests/support/bmpwriter.h"
#include "tests/support/ourjpeg.h"
#include "tests/support/programrun.h"
#include "tests/support/testenv.h"

namespace {

namespace fs = std::filesystem;

struct TName {
  std::string Stem;
};

const TName kNames[] = {
    {"line\nfeed"}, {"-dash"}, {"--help"}, {" blanks  at both ends "}, {"\xff\xfe not utf-8 \x80"},
    {"\x95\x5c"},  // Shift-JIS 表: its second byte is a backslash
};

class FaultNames : public ::testing::Test {
 protected:
  void SetUp() override {
    for (std::size_t i = 0; i < std::size(kNames); ++i) {
      const fs::path bmp = dir.Path() / (kNames[i].Stem + ".bmp");
      testenv::WriteBmp(bmp, testenv::GradientPicture(20 + int(i), 12));
      expected.push_back(testenv::OurJpeg(bmp, 80));
    }
  }
  testenv::ProgramRun Run(const std::vector<std::string>& options) {
    std::vector<std::string> arguments = options;
    for (const TName& name : kNames) arguments.push_back(name.Stem + ".bmp");
    testenv::ProgramSetup setup;
    setup.WorkingFolder = dir.Path();
    setup.Environment["XDG_DATA_HOME"] = (dir.Path() / "data").string();
    return testenv::RunProgram(VELMORA32_PATH, arguments, setup);
  }
  testenv::TempDir dir;
  std::vector<std::vector<std::uint8_t>> expected;
};

TEST_F(FaultNames, EachNameConvertsAndIsErasedForGood) {
  const auto run = Run({"/q80", "/dd", "/a"});
  EXPECT_EQ(run.Status, 0) << run.Errors;
  for (std::size_t i = 0; i < std::size(kNames); ++i) {
    EXPECT_EQ(testenv::ReadBytes(dir.Path() / (kNames[i].Stem + ".jpg")), expected[i]) << kNames[i].Stem;
    EXPECT_FALSE(fs::exists(dir.Path() / (kNames[i].Stem + ".bmp"))) << kNames[i].Stem;
    // Shown escaped: a line feed or a byte that is not UTF-8 never reaches the terminal.
    EXPECT_NE(run.Errors.find("圧縮中: " + Printable(kNames[i].Stem + ".bmp") + "\n"), std::string::npos)
        << kNames[i].Stem;
  }
}

TEST_F(FaultNames, TheTrashTakesEveryName) {
  const auto run = Run({"/q80", "/d", "/a"});
  EXPECT_EQ(run.Status, 0) << run.Errors;
  const fs::path trash = dir.Path() / "data/Trash";
  for (std::size_t i = 0; i < std::size(kNames); ++i) {
    const std::string bmp = kNames[i].Stem + ".bmp";
    EXPECT_EQ(testenv::ReadBytes(dir.Path() / (kNames[i].Stem + ".jpg")), expected[i]) << kNames[i].Stem;
    EXPECT_FALSE(fs::exists(dir.Path() / bmp)) << bmp;
    EXPECT_TRUE(fs::exists(trash / "files" / bmp)) << bmp;
    EXPECT_TRUE(fs::exists(trash / "info" / (bmp + ".trashinfo"))) << bmp;
  }
}

}  // namespace
