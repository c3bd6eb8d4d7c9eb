// A source changes while a question waits on the terminal. Between the
// question for the waiting files and their loading, a bitmap is deleted,
// cut short or replaced: the batch reports the load's error and stops there,
// or converts what the file holds. Between the load and the overwrite
// question's answer, with erasing on: a source changed in place meanwhile
// is loaded again and converted as it is then (one cut inside its pixels
// stays, with a message); one deleted meanwhile is still converted from its
// open file.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>

#include "conversion/batch.h"
#include "conversion/messages.h"
#include "image/imageerrors.h"
#include "platform/application.h"
#include "tests/support/bmpwriter.h"
#include "tests/support/ourjpeg.h"
#include "tests/support/programrun.h"
#include "tests/support/testenv.h"

namespace {

namespace fs = std::filesystem;

class FaultVanish : public ::testing::Test {
 protected:
  // Runs on a terminal; when the first question shows, `change` runs and the
  // question is answered Yes. Later prompts (error messages) get Enter.
  testenv::ProgramRun Run(const std::vector<std::string>& arguments, const std::function<void()>& change) {
    testenv::ProgramSetup setup;
    setup.WorkingFolder = dir.Path();
    setup.Environment["XDG_DATA_HOME"] = (dir.Path() / "data").string();
    return testenv::RunOnPty(VELMORA32_PATH, arguments, setup,
                             testenv::AnswerPrompts([&](std::size_t prompt) -> std::string {
                               if (prompt > 0) return "\r";
                               change();
                               return "y";
                             }));
  }
  std::vector<std::uint8_t> Encoded(const std::string& bmp) { return testenv::OurJpeg(dir / bmp, 80); }
  testenv::TempDir dir;
};

TEST_F(FaultVanish, BitmapChangedAfterTheQuestionForWaitingFiles) {
  const auto picture = testenv::GradientPicture(40, 30);
  const std::size_t header = 14 + 40, stride = 40 * 3;
  struct TCase {
    const char* What;
    std::function<void(const fs::path&)> Change;
    std::string Error;  // empty: b.bmp converts as it is then
  };
  const TCase cases[] = {
      {"deleted", [](const fs::path& d) { fs::remove(d / "b.bmp"); }, Messages::FOpenError("b.bmp")},
      {"cut inside the header", [](const fs::path& d) { fs::resize_file(d / "b.bmp", 10); }, Messages::SReadError},
      {"replaced by text",
       [](const fs::path& d) { testenv::WriteBytes(d / "b.bmp", std::vector<std::uint8_t>(100, 'x')); },
       Messages::SInvalidBitmap},
      {"cut in the pixels", [&](const fs::path& d) { fs::resize_file(d / "b.bmp", header + stride * 10); }, ""},
  };
  for (const TCase& c : cases) {
    for (const char* name : {"a", "b", "c"}) {
      fs::remove(dir / (std::string(name) + ".jpg"));
      testenv::WriteBmp(dir / (std::string(name) + ".bmp"), picture);
    }
    const auto run = Run({"a.bmp", "b.bmp", "c.bmp"}, [&] { c.Change(dir.Path()); });
    EXPECT_NE(run.Output.find("待機中のファイル 3 個を変換しますか？"), std::string::npos) << run.Output;
    EXPECT_EQ(testenv::ReadBytes(dir / "a.jpg"), Encoded("a.bmp")) << c.What;
    if (c.Error.empty()) {
      // What the file holds then: the lines it lost are black.
      EXPECT_EQ(run.Status, 0) << c.What << "\n" << run.Output;
      EXPECT_EQ(testenv::ReadBytes(dir / "b.jpg"), Encoded("b.bmp")) << c.What;
      EXPECT_TRUE(fs::exists(dir / "c.jpg")) << c.What;
    } else {
      EXPECT_EQ(run.Status, 1) << c.What << "\n" << run.Output;
      EXPECT_NE(run.Output.find("[Velmora32] " + TApplication::ErrorReportText(c.Error)), std::string::npos)
          << c.What << "\n"
          << run.Output;
      EXPECT_FALSE(fs::exists(dir / "b.jpg")) << c.What;
      EXPECT_FALSE(fs::exists(dir / "c.jpg")) << c.What << ": the batch goes no further";
    }
  }
}

TEST_F(FaultVanish, SourceChangedWhileTheOverwriteQuestionWaits) {
  const auto before = testenv::GradientPicture(40, 30);
  const auto after = testenv::PalettePicture(40, 30);
  struct TCase {
    const char* What;
    std::function<void(const fs::path&)> Change;
    std::string Kept;  // the message with which the source stays (empty: erased)
  };
  const TCase cases[] = {
      {"replaced", [&](const fs::path& d) { testenv::WriteBmp(d / "a.bmp", after); }, ""},
      {"cut in the pixels", [](const fs::path& d) { fs::resize_file(d / "a.bmp", 100); },
       Messages::SourceShort("a.bmp")},
      {"deleted", [](const fs::path& d) { fs::remove(d / "a.bmp"); }, ""},
  };
  for (const TCase& c : cases) {
    testenv::WriteBmp(dir / "a.bmp", before);
    const auto loaded = Encoded("a.bmp");
    testenv::WriteBytes(dir / "a.jpg", {'o', 'l', 'd'});
    std::vector<std::uint8_t> changed, changedJpeg;
    const auto run = Run({"/q80", "/dd", "a.bmp"}, [&] {
      c.Change(dir.Path());
      if (fs::exists(dir / "a.bmp")) {
        changed = testenv::ReadBytes(dir / "a.bmp");
        changedJpeg = Encoded("a.bmp");
      }
    });
    EXPECT_NE(run.Output.find(Messages::OverwriteQuestion("a.jpg").substr(0, 10)), std::string::npos) << run.Output;
    // What the file holds when its encoding starts; the open file, when its
    // name is gone.
    EXPECT_EQ(testenv::ReadBytes(dir / "a.jpg"), changed.empty() ? loaded : changedJpeg) << c.What;
    if (!c.Kept.empty()) {
      EXPECT_EQ(run.Status, 1) << c.What << "\n" << run.Output;
      EXPECT_NE(run.Output.find(c.Kept), std::string::npos) << c.What << "\n" << run.Output;
      EXPECT_EQ(testenv::ReadBytes(dir / "a.bmp"), changed) << c.What;
    } else {
      EXPECT_EQ(run.Status, 0) << c.What << "\n" << run.Output;
      EXPECT_FALSE(fs::exists(dir / "a.bmp")) << c.What;
    }
  }
}

}  // namespace
