// NotExist.txt in a folder that others can write to. Whatever has the name is
// replaced itself: the file behind a symbolic or a hard link stays as it was.
// A FIFO (or a link to one) is refused at once with the usual "cannot create",
// where opening it for writing would wait for a reader for ever. Every
// picture survives either way.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <functional>

#include "image/imageerrors.h"
#include "platform/application.h"
#include "tests/support/bmpwriter.h"
#include "tests/support/ourjpeg.h"
#include "tests/support/programrun.h"
#include "tests/support/survivors.h"
#include "tests/support/testenv.h"

namespace {

namespace fs = std::filesystem;

TEST(FaultNotExist, WhateverHasTheNameIsReplacedOrRefusedNeverWrittenThrough) {
  struct TCase {
    const char* What;
    std::function<void(const fs::path& dir)> Make;  // makes work/NotExist.txt
    bool Written;
  };
  const TCase cases[] = {
      {"a symbolic link to a file elsewhere",
       [](const fs::path& d) {
         testenv::WriteOld(d / "elsewhere/kept.txt");
         fs::create_symlink("../elsewhere/kept.txt", d / "work/NotExist.txt");
       },
       true},
      {"a hard link to a file elsewhere",
       [](const fs::path& d) {
         testenv::WriteOld(d / "elsewhere/kept.txt");
         fs::create_hard_link(d / "elsewhere/kept.txt", d / "work/NotExist.txt");
       },
       true},
      {"a FIFO", [](const fs::path& d) { ASSERT_EQ(mkfifo((d / "work/NotExist.txt").c_str(), 0666), 0); }, false},
      {"a symbolic link to a FIFO",
       [](const fs::path& d) {
         ASSERT_EQ(mkfifo((d / "elsewhere/pipe").c_str(), 0666), 0);
         fs::create_symlink("../elsewhere/pipe", d / "work/NotExist.txt");
       },
       false},
  };
  for (const TCase& c : cases) {
    testenv::TempDir dir;
    fs::create_directory(dir.Path() / "work");
    fs::create_directory(dir.Path() / "elsewhere");
    testenv::WriteGradientBmp(dir.Path() / "work/a.bmp", 30, 20);
    const auto source = testenv::ReadBytes(dir.Path() / "work/a.bmp");
    const auto converted = testenv::OurJpeg(dir.Path() / "work/a.bmp", 80);
    c.Make(dir.Path());
    const auto made = fs::symlink_status(dir.Path() / "work/NotExist.txt").type();

    testenv::ProgramSetup setup;
    setup.WorkingFolder = dir.Path() / "work";
    setup.TimeoutSeconds = 30;  // a hang is killed, and fails below
    const auto run = testenv::RunProgram(VELMORA32_PATH, {"/q80", "/dd", "a.bmp", "missing.bmp"}, setup);

    EXPECT_EQ(run.Status, 1) << c.What << "\n" << run.Errors;  // a file was missing
    if (fs::exists(dir.Path() / "elsewhere/kept.txt")) {
      EXPECT_TRUE(testenv::IsOld(dir.Path() / "elsewhere/kept.txt")) << c.What;
    }
    if (c.Written) {
      EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(dir.Path() / "work/NotExist.txt"))) << c.What;
      EXPECT_EQ(testenv::ReadText(dir.Path() / "work/NotExist.txt"), "missing.bmp\r\n") << c.What;
      EXPECT_EQ(testenv::ReadBytes(dir.Path() / "work/a.jpg"), converted) << c.What;
      EXPECT_FALSE(fs::exists(dir.Path() / "work/a.bmp")) << c.What;
    } else {
      EXPECT_NE(run.Errors.find("[Velmora32] " + TApplication::ErrorReportText(Messages::FCreateError("NotExist.txt"))),
                std::string::npos)
          << c.What << "\n"
          << run.Errors;
      EXPECT_EQ(fs::symlink_status(dir.Path() / "work/NotExist.txt").type(), made) << c.What;
      EXPECT_EQ(testenv::ReadBytes(dir.Path() / "work/a.bmp"), source) << c.What << ": nothing converted";
      EXPECT_FALSE(fs::exists(dir.Path() / "work/a.jpg")) << c.What;
    }
    EXPECT_EQ(testenv::LostPictures(dir.Path() / "work", {source}, {"a.bmp"}, 80), std::vector<std::string>{})
        << c.What;
  }
}

}  // namespace
