// Erasing a source through the shell stand-in: into the freedesktop.org trash
// (with its info file) or for good; a file the trash cannot take stays and the
// failure is shown.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <optional>
#include <sched.h>
#include <sys/mount.h>
#include <sys/wait.h>
#include <unistd.h>

#include "platform/shellapi.h"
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

// The original place an info file records: its Path line, URL escapes
// decoded (Qt 6.4 writes the bytes as they are, later releases escape them).
std::string TrashInfoPath(const fs::path& info) {
  const std::string text = testenv::ReadText(info);
  if (text.rfind("[Trash Info]\n", 0) != 0) return "no header";
  const std::size_t start = text.find("\nPath=");
  if (start == std::string::npos || text.find("\nDeletionDate=") == std::string::npos) return "no keys";
  const std::string value = text.substr(start + 6, text.find('\n', start + 1) - start - 6);
  std::string path;
  for (std::size_t i = 0; i < value.size(); ++i) {
    if (value[i] == '%' && i + 2 < value.size()) {
      path.push_back(static_cast<char>(std::stoi(value.substr(i + 1, 2), nullptr, 16)));
      i += 2;
    } else {
      path.push_back(value[i]);
    }
  }
  return path;
}

// Points the trash at a scratch folder for the test's duration.
class EraseTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (const char* old = std::getenv("XDG_DATA_HOME")) FOld = old;
    // Not there yet: the stand-in makes the data folder and its trash.
    dataHome = dir.Path() / "data" / "home";
    setenv("XDG_DATA_HOME", dataHome.c_str(), 1);
    // Whatever a faulty trash leaves in the working folder stays in the scratch folder.
    FOldCwd = fs::current_path();
    fs::current_path(dir.Path());
  }
  void TearDown() override {
    fs::current_path(FOldCwd);
    if (FOld) setenv("XDG_DATA_HOME", FOld->c_str(), 1);
    else unsetenv("XDG_DATA_HOME");
  }

  testenv::TempDir dir;
  fs::path dataHome;
  TScriptedPresenter presenter;

 private:
  std::optional<std::string> FOld;
  fs::path FOldCwd;
};

TEST_F(EraseTest, ToTheTrashWithItsInfoFile) {
  const std::string source = dir / "写真 1.bmp";
  testenv::WriteBytes(source, {'B', 'M', 1, 2, 3});
  EXPECT_EQ(Erase(source, true), 0);
  EXPECT_FALSE(fs::exists(source));
  const fs::path trash = dataHome / "Trash";
  EXPECT_EQ(testenv::ReadBytes(trash / "files" / "写真 1.bmp"), (std::vector<std::uint8_t>{'B', 'M', 1, 2, 3}));
  EXPECT_EQ(TrashInfoPath(trash / "info" / "写真 1.bmp.trashinfo"), source);
  EXPECT_EQ(fs::status(trash).permissions() & fs::perms::all, fs::perms::owner_all);
  EXPECT_TRUE(presenter.Requests.empty());
}

TEST_F(EraseTest, ForGood) {
  const std::string source = dir / "a.bmp";
  testenv::WriteBytes(source, {'B', 'M'});
  EXPECT_EQ(Erase(source, false), 0);
  EXPECT_FALSE(fs::exists(source));
  EXPECT_FALSE(fs::exists(dataHome / "Trash"));
  EXPECT_TRUE(presenter.Requests.empty());
}

TEST_F(EraseTest, AFileTheTrashCannotTakeStaysAndTheFailureIsShown) {
  // The data folder is a file, so there can be no home trash. Qt 6.4 would
  // then use the working folder as the trash.
  fs::create_directories(dataHome.parent_path());
  testenv::WriteBytes(dataHome, {'x'});
  const fs::path work = dir.Path() / "work";
  fs::create_directory(work);
  fs::current_path(work);
  const std::string source = dir / "a.bmp";
  testenv::WriteBytes(source, {'B', 'M'});
  const int result = Erase(source, true);
  EXPECT_NE(result, 0);
  EXPECT_TRUE(fs::exists(source));
  EXPECT_TRUE(fs::is_empty(work));
  ASSERT_EQ(presenter.Requests.size(), 1u);
  EXPECT_EQ(presenter.Requests[0].Kind, mtError);
  EXPECT_EQ(presenter.Requests[0].Buttons, TMsgDlgButtons{mbOK});
  EXPECT_NE(presenter.Requests[0].Text.find(source), std::string::npos);
  EXPECT_NE(presenter.Requests[0].Text.find("ゴミ箱"), std::string::npos);
}

TEST_F(EraseTest, FailuresForGoodAreShownToo) {
  const std::string missing = dir / "gone.bmp";
  EXPECT_NE(Erase(missing, false), 0);
  ASSERT_EQ(presenter.Requests.size(), 1u);
  EXPECT_NE(presenter.Requests[0].Text.find(missing), std::string::npos);
}

TEST_F(EraseTest, ANameThatIsNotValidUtf8IsNotTrashedUnderAnotherName) {
  // Decoding the name would give "a\xEF\xBF\xBD.bmp", which also exists.
  const std::string odd = dir / "a\xFF.bmp";
  const std::string lookalike = dir / "a\xEF\xBF\xBD.bmp";
  testenv::WriteBytes(odd, {'1'});
  testenv::WriteBytes(lookalike, {'2'});
  EXPECT_NE(Erase(odd, true), 0);
  EXPECT_TRUE(fs::exists(odd));
  EXPECT_TRUE(fs::exists(lookalike));
  EXPECT_EQ(presenter.Requests.size(), 1u);
}

// A file on another device than the home folder goes to that device's own
// trash ($topdir/.Trash-$uid); when that cannot be made, the home trash cannot
// take it either (no rename across devices), so it stays. Needs a private
// mount of a scratch tmpfs, so it runs in a child process with its own mount
// namespace and is skipped where that is not allowed.
TEST_F(EraseTest, OnAnotherDevice) {
  const fs::path mnt = dir.Path() / "mnt";
  const fs::path home = dir.Path() / "home";
  fs::create_directory(mnt);
  fs::create_directory(home);
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    if (unshare(CLONE_NEWNS) != 0) _exit(77);
    if (mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) _exit(77);
    if (mount("velmora-test", mnt.c_str(), "tmpfs", 0, "mode=0755") != 0) _exit(77);
    setenv("HOME", home.c_str(), 1);
    TScriptedPresenter shown;
    const std::string uid = std::to_string(getuid());
    int failures = 0;
    // 1: the device's own trash.
    testenv::WriteBytes(mnt / "a.bmp", {'a'});
    if (Erase((mnt / "a.bmp").string(), true) != 0) failures |= 1;
    if (fs::exists(mnt / "a.bmp") || !fs::exists(mnt / (".Trash-" + uid) / "files" / "a.bmp")) failures |= 2;
    // A topdir trash may record the path relative to the device's root.
    const std::string recorded = TrashInfoPath(mnt / (".Trash-" + uid) / "info" / "a.bmp.trashinfo");
    if (recorded != (mnt / "a.bmp").string() && recorded != "a.bmp") failures |= 4;
    // 2: no usable trash on the device.
    fs::remove_all(mnt / (".Trash-" + uid));
    testenv::WriteBytes(mnt / (".Trash-" + uid), {'x'});
    testenv::WriteBytes(mnt / "b.bmp", {'b'});
    if (Erase((mnt / "b.bmp").string(), true) == 0) failures |= 8;
    if (!fs::exists(mnt / "b.bmp")) failures |= 16;
    if (shown.Requests.size() != 1) failures |= 32;
    umount(mnt.c_str());
    _exit(failures);
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status));
  if (WEXITSTATUS(status) == 77) GTEST_SKIP() << "no private mount namespace here";
  EXPECT_EQ(WEXITSTATUS(status), 0) << "failure bits";
}

}  // namespace
