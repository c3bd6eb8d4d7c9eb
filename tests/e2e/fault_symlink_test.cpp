// The JPEG target is a symbolic link. A link to a file, or to nothing (dangling,
// or in a loop), gives way to the new JPEG file: the link itself is replaced,
// the file it led to stays as it was, the source is erased. A link to what
// cannot be a JPEG file (a folder, a read-only file) or back to the source
// itself is an error that changes nothing.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <functional>

#include "image/imageerrors.h"
#include "platform/application.h"
#include "tests/support/bmpwriter.h"
#include "tests/support/ourjpeg.h"
#include "tests/support/programrun.h"
#include "tests/support/testenv.h"

namespace {

namespace fs = std::filesystem;

// Runs the program once for each kind of link in a table, each time in a fresh temporary folder,
// so no case sees another's files. The order matters: the bitmap is written, its bytes and
// expected JPEG are recorded, the link is planted, and only then does the program run, since a
// successful run erases the bitmap. The case's flag then picks the checks: a replaced link and an
// erased source, or a folder left as it was with the error reported.
TEST(FaultSymlink, TargetLinks) {
  struct TCase {
    const char* What;
    // Called once both folders and a.bmp exist. Relative link texts resolve from photos, where the
    // link lies, so "../elsewhere" is the folder beside it.
    std::function<void(const fs::path& dir)> Link;  // makes photos/a.jpg a link
    bool Converts;
  };
  const TCase cases[] = {
      {"to a file elsewhere",
       [](const fs::path& d) {
         testenv::WriteBytes(d / "elsewhere/kept.jpg", {'o', 'l', 'd'});
         fs::create_symlink("../elsewhere/kept.jpg", d / "photos/a.jpg");
       },
       true},
      {"dangling", [](const fs::path& d) { fs::create_symlink("../elsewhere/none.jpg", d / "photos/a.jpg"); }, true},
      {"to itself", [](const fs::path& d) { fs::create_symlink("a.jpg", d / "photos/a.jpg"); }, true},
      {"to a folder", [](const fs::path& d) { fs::create_symlink("../elsewhere", d / "photos/a.jpg"); }, false},
      {"to a read-only file",
       [](const fs::path& d) {
         testenv::WriteBytes(d / "elsewhere/kept.jpg", {'o', 'l', 'd'});
         chmod((d / "elsewhere/kept.jpg").c_str(), 0444);
         fs::create_symlink("../elsewhere/kept.jpg", d / "photos/a.jpg");
       },
       false},
      {"to the source", [](const fs::path& d) { fs::create_symlink("a.bmp", d / "photos/a.jpg"); }, false},
      {"to the source through its folder",
       [](const fs::path& d) {
         // The link text names "same", not photos, so comparing path texts would not show that it
         // leads to the source.
         fs::create_directory_symlink("photos", d / "same");
         fs::create_symlink("../same/a.bmp", d / "photos/a.jpg");
       },
       false},
  };
  for (const TCase& c : cases) {
    testenv::TempDir dir;
    fs::create_directory(dir.Path() / "photos");
    fs::create_directory(dir.Path() / "elsewhere");
    testenv::WriteBmp(dir.Path() / "photos/a.bmp", testenv::GradientPicture(30, 20));
    const auto source = testenv::ReadBytes(dir.Path() / "photos/a.bmp");
    const auto converted = testenv::OurJpeg(dir.Path() / "photos/a.bmp", 80);
    c.Link(dir.Path());
    // Reads the link's own text without following it, so this works for the dangling link and the
    // loop too.
    const fs::path link = fs::read_symlink(dir.Path() / "photos/a.jpg");
    const bool pointedAtFile = fs::exists(dir.Path() / "elsewhere/kept.jpg");

    testenv::ProgramSetup setup;
    setup.WorkingFolder = dir.Path();
    const auto run = testenv::RunProgram(VELMORA32_PATH, {"/q80", "/dd", "/a", "photos/a.bmp"}, setup);

    if (c.Converts) {
      EXPECT_EQ(run.Status, 0) << c.What << "\n" << run.Errors;
      // Needed beside the byte comparison, which follows links and would also pass if the JPEG had
      // been written through one.
      EXPECT_FALSE(fs::is_symlink(dir.Path() / "photos/a.jpg")) << c.What << ": the link itself is replaced";
      EXPECT_EQ(testenv::ReadBytes(dir.Path() / "photos/a.jpg"), converted) << c.What;
      if (pointedAtFile) {
        EXPECT_EQ(testenv::ReadBytes(dir.Path() / "elsewhere/kept.jpg"), (std::vector<std::uint8_t>{'o', 'l', 'd'}));
      } else {
        // Writing through the dangling link would have created this file.
        EXPECT_FALSE(fs::exists(dir.Path() / "elsewhere/none.jpg")) << c.What << ": nothing written through the link";
      }
      EXPECT_FALSE(fs::exists(dir.Path() / "photos/a.bmp")) << c.What;
    } else {
      EXPECT_EQ(fs::read_symlink(dir.Path() / "photos/a.jpg"), link) << c.What << ": the link stays";
      EXPECT_EQ(run.Status, 1) << c.What << "\n" << run.Errors;
      EXPECT_NE(run.Errors.find("[Velmora32] " + TApplication::ErrorReportText(Messages::FCreateError("photos/a.jpg"))),
                std::string::npos)
          << c.What << "\n"
          << run.Errors;
      EXPECT_EQ(testenv::ReadBytes(dir.Path() / "photos/a.bmp"), source) << c.What << ": the source as it was";
      if (pointedAtFile) {
        EXPECT_EQ(testenv::ReadBytes(dir.Path() / "elsewhere/kept.jpg"), (std::vector<std::uint8_t>{'o', 'l', 'd'}));
      }
      std::size_t files = 0;
      // The iterator lists a link as an entry of its own, so a.bmp and a.jpg make 2; a leftover
      // temporary file would make 3.
      for ([[maybe_unused]] const auto& e : fs::directory_iterator(dir.Path() / "photos")) ++files;
      EXPECT_EQ(files, 2u) << c.What << ": nothing new beside the source";
    }
  }
}

}  // namespace
