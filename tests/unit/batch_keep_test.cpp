// What a run keeps safe beyond one entry: a JPEG file it wrote is never
// replaced by the picture of another bitmap (photo.bmp and photo.BMP are two
// files with one target here), and a JPEG file that replaces an erased bitmap
// keeps that bitmap's date.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>

#include <ctime>
#include <deque>
#include <filesystem>

#include "conversion/conversion.h"
#include "image/paths.h"
#include "platform/application.h"
#include "tests/support/bmpwriter.h"
#include "tests/support/fakewindow.h"
#include "tests/support/ourjpeg.h"
#include "tests/support/scopedenv.h"
#include "tests/support/scriptedpresenter.h"
#include "tests/support/testenv.h"

namespace {

namespace fs = std::filesystem;
using Args = std::vector<std::string>;
using Bytes = std::vector<std::uint8_t>;

class BatchKeepTest : public ::testing::Test {
 protected:
  void SetUp() override {
    *Application = TApplication();
    Application->Title = "Velmora32";
    environment.Set("XDG_DATA_HOME", (dir.Path() / "data").string());
    environment.ChangeFolder(dir.Path());
    presenter.FailWhenUnscripted = true;
  }
  void TearDown() override { *Application = TApplication(); }

  testenv::TempDir dir;
  testenv::ScopedEnvironment environment;  // goes before the folder it changed into
  TScriptedPresenter presenter;
};

std::string Refused(const std::string& target, const std::string& earlier, const std::string& path) {
  return "ファイル " + target + " は " + earlier + " から作成したため、" + path + " は変換しませんでした。";
}

// The two bitmaps in one list, with every combination of options: the first
// picture is never lost, the second bitmap is kept, and one error names them.
TEST_F(BatchKeepTest, TwoBitmapsForOneJpegLoseNothing) {
  const struct {
    Args options;
    bool jpegBefore;
    std::deque<int> answers;  // to the overwrite question for the first
  } rows[] = {
      {{}, false, {}},      {{}, true, {mrAll}},      {{"/a"}, true, {}},        {{"/d"}, false, {}},
      {{"/dd"}, false, {}}, {{"/a", "/d"}, true, {}}, {{"/a", "/dd"}, true, {}},
  };
  int n = 0;
  for (const auto& row : rows) {
    std::string options;
    for (const auto& o : row.options) options += o + " ";
    SCOPED_TRACE(options + (row.jpegBefore ? "(photo.jpg there)" : ""));
    *Application = TApplication();
    const fs::path folder = dir.Path() / std::to_string(++n);
    fs::create_directory(folder);
    const std::string lower = testenv::WriteGradientBmp(folder / "photo.bmp", 25);
    const std::string upper = testenv::WriteGradientBmp(folder / "photo.BMP", 26);
    const std::string jpg = (folder / "photo.jpg").string();
    const Bytes first = testenv::OurJpeg(lower, 80), upperBytes = testenv::ReadBytes(upper);
    if (row.jpegBefore) testenv::WriteOld(jpg);
    presenter.Requests.clear();
    presenter.Answers = row.answers;
    presenter.Answers.push_back(mrOk);  // the error

    TFakeWindow w;
    TConversion c(w);
    c.FormShow(nullptr, row.options);
    EXPECT_NO_THROW(c.DropDst1FileDrop(nullptr, {lower, upper}, 0, 0));  // the batch went on

    EXPECT_EQ(testenv::ReadBytes(jpg), first);
    EXPECT_EQ(testenv::ReadBytes(upper), upperBytes);
    EXPECT_EQ(fs::exists(lower), !w.EraseChecked);
    ASSERT_FALSE(presenter.Requests.empty());
    const TMessageRequest& shown = presenter.Requests.back();
    EXPECT_EQ(shown.Kind, mtError);
    EXPECT_EQ(shown.Buttons, TMsgDlgButtons{mbOK});
    EXPECT_EQ(shown.Text, Refused(jpg, lower, upper));
    EXPECT_EQ(presenter.Requests.size(), row.answers.size() + 1);  // no question for the second
    EXPECT_EQ(w.FilesBegun(), (std::vector<std::string>{"photo.bmp", "photo.BMP"}));
  }
}

// Later batches of the run remember the file, whatever name reaches it: a
// relative path, or a link to it. The same bitmap may still be converted again.
TEST_F(BatchKeepTest, RememberedAcrossBatchesByTheFileNotItsName) {
  const std::string photo = testenv::WriteGradientBmp(dir / "photo.bmp", 25);
  const std::string upper = testenv::WriteGradientBmp(dir / "photo.BMP", 26);
  const std::string alias = testenv::WriteGradientBmp(dir / "alias.bmp", 27);
  const Bytes first = testenv::OurJpeg(photo, 80);
  TFakeWindow w;
  TConversion c(w);
  c.FormShow(nullptr, {"/a"});
  c.DropDst1FileDrop(nullptr, {photo}, 0, 0);
  fs::create_symlink("photo.jpg", dir / "alias.jpg");

  presenter.Answers = {mrOk, mrOk};
  c.DropDst1FileDrop(nullptr, {"./photo.BMP"}, 0, 0);
  c.DropDst1FileDrop(nullptr, {alias}, 0, 0);
  ASSERT_EQ(presenter.Requests.size(), 2u);
  EXPECT_EQ(presenter.Requests[0].Text, Refused("./photo.jpg", photo, "./photo.BMP"));
  EXPECT_EQ(presenter.Requests[1].Text, Refused(dir / "alias.jpg", photo, alias));
  EXPECT_EQ(testenv::ReadBytes(dir / "photo.jpg"), first);

  // Another quality for the same bitmap, in a later batch.
  w.Quality = 40;
  c.DropDst1FileDrop(nullptr, {"./photo.bmp"}, 0, 0);
  EXPECT_EQ(testenv::ReadBytes(dir / "photo.jpg"), testenv::OurJpeg(photo, 40));
  EXPECT_EQ(presenter.Requests.size(), 2u);

  // Another run knows nothing of it.
  TFakeWindow other;
  TConversion next(other);
  next.FormShow(nullptr, {"/a"});
  next.DropDst1FileDrop(nullptr, {upper}, 0, 0);
  EXPECT_EQ(testenv::ReadBytes(dir / "photo.jpg"), testenv::OurJpeg(upper, 80));
}

struct timespec At(std::time_t seconds, long nanoseconds) {
  struct timespec t {};
  t.tv_sec = seconds;
  t.tv_nsec = nanoseconds;
  return t;
}

struct stat Stat(const std::string& path) {
  struct stat st {};
  EXPECT_EQ(stat(path.c_str(), &st), 0) << path;
  return st;
}

bool operator==(const struct timespec& a, const struct timespec& b) {
  return a.tv_sec == b.tv_sec && a.tv_nsec == b.tv_nsec;
}

// A JPEG file that replaces an erased bitmap takes the bitmap's modification
// and access times, to the nanosecond; one whose bitmap stays is new.
TEST_F(BatchKeepTest, AnErasedBitmapsJpegKeepsItsDate) {
  const struct timespec modified = At(981173106, 123456789);   // 2001-02-03
  const struct timespec accessed = At(1012345678, 987654321);  // 2002-01-29
  const struct {
    const char* name;
    bool erase, toTrash, trashBroken;
    bool keepsDate;
  } cases[] = {
      {"kept.bmp", false, false, false, false},
      {"trashed.bmp", true, true, false, true},
      {"deleted.bmp", true, false, false, true},
      {"untrashable.bmp", true, true, true, false},  // the trash cannot take it: it stays
  };
  int width = 24;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string bmp = testenv::WriteGradientBmp(dir / c.name, ++width);
    const Bytes expected = testenv::OurJpeg(bmp, 80);  // reading moves the access time: first
    const struct timespec times[2] = {accessed, modified};
    ASSERT_EQ(utimensat(AT_FDCWD, bmp.c_str(), times, 0), 0);
    fs::remove_all(dir / "data");
    if (c.trashBroken) testenv::WriteBytes(dir / "data", {'x'});
    presenter.FailWhenUnscripted = !c.trashBroken;
    TFakeWindow w;
    w.EraseChecked = c.erase;
    w.AllowUndoChecked = c.toTrash;
    TConversion conversion(w);
    conversion.FormShow(nullptr, {});
    const std::time_t before = std::time(nullptr);
    conversion.DropDst1FileDrop(nullptr, {bmp}, 0, 0);
    const std::time_t after = std::time(nullptr);

    const std::string jpg = JpegTargetPath(bmp);
    const struct stat st = Stat(jpg);  // before anything reads it
    EXPECT_EQ(fs::exists(bmp), !c.erase || c.trashBroken);
    if (c.keepsDate) {
      EXPECT_TRUE(st.st_mtim == modified) << st.st_mtim.tv_sec << "." << st.st_mtim.tv_nsec;
      EXPECT_TRUE(st.st_atim == accessed) << st.st_atim.tv_sec << "." << st.st_atim.tv_nsec;
    } else {
      EXPECT_GE(st.st_mtim.tv_sec, before - 1);
      EXPECT_LE(st.st_mtim.tv_sec, after + 1);
    }
    EXPECT_EQ(testenv::ReadBytes(jpg), expected);
  }
}

}  // namespace
