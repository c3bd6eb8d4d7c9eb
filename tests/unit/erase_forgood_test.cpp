// Erasing a source for good through the shell stand-in, and its failure
// shown. Erasing into the trash is trash_test.cpp.
#include <gtest/gtest.h>

#include <filesystem>

#include "platform/shellapi.h"
#include "tests/support/scopedenv.h"
#include "tests/support/scriptedpresenter.h"
#include "tests/support/testenv.h"

namespace {

namespace fs = std::filesystem;

int Erase(const std::string& path, bool toTrash) {
  std::string from = path;
  from.push_back('\0');
  SHFILEOPSTRUCTA op;
  op.hwnd = 42;
  op.wFunc = FO_DELETE;
  op.pFrom = from.c_str();
  op.fFlags = FOF_SILENT | FOF_NOCONFIRMATION | FOF_FILESONLY | (toTrash ? FOF_ALLOWUNDO : 0);
  return SHFileOperationA(&op);
}

// Points the trash at a scratch folder for the test's duration.
class EraseTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Not there yet: the stand-in makes the data folder and its trash.
    dataHome = dir.Path() / "data" / "home";
    environment.Set("XDG_DATA_HOME", dataHome.string());
    environment.ChangeFolder(dir.Path());
  }

  testenv::TempDir dir;
  testenv::ScopedEnvironment environment;  // goes before the folder it changed into
  fs::path dataHome;
  TScriptedPresenter presenter;
};

TEST_F(EraseTest, ForGood) {
  const std::string source = dir / "a.bmp";
  testenv::WriteBytes(source, {'B', 'M'});
  EXPECT_EQ(Erase(source, false), 0);
  EXPECT_FALSE(fs::exists(source));
  EXPECT_FALSE(fs::exists(dataHome / "Trash"));
  EXPECT_TRUE(presenter.Requests.empty());
}

TEST_F(EraseTest, FailuresForGoodAreShownToo) {
  const std::string missing = dir / "gone.bmp";
  EXPECT_NE(Erase(missing, false), 0);
  ASSERT_EQ(presenter.Requests.size(), 1u);
  EXPECT_NE(presenter.Requests[0].Text.find(missing), std::string::npos);
}

}  // namespace
