// The target folder is read-only (a read-only mount, which holds for root as
// well): the program reports that it cannot create the JPEG file, and nothing
// in the folder changes, the sources to be erased included.
#include <gtest/gtest.h>

#include <filesystem>
#include <map>

#include "image/imageerrors.h"
#include "platform/application.h"
#include "tests/support/bmpwriter.h"
#include "tests/support/mounts.h"
#include "tests/support/programrun.h"
#include "tests/support/testenv.h"

namespace {

namespace fs = std::filesystem;

std::map<std::string, std::vector<std::uint8_t>> Snapshot(const fs::path& folder) {
  std::map<std::string, std::vector<std::uint8_t>> files;
  for (const auto& entry : fs::directory_iterator(folder))
    files[entry.path().filename().string()] = testenv::ReadBytes(entry.path());
  return files;
}

TEST(FaultReadOnly, NothingIsWrittenOrErasedInAReadOnlyFolder) {
  if (const std::string why = testenv::EnterPrivateMounts(); !why.empty()) GTEST_SKIP() << why;
  testenv::TempDir dir;
  const fs::path folder = dir.Path() / "photos";
  fs::create_directory(folder);
  testenv::WriteBmp(folder / "a.bmp", testenv::GradientPicture(40, 30));
  testenv::WriteBmp(folder / "b.bmp", testenv::GradientPicture(41, 30));
  testenv::WriteBytes(folder / "b.jpg", {'o', 'l', 'd'});
  const auto before = Snapshot(folder);
  ASSERT_EQ(testenv::MakeReadOnly(folder), "");
  struct TUnmount {
    fs::path Folder;
    ~TUnmount() { testenv::Unmount(Folder); }
  } unmount{folder};

  struct TCase {
    std::vector<std::string> Arguments;
    std::string Target;
  };
  const TCase cases[] = {
      {{"/dd", "/a", "photos/a.bmp"}, "photos/a.jpg"},             // a new file, the source to be erased for good
      {{"/d", "/a", "photos/b.bmp"}, "photos/b.jpg"},              // replacing a file, the source to go to the trash
      {{"/q50", "photos/a.bmp", "photos/b.bmp"}, "photos/a.jpg"},  // the batch ends at the first
  };
  for (const TCase& c : cases) {
    testenv::ProgramSetup setup;
    setup.WorkingFolder = dir.Path();
    setup.Environment["XDG_DATA_HOME"] = (dir.Path() / "data").string();
    const auto run = testenv::RunProgram(VELMORA32_PATH, c.Arguments, setup);
    EXPECT_EQ(run.Status, 1) << run.Errors;
    // The line names the bitmap whose JPEG file could not be made.
    const std::string source = c.Target.substr(0, c.Target.size() - 4) + ".bmp";
    EXPECT_NE(run.Errors.find("[Velmora32] " + TApplication::ErrorReportText(Messages::FCreateError(c.Target)) +
                              "（ファイル: " + source + "）\n"),
              std::string::npos)
        << run.Errors;
    EXPECT_EQ(Snapshot(folder), before) << c.Arguments.front();
  }
}

}  // namespace
