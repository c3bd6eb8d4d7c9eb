// The batch over a list of paths, against the fake window and scripted
// dialogs, with real bitmaps and JPEG files in a scratch folder.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>

#include "conversion/conversion.h"
#include "image/imageerrors.h"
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
using testenv::IsOld;
using testenv::WriteGradientBmp;
using testenv::WriteOld;
using Files = std::vector<std::string>;
using Lines = std::vector<std::string>;

std::string Question(const std::string& target) { return target + "はすでに存在します。\n上書きしてよろしいですか？"; }

TEST(BatchPaths, ExtensionNameAndTarget) {
  const struct {
    std::string path, ext, name, target;
  } cases[] = {
      {"Photo.BMP", ".BMP", "Photo.BMP", "Photo.jpg"},      {"/p/a.tar.bmp", ".bmp", "a.tar.bmp", "/p/a.tar.jpg"},
      {"/p.d/readme", "", "readme", "/p.d/readme.jpg"},     {"/p/.bmp", ".bmp", ".bmp", "/p/.jpg"},
      {"rel/x\\y.bmp", ".bmp", "x\\y.bmp", "rel/x\\y.jpg"},  // '\' and ':' are name bytes here
      {"c:dir.bmp", ".bmp", "c:dir.bmp", "c:dir.jpg"},      {"/写真/表.bmp", ".bmp", "表.bmp", "/写真/表.jpg"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(ExtractFileExt(c.path), c.ext) << c.path;
    EXPECT_EQ(ExtractFileName(c.path), c.name) << c.path;
    EXPECT_EQ(JpegTargetPath(c.path), c.target) << c.path;
  }
}

class BatchTest : public ::testing::Test {
 protected:
  void SetUp() override {
    *Application = TApplication();
    Application->Title = "Velmora32";
    environment.Set("XDG_DATA_HOME", (dir.Path() / "data").string());
    presenter.FailWhenUnscripted = true;
    conversion.FormShow(nullptr, {});
    window.Log.clear();
  }
  void TearDown() override { *Application = TApplication(); }

  void Drop(const Files& files) { conversion.DropDst1FileDrop(nullptr, files, 0, 0); }
  bool Idle() const {
    return window.Panel0.empty() && window.Panel1.empty() && !window.GaugeVisible && window.SwitchesVisible;
  }
  fs::path Trash() const { return dir.Path() / "data" / "Trash"; }
  // No batch is left running: a drop now is converted before the call
  // returns, not held.
  void ExpectADropRunsAtOnce(TConversion& c, const TFakeWindow& w) {
    const std::string next = WriteGradientBmp(dir / "next.bmp");
    c.DropDst1FileDrop(nullptr, {next}, 0, 0);
    EXPECT_EQ(w.FilesBegun().back(), "next.bmp");
    EXPECT_TRUE(fs::exists(dir / "next.jpg"));
  }

  testenv::TempDir dir;
  testenv::ScopedEnvironment environment;
  TScriptedPresenter presenter;
  TFakeWindow window;
  TConversion conversion{window};
};

TEST_F(BatchTest, NothingHappensForAListWithoutBitmaps) {
  fs::create_directory(dir / "folder");
  WriteOld(dir / "notes.txt");
  Drop({});
  Drop({dir / "notes.txt", dir / "folder", dir / "missing.png", dir / "bmp"});
  EXPECT_TRUE(window.Log.empty());
  EXPECT_FALSE(fs::exists(dir / "notes.jpg"));
}

TEST_F(BatchTest, ConvertsEachBitmapAtTheQualityOfItsStartWithItsDisplay) {
  fs::create_directory(dir / "sub");
  const std::string first = WriteGradientBmp(dir / "sub/Photo.BMP", 25);
  const std::string second = WriteGradientBmp(dir / "b.bmp", 26);
  window.Quality = 60;
  std::vector<std::string> panelsWhileEncoding;
  window.OnProgress = [&](TProgressStage stage, std::uint8_t) {
    if (stage != psStarting) return;
    panelsWhileEncoding.push_back(window.Panel1);
    EXPECT_TRUE(window.GaugeVisible);
    EXPECT_FALSE(window.SwitchesVisible);
    window.Quality = 90;  // the slider moved while the first file is encoded
  };
  Drop({first, dir / "skip.txt", second});
  EXPECT_EQ(testenv::ReadBytes(dir / "sub/Photo.jpg"), testenv::OurJpeg(first, 60));
  EXPECT_EQ(testenv::ReadBytes(dir / "b.jpg"), testenv::OurJpeg(second, 90));
  EXPECT_EQ(panelsWhileEncoding, (Lines{"圧縮中: Photo.BMP", "圧縮中: b.bmp"}));
  EXPECT_EQ(window.Displays(), (Lines{"Begin Photo.BMP", "Progress 0", "Progress 100", "End", "Begin b.bmp",
                                      "Progress 0", "Progress 100", "End"}));
  EXPECT_TRUE(Idle());
  EXPECT_TRUE(fs::exists(first));  // erase-source is off
  EXPECT_TRUE(presenter.Requests.empty());
}

TEST_F(BatchTest, OneFileListAsksYesOrNo) {
  const std::string bmp = WriteGradientBmp(dir / "a.bmp"), jpg = WriteOld(dir / "a.jpg");
  presenter.Answers = {mrNo};
  Drop({bmp});
  ASSERT_EQ(presenter.Requests.size(), 1u);
  const TMessageRequest& q = presenter.Requests[0];
  EXPECT_EQ(q.Text, Question(jpg));
  EXPECT_EQ(q.Kind, mtWarning);
  EXPECT_EQ(q.Caption, "警告");
  EXPECT_EQ(q.Buttons, (TMsgDlgButtons{mbYes, mbNo}));
  EXPECT_TRUE(IsOld(jpg));
  EXPECT_EQ(window.Displays(), (Lines{"Begin a.bmp", "End"}));

  presenter.Answers = {mrYes};
  Drop({bmp});
  EXPECT_EQ(testenv::ReadBytes(jpg), testenv::OurJpeg(bmp, 80));
}

TEST_F(BatchTest, EveryEntryCountsForTheAllButton) {
  const std::string bmp = WriteGradientBmp(dir / "a.bmp");
  WriteOld(dir / "a.jpg");
  presenter.Answers = {mrCancel};  // closed without a choice: nothing written
  Drop({bmp, dir / "readme.txt"});
  ASSERT_EQ(presenter.Requests.size(), 1u);
  EXPECT_EQ(presenter.Requests[0].Buttons, (TMsgDlgButtons{mbYes, mbNo, mbAll}));
  EXPECT_TRUE(IsOld(dir / "a.jpg"));
}

TEST_F(BatchTest, NoThenAllOverThreeExistingTargets) {
  const Files files = {WriteGradientBmp(dir / "a.bmp"), WriteGradientBmp(dir / "b.bmp"),
                       WriteGradientBmp(dir / "c.bmp")};
  for (const char* name : {"a.jpg", "b.jpg", "c.jpg"}) WriteOld(dir / name);
  presenter.Answers = {mrNo, mrAll};
  Drop(files);
  ASSERT_EQ(presenter.Requests.size(), 2u);
  EXPECT_EQ(presenter.Requests[0].Text, Question(dir / "a.jpg"));
  EXPECT_EQ(presenter.Requests[1].Text, Question(dir / "b.jpg"));
  EXPECT_TRUE(IsOld(dir / "a.jpg"));
  EXPECT_FALSE(IsOld(dir / "b.jpg"));
  EXPECT_FALSE(IsOld(dir / "c.jpg"));

  // The next batch asks again.
  presenter.Answers = {mrNo, mrNo, mrNo};
  Drop(files);
  EXPECT_EQ(presenter.Requests.size(), 5u);
}

TEST_F(BatchTest, OverwriteAllReplacesWithoutAsking) {
  TFakeWindow w;
  TConversion c(w);
  c.FormShow(nullptr, {"/a"});
  const std::string bmp = WriteGradientBmp(dir / "a.bmp");
  WriteOld(dir / "a.jpg");
  c.DropDst1FileDrop(nullptr, {bmp, bmp}, 0, 0);
  EXPECT_TRUE(presenter.Requests.empty());
  EXPECT_EQ(testenv::ReadBytes(dir / "a.jpg"), testenv::OurJpeg(bmp, 80));
}

TEST_F(BatchTest, ErasesTheSourceAfterItsJpegToTheTrashOrForGood) {
  const std::string a = WriteGradientBmp(dir / "a.bmp"), b = WriteGradientBmp(dir / "b.bmp");
  window.EraseChecked = true;
  window.AllowUndoChecked = true;
  Drop({a});
  EXPECT_FALSE(fs::exists(a));
  EXPECT_TRUE(fs::exists(dir / "a.jpg"));
  EXPECT_TRUE(fs::exists(Trash() / "files" / "a.bmp"));
  EXPECT_TRUE(fs::exists(Trash() / "info" / "a.bmp.trashinfo"));

  window.AllowUndoChecked = false;
  Drop({b});
  EXPECT_FALSE(fs::exists(b));
  EXPECT_TRUE(fs::exists(dir / "b.jpg"));
  EXPECT_FALSE(fs::exists(Trash() / "files" / "b.bmp"));
  EXPECT_TRUE(presenter.Requests.empty());
}

TEST_F(BatchTest, NoEraseWithoutAJpegWritten) {
  const std::string a = WriteGradientBmp(dir / "a.bmp"), b = WriteGradientBmp(dir / "b.bmp");
  window.EraseChecked = true;
  window.AllowUndoChecked = false;
  WriteOld(dir / "a.jpg");
  fs::create_directory(dir / "b.jpg");  // a folder is no file: written, and the write fails
  presenter.Answers = {mrNo};
  EXPECT_THROW(Drop({a, b}), EFCreateError);
  EXPECT_TRUE(fs::exists(a));
  EXPECT_TRUE(IsOld(dir / "a.jpg"));
  EXPECT_TRUE(fs::exists(b));
  EXPECT_TRUE(Idle());
}

TEST_F(BatchTest, AFileTheTrashCannotTakeStaysAndTheBatchGoesOn) {
  const std::string a = WriteGradientBmp(dir / "a.bmp"), b = WriteGradientBmp(dir / "b.bmp");
  testenv::WriteBytes(dir / "data", {'x'});  // no home trash can be made
  window.EraseChecked = true;
  window.AllowUndoChecked = true;
  presenter.FailWhenUnscripted = false;
  Drop({a, b});
  EXPECT_TRUE(fs::exists(a));
  EXPECT_TRUE(fs::exists(b));
  EXPECT_TRUE(fs::exists(dir / "a.jpg"));
  EXPECT_TRUE(fs::exists(dir / "b.jpg"));
  ASSERT_EQ(presenter.Requests.size(), 2u);
  EXPECT_EQ(presenter.Requests[0].Kind, mtError);
}

TEST_F(BatchTest, FiveBitmapsTheThirdUnreadable) {
  Files files;
  for (int i = 1; i <= 5; ++i) files.push_back(WriteGradientBmp(dir / (std::to_string(i) + ".bmp"), 24 + i));
  testenv::WriteBytes(files[2], {'B', 'M', 0, 0});
  window.EraseChecked = true;
  window.AllowUndoChecked = false;
  try {
    Drop(files);
    ADD_FAILURE() << "no error";
  } catch (const Exception& e) {
    EXPECT_FALSE(e.Message.empty());
  }
  for (int i = 1; i <= 5; ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(fs::exists(files[i - 1]), i >= 3);
    EXPECT_EQ(fs::exists(dir / (std::to_string(i) + ".jpg")), i <= 2);
  }
  EXPECT_EQ(window.FilesBegun(), (Lines{"1.bmp", "2.bmp", "3.bmp"}));
  EXPECT_EQ(window.Log.back(), "End");
  EXPECT_TRUE(Idle());
  ExpectADropRunsAtOnce(conversion, window);
}

TEST_F(BatchTest, AFolderNamedLikeABitmapEndsTheBatchWithTheLoadError) {
  fs::create_directory(dir / "pics.bmp");
  const std::string after = WriteGradientBmp(dir / "after.bmp");
  EXPECT_THROW(Drop({dir / "pics.bmp", after}), Exception);
  EXPECT_FALSE(fs::exists(dir / "after.jpg"));
  EXPECT_EQ(window.Displays(), (Lines{"Begin pics.bmp", "End"}));
}

// A drop and a GO press arriving while a file is encoded (the progress
// notification dispatches messages) wait for the running batch, then run in
// arrival order; the GO batch still closes the window after it.
TEST_F(BatchTest, RequestsDuringABatchAreHeldAndRunAfterIt) {
  const std::string waiting = WriteGradientBmp(dir / "waiting.bmp");
  TFakeWindow w;
  TConversion c(w);
  c.FormShow(nullptr, {waiting});  // waits for GO
  const std::string a = WriteGradientBmp(dir / "a.bmp"), b = WriteGradientBmp(dir / "b.bmp");
  const std::string later = WriteGradientBmp(dir / "later.bmp");
  testenv::WriteBytes(dir / "bad.bmp", {'x'});
  presenter.FailWhenUnscripted = false;
  bool sent = false;
  w.OnProgress = [&](TProgressStage, std::uint8_t) {
    if (sent) return;
    sent = true;
    c.DropDst1FileDrop(nullptr, {later, dir / "bad.bmp"}, 0, 0);
    c.GoBatch(nullptr);
    EXPECT_EQ(w.FilesBegun(), Lines{"a.bmp"});  // nothing started inside the running batch
  };
  c.DropDst1FileDrop(nullptr, {a, b}, 0, 0);
  EXPECT_EQ(w.FilesBegun(), (Lines{"a.bmp", "b.bmp", "later.bmp", "bad.bmp", "waiting.bmp"}));
  // The held drop's error was reported on its own; GO went on after it.
  ASSERT_EQ(presenter.Requests.size(), 1u);
  EXPECT_EQ(presenter.Requests[0].Caption, "Velmora32");
  EXPECT_EQ(presenter.Requests[0].Kind, mtError);
  for (const char* jpg : {"a.jpg", "b.jpg", "later.jpg", "waiting.jpg"}) EXPECT_TRUE(fs::exists(dir / jpg)) << jpg;
  EXPECT_TRUE(w.Closed);
  ExpectADropRunsAtOnce(c, w);
}

// The user closes the window while a batch runs, after a drop was taken:
// the application is told to end at once, so the running batch goes on
// without its questions (b.jpg is kept, as Cancel keeps it), the taken drop
// is converted too, and only then does the handler return.
TEST_F(BatchTest, ClosingDuringABatchConvertsEveryTakenFileWithoutAsking) {
  const std::string a = WriteGradientBmp(dir / "a.bmp"), b = WriteGradientBmp(dir / "b.bmp");
  const std::string c = WriteGradientBmp(dir / "c.bmp"), held = WriteGradientBmp(dir / "held.bmp");
  WriteOld(dir / "b.jpg");
  window.OnProgress = [&](TProgressStage stage, std::uint8_t) {
    if (stage != psStarting || window.FilesBegun().size() != 1) return;
    Drop({held});
    conversion.CloseWindow();
    EXPECT_TRUE(window.Closed);
  };
  presenter.Answers = {mrYes};  // what a person would have answered
  const int unseen = MessagesUnseenAtTheEnd();
  Drop({a, b, c});
  EXPECT_TRUE(presenter.Requests.empty());
  EXPECT_EQ(MessagesUnseenAtTheEnd() - unseen, 1);
  EXPECT_TRUE(IsOld(dir / "b.jpg"));
  for (const char* jpg : {"c.jpg", "held.jpg"}) EXPECT_TRUE(fs::exists(dir / jpg)) << jpg;
  EXPECT_EQ(window.FilesBegun(), (Lines{"a.bmp", "b.bmp", "c.bmp", "held.bmp"}));
  EXPECT_EQ(std::count(window.Log.begin(), window.Log.end(), "Close"), 1);
}

// A drop the window took just before a batch closes it is still a posted
// message when the batch ends: it is delivered and converted before the
// handler returns, its questions answered Cancel like every one after a close.
TEST_F(BatchTest, ADropOnItsWayWhenGoEndsIsConvertedBeforeTheEnd) {
  const std::string waiting = WriteGradientBmp(dir / "waiting.bmp"), late = WriteGradientBmp(dir / "late.bmp");
  WriteOld(dir / "late.jpg");
  const std::string lateNew = WriteGradientBmp(dir / "late2.bmp");
  TFakeWindow w;
  TConversion c(w);
  c.FormShow(nullptr, {waiting});  // waits for GO
  // Taken as waiting.bmp's encoding ends; delivered at the next dispatch.
  w.OnProgress = [&](TProgressStage stage, std::uint8_t) {
    if (stage == psEnding && w.DropsInFlight == 0 && w.FilesBegun().size() == 1) w.DropsInFlight = 1;
  };
  int rounds = 0;
  Application->OnProcessMessages = [&] {
    if (w.DropsInFlight == 0 || ++rounds < 3) return;  // a slow window system
    w.DropsInFlight = 0;
    c.DropDst1FileDrop(nullptr, {late, lateNew}, 0, 0);
  };
  presenter.DefaultAnswer = mrYes;
  c.GoBatch(nullptr);
  EXPECT_EQ(w.FilesBegun(), (Lines{"waiting.bmp", "late.bmp", "late2.bmp"}));
  EXPECT_TRUE(presenter.Requests.empty());
  EXPECT_TRUE(IsOld(dir / "late.jpg"));
  EXPECT_TRUE(fs::exists(dir / "late2.jpg"));
  EXPECT_TRUE(w.Closed);
}

TEST_F(BatchTest, GoConvertsThePendingFilesAndClosesUnlessTheBatchFails) {
  const std::string a = WriteGradientBmp(dir / "a.bmp");
  testenv::WriteBytes(dir / "bad.bmp", {'x'});
  {
    TFakeWindow w;
    TConversion c(w);
    c.FormShow(nullptr, {a});
    c.GoBatch(nullptr);
    EXPECT_TRUE(fs::exists(dir / "a.jpg"));
    EXPECT_TRUE(w.Closed);
  }
  *Application = TApplication();
  TFakeWindow w;
  TConversion c(w);
  c.FormShow(nullptr, {dir / "bad.bmp"});
  EXPECT_THROW(c.GoBatch(nullptr), Exception);
  EXPECT_FALSE(w.Closed);
}

}  // namespace
