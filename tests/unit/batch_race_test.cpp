// The batch when other programs touch its files while it runs (the fake
// window's progress notifications stand for the time an encoding takes): a
// JPEG name taken meanwhile, a source changed while it is encoded, a source
// cut short, and the record an erased bitmap leaves on its JPEG file.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/wait.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <set>
#include <tuple>

#include "conversion/batch.h"
#include "conversion/conversion.h"
#include "conversion/messages.h"
#include "image/hiddenfiles.h"
#include "image/imageerrors.h"
#include "image/sourcefile.h"
#include "platform/application.h"
#include "signals/signalowner.h"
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

const Bytes kOld = {'o', 'l', 'd'};

class BatchRaceTest : public ::testing::Test {
 protected:
  void SetUp() override {
    *Application = TApplication();
    Application->Title = "Velmora32";
    environment.Set("XDG_DATA_HOME", (dir.Path() / "data").string());
    environment.ChangeFolder(dir.Path());
  }
  void TearDown() override { *Application = TApplication(); }

  // Runs one batch over `files` with the options; `during` runs at each
  // progress notification of an encoding, with the number of the encoding.
  void Convert(const Args& options, const Args& files, std::function<void(int encoding)> during = nullptr) {
    TFakeWindow w;
    int encodings = 0;
    w.OnProgress = [&](TProgressStage stage, std::uint8_t) {
      if (stage == psStarting) ++encodings;
      if (stage == psStarting && during) during(encodings);
    };
    TConversion c(w);
    c.FormShow(nullptr, options);
    try {
      c.DropDst1FileDrop(nullptr, files, 0, 0);
    } catch (const std::exception& e) {
      error = e.what();
    }
    encodingsRun = encodings;
  }
  Bytes Jpeg(const std::string& bmp) { return testenv::OurJpeg(dir / bmp, 80); }

  testenv::TempDir dir;
  testenv::ScopedEnvironment environment;  // goes before the folder it changed into
  TScriptedPresenter presenter;
  std::string error;
  int encodingsRun = 0;
};

// The name was free when checked and another program took it while the
// picture was encoded: the question, as for any existing JPEG file, and with
// No the other program's file and the source stay.
TEST_F(BatchRaceTest, ANameTakenWhileEncodingIsAnExistingJpeg) {
  const struct {
    const char* What;
    Args Options;
    std::vector<int> Answers;
    bool Replaced;
  } rows[] = {
      {"answered No", {"/dd"}, {mrNo}, false},
      {"answered Yes", {"/dd"}, {mrYes}, true},
      {"nobody answers", {"/dd"}, {mrCancel}, false},
      {"/a", {"/dd", "/a"}, {}, true},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.What);
    testenv::WriteBmp(dir / "a.bmp", testenv::GradientPicture(30, 20));
    fs::remove(dir / "a.jpg");
    const Bytes converted = Jpeg("a.bmp");
    presenter.Requests.clear();
    presenter.Answers.assign(row.Answers.begin(), row.Answers.end());
    Convert(row.Options, {"a.bmp"}, [&](int) { testenv::WriteBytes(dir / "a.jpg", kOld); });
    EXPECT_EQ(testenv::ReadBytes(dir / "a.jpg"), row.Replaced ? converted : kOld);
    EXPECT_EQ(fs::exists(dir / "a.bmp"), !row.Replaced);
    ASSERT_EQ(presenter.Requests.size(), row.Answers.size());
    if (!row.Answers.empty()) {
      EXPECT_EQ(presenter.Requests[0].Text, Messages::OverwriteQuestion("a.jpg"));
    }
    EXPECT_EQ(error, "");
  }
}

// A change during the first encoding encodes the file once more, as it is
// then; a change during that second encoding too is the changed-file error,
// with no JPEG file written.
TEST_F(BatchRaceTest, ASourceChangedWhileEncodedIsEncodedOnceMore) {
  const auto first = testenv::GradientPicture(30, 20), second = testenv::PalettePicture(30, 20);
  for (const int changes : {1, 2}) {
    SCOPED_TRACE(std::to_string(changes) + " changes");
    testenv::WriteBmp(dir / "a.bmp", first);
    fs::remove(dir / "a.jpg");
    error.clear();
    Convert({"/dd"}, {"a.bmp"}, [&](int encoding) {
      if (encoding > changes) return;
      // In place, with the same size.
      const Bytes bytes = testenv::MakeBmp(encoding % 2 ? second : first);
      const TFileHandle file(open((dir / "a.bmp").c_str(), O_WRONLY | O_CLOEXEC));
      ASSERT_TRUE(WriteAll(file.Get(), bytes));
    });
    EXPECT_EQ(encodingsRun, 2);
    if (changes == 1) {
      EXPECT_EQ(error, "");
      testenv::WriteBmp(dir / "expected.bmp", second);
      EXPECT_EQ(testenv::ReadBytes(dir / "a.jpg"), Jpeg("expected.bmp"));
      EXPECT_FALSE(fs::exists(dir / "a.bmp"));
    } else {
      EXPECT_EQ(error, Messages::SourceChangedAfterLoading("a.bmp"));
      EXPECT_FALSE(fs::exists(dir / "a.jpg"));
      EXPECT_TRUE(fs::exists(dir / "a.bmp"));
    }
  }
}

// Pixel data that end early: converted (the rest is black), never erased,
// and the user told which file stayed; without erasing nothing is said.
// Run-length codes cut off before their end are short the same way.
TEST_F(BatchRaceTest, ASourceCutShortIsConvertedButNotErased) {
  const Bytes plain = testenv::MakeBmp(testenv::GradientPicture(30, 20));
  const Bytes rle8 = testenv::MakeBmp(testenv::PalettePicture(30, 20), {.BitCount = 8, .Compression = 1});
  for (const auto& [name, whole, cutBytes] :
       {std::tuple{"24-bit", plain, std::size_t(30 * 3 * 4)}, std::tuple{"RLE8", rle8, std::size_t(40)}})
    for (const bool erase : {true, false}) {
      SCOPED_TRACE(std::string(name) + (erase ? ", erasing" : ", not erasing"));
      Bytes cut = whole;
      cut.resize(cut.size() - cutBytes);
      testenv::WriteBytes(dir / "a.bmp", cut);
      fs::remove(dir / "a.jpg");
      presenter.Requests.clear();
      presenter.Answers = {mrOk};
      Convert(erase ? Args{"/dd"} : Args{"/q80"}, {"a.bmp"});
      EXPECT_EQ(testenv::ReadBytes(dir / "a.jpg"), Jpeg("a.bmp"));
      EXPECT_EQ(testenv::ReadBytes(dir / "a.bmp"), cut);
      if (erase) {
        ASSERT_EQ(presenter.Requests.size(), 1u);
        EXPECT_EQ(presenter.Requests[0].Text, Messages::SourceShort("a.bmp"));
        EXPECT_EQ(presenter.Requests[0].Kind, mtError);
      } else {
        EXPECT_TRUE(presenter.Requests.empty());
      }
    }
  // Only the last row's padding missing: the picture is whole.
  Bytes whole = testenv::MakeBmp(testenv::GradientPicture(30, 20));  // rows of 90 bytes and 2 of padding
  whole.resize(whole.size() - 2);
  testenv::WriteBytes(dir / "a.bmp", whole);
  presenter.Requests.clear();
  Convert({"/dd", "/a"}, {"a.bmp"});
  EXPECT_FALSE(fs::exists(dir / "a.bmp"));
  EXPECT_TRUE(presenter.Requests.empty());
}

// Erasing a bitmap records its name on the JPEG file. Another run then keeps
// a twin bitmap whose picture would replace it, also with /a, for as long as
// the recorded bitmap is gone; the same name, or a twin once the recorded
// bitmap is back, follows the ordinary rules.
TEST_F(BatchRaceTest, AnErasedBitmapsJpegIsNotReplacedByATwinInALaterRun) {
  testenv::WriteBytes(dir / "probe", {'x'});
  if (setxattr((dir / "probe").c_str(), "user.velmora32.probe", "x", 1, 0) != 0)
    GTEST_SKIP() << "no extended attributes here";
  testenv::WriteBmp(dir / "photo.bmp", testenv::GradientPicture(30, 20));
  testenv::WriteBmp(dir / "photo.BMP", testenv::PalettePicture(30, 20));
  const Bytes first = Jpeg("photo.bmp");
  Convert({"/dd"}, {"photo.bmp"});
  ASSERT_FALSE(fs::exists(dir / "photo.bmp"));
  char recorded[64] = {};
  EXPECT_EQ(getxattr((dir / "photo.jpg").c_str(), "user.velmora32.source", recorded, sizeof recorded), 9);
  EXPECT_STREQ(recorded, "photo.bmp");

  presenter.Answers = {mrOk};
  Convert({"/dd", "/a"}, {"photo.BMP"});  // a later run
  ASSERT_EQ(presenter.Requests.size(), 1u);
  EXPECT_EQ(presenter.Requests[0].Text, Messages::WrittenFromAnother("photo.jpg", "photo.bmp", "photo.BMP"));
  EXPECT_EQ(testenv::ReadBytes(dir / "photo.jpg"), first);
  EXPECT_TRUE(fs::exists(dir / "photo.BMP"));

  // The recorded bitmap back (restored from the trash, say): ordinary rules.
  testenv::WriteBmp(dir / "photo.bmp", testenv::GradientPicture(30, 20));
  presenter.Requests.clear();
  Convert({"/q80", "/a"}, {"photo.BMP"});
  EXPECT_TRUE(presenter.Requests.empty());
  EXPECT_EQ(testenv::ReadBytes(dir / "photo.jpg"), Jpeg("photo.BMP"));
}

// With /a the name's file is looked at once more when the new file has
// displaced it: another run that meanwhile made it the only picture of a
// twin bitmap (erased, or with its erase under way) gets it back, with the
// message, and the entry is kept.
TEST_F(BatchRaceTest, APictureOfATwinMadeWhileEncodingIsSwappedBack) {
  testenv::WriteBytes(dir / "probe", {'x'});
  if (setxattr((dir / "probe").c_str(), "user.velmora32.probe", "x", 1, 0) != 0)
    GTEST_SKIP() << "no extended attributes here";
  for (const bool erased : {true, false}) {
    SCOPED_TRACE(erased ? "its bitmap erased" : "its bitmap's erase under way");
    fs::remove(dir / "photo.jpg");
    testenv::WriteBmp(dir / "photo.bmp", testenv::GradientPicture(30, 20));
    testenv::WriteBmp(dir / "photo.BMP", testenv::PalettePicture(30, 20));
    presenter.Requests.clear();
    presenter.Answers = {mrOk};
    Convert({"/q80", "/a", "/dd"}, {"photo.BMP"}, [&](int) {
      // The other run's steps, all between this run's check and its save.
      testenv::WriteBytes(dir / "photo.jpg", kOld);
      const std::string path = dir / "photo.jpg";
      setxattr(path.c_str(), "user.velmora32.source", "photo.bmp", 9, 0);
      if (erased) fs::remove(dir / "photo.bmp");
      // The mark of a run that lives: this process's.
      else
        setxattr(path.c_str(), "user.velmora32.erasing", HiddenFiles::RunMark().data(), HiddenFiles::RunMark().size(),
                 0);
    });
    ASSERT_EQ(presenter.Requests.size(), 1u);
    EXPECT_EQ(presenter.Requests[0].Text, Messages::WrittenFromAnother("photo.jpg", "photo.bmp", "photo.BMP"));
    EXPECT_EQ(testenv::ReadBytes(dir / "photo.jpg"), kOld);
    EXPECT_TRUE(fs::exists(dir / "photo.BMP"));
    std::set<std::string> names;
    for (const auto& entry : fs::directory_iterator(dir.Path())) names.insert(entry.path().filename().string());
    std::set<std::string> expected = {"photo.BMP", "photo.jpg", "probe"};
    if (!erased) expected.insert("photo.bmp");
    EXPECT_EQ(names, expected) << "no hidden file left";
  }
}

// Within a run the rule is the bitmap's name: the same bitmap saved anew by
// an editor (a new file under its name) and converted again is asked about
// like any existing JPEG file.
TEST_F(BatchRaceTest, TheSameBitmapEditedAndConvertedAgainFollowsTheOverwriteRules) {
  testenv::WriteBmp(dir / "a.bmp", testenv::GradientPicture(30, 20));
  testenv::WriteBmp(dir / "b.bmp", testenv::GradientPicture(20, 20));
  testenv::WriteBytes(dir / "b.jpg", kOld);
  presenter.Answers = {mrYes, mrYes};
  presenter.OnPresent = [&](const TMessageRequest& request) {
    if (request.Text != Messages::OverwriteQuestion("b.jpg")) return;
    testenv::WriteBmp(dir / "new.bmp", testenv::PalettePicture(30, 20));
    fs::rename(dir / "new.bmp", dir / "a.bmp");
  };
  Convert({"/q80"}, {"a.bmp", "b.bmp", "a.bmp"});
  ASSERT_EQ(presenter.Requests.size(), 2u);
  EXPECT_EQ(presenter.Requests[1].Text, Messages::OverwriteQuestion("a.jpg"));
  EXPECT_EQ(testenv::ReadBytes(dir / "a.jpg"), Jpeg("a.bmp"));
  EXPECT_EQ(error, "");
}

// Another program opens the source for writing while it is encoded and
// writes nothing: it goes on at once (the source's lease is given up), and
// the source, read again and found whole, is erased.
TEST_F(BatchRaceTest, AnotherProgramOpeningTheSourceIsNotHeldUp) {
#if defined(__SANITIZE_THREAD__)
  // As in the source file's own test: the break's handler is deferred there.
  GTEST_SKIP() << "a lease break's handler is deferred under ThreadSanitizer";
#endif
  TSignalOwner signalOwner;  // as the programs have it: sources get leases
  testenv::WriteBmp(dir / "a.bmp", testenv::GradientPicture(30, 20));
  const Bytes converted = Jpeg("a.bmp");
  testenv::ChildRun writer;
  Convert({"/dd"}, {"a.bmp"}, [&](int) {
    writer = testenv::RunInChild([&] { return open((dir.Path() / "a.bmp").c_str(), O_WRONLY | O_CLOEXEC) >= 0; });
  });
  EXPECT_TRUE(writer.Succeeded);
  // Held up, the open would wait for the lease's whole break time.
  EXPECT_LT(writer.Took, testenv::LeaseHoldUpBound()) << "the open took " << writer.Took.count() << " ms";
  EXPECT_EQ(error, "");
  EXPECT_EQ(testenv::ReadBytes(dir / "a.jpg"), converted);
  EXPECT_FALSE(fs::exists(dir / "a.bmp"));
}

}  // namespace
