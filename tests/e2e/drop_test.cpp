// Files dropped on the running program the way a file manager drops them:
// on a private X server, a drag source starts a drag of file URLs, xdotool
// carries it onto the Velmora 32 window, and the JPEG files appear; also
// while the GO batch runs, which closes the program only after the drop.
// After the window is closed, the batch ends without a question and a new
// drop is refused.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "tests/support/bmpwriter.h"
#include "tests/support/jpegdecode.h"
#include "tests/support/programrun.h"
#include "tests/support/testenv.h"
#include "tests/support/xserver.h"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;
constexpr auto kPatience = std::chrono::seconds(60);

// Runs a command to its end and gives its stdout.
std::string RunToEnd(const std::vector<std::string>& argv, const testenv::ProgramSetup& setup) {
  testenv::ProgramSetup toEnd = setup;
  toEnd.TimeoutSeconds = static_cast<int>(kPatience.count());
  const testenv::ProgramRun run =
      testenv::RunProgram(argv.front(), std::vector<std::string>(argv.begin() + 1, argv.end()), toEnd);
  if (run.Status != 0) {
    std::string command;
    for (const std::string& a : argv) command += a + " ";
    throw std::runtime_error("failed: " + command + "\n" + run.Errors);
  }
  return run.Output;
}

struct TGeometry {
  int X = 0, Y = 0, Width = 0, Height = 0;
  int CentreX() const { return X + Width / 2; }
  int CentreY() const { return Y + Height / 2; }
};

class DropOnTheRunningProgram : public ::testing::Test {
 protected:
  void SetUp() override {
    FX.emplace(testenv::XServerOptions{.Width = 800, .Height = 600});
    FEnv.Environment = {{"DISPLAY", FX->Display}, {"QT_QPA_PLATFORM", "xcb"}};
  }

  // The first window whose name is exactly name, once it is mapped.
  std::string FindWindow(const std::string& name) {
    const std::string window = testenv::FindWindow(FEnv, name);
    if (window.empty()) throw std::runtime_error("no window named " + name);
    return window;
  }

  TGeometry Geometry(const std::string& window) {
    std::istringstream shell(RunToEnd({"xdotool", "getwindowgeometry", "--shell", window}, FEnv));
    std::map<std::string, int> values;
    for (std::string line; std::getline(shell, line);) {
      if (auto eq = line.find('='); eq != std::string::npos)
        values[line.substr(0, eq)] = std::stoi(line.substr(eq + 1));
    }
    return {values["X"], values["Y"], values["WIDTH"], values["HEIGHT"]};
  }

  void Mouse(const std::vector<std::string>& args) {
    std::vector<std::string> argv{"xdotool"};
    argv.insert(argv.end(), args.begin(), args.end());
    RunToEnd(argv, FEnv);
  }

  // Drags the files from a drag source onto the window and lets go: the
  // action the source saw the drop end with (1: copied, 0: not taken), or
  // nothing when no drag came about. Over the window, the pointer moves as a
  // hand would hover before letting go, `hovers` times, each a second or
  // two; with untilCopy it lets go as soon as the program's answer (copy) has
  // reached the source. The source ends the drop with the program's last
  // answer. The source stays until the next drag: the window fetches the
  // dropped data from it after the drop.
  std::optional<int> DragAndDrop(const std::string& target, const std::vector<std::string>& paths, int hovers = 20,
                                 bool untilCopy = true) {
    FSource =
        std::make_unique<testenv::ChildProcess>(std::string(VELMORA_TEST_TOOLS_DIR) + "/dragsource", paths, FEnv, true);
    testenv::ChildProcess& source = *FSource;
    const auto deadline = Clock::now() + kPatience;
    if (!source.WaitFor("ready", deadline)) return std::nullopt;
    const TGeometry from = Geometry(FindWindow("dragsource"));
    const TGeometry to = Geometry(target);
    Mouse({"mousemove", std::to_string(from.CentreX()), std::to_string(from.CentreY())});
    Mouse({"mousedown", "1"});
    if (!source.WaitFor("started", deadline)) return std::nullopt;
    bool copy = false;
    for (int step = 0; step < hovers && !(untilCopy && copy); ++step) {
      Mouse({"mousemove", std::to_string(to.CentreX() + step % 3), std::to_string(to.CentreY())});
      if (auto line = source.ReadLine(Clock::now() + std::chrono::seconds(hovers > 3 ? 2 : 1)))
        copy = *line == "action 1";
    }
    Mouse({"mouseup", "1"});
    while (auto line = source.ReadLine(deadline))
      if (line->rfind("finished ", 0) == 0) return std::stoi(line->substr(9));
    return std::nullopt;
  }
  bool Drag(const std::string& target, const std::vector<std::string>& paths) {
    return DragAndDrop(target, paths) == 1;
  }

  // Starts the program in dir with arguments (and the environment's
  // additions) and gives its window once it is mapped; with go, GO is then
  // clicked on the button itself.
  std::string StartProgram(const testenv::TempDir& dir, const std::vector<std::string>& arguments, bool go,
                           const std::map<std::string, std::string>& environment = {}) {
    testenv::ProgramSetup inDir = FEnv;
    inDir.WorkingFolder = dir.Path();
    for (const auto& [name, value] : environment) inDir.Environment[name] = value;
    FProgram.emplace(VELMORA32_PATH, arguments, inDir);
    const std::string window = FindWindow("Velmora 32");
    if (go) {
      Mouse({"mousemove", "--window", window, "183", "59"});
      Mouse({"click", "1"});
    }
    return window;
  }

  // Whether a window named name is on the screen now (no waiting).
  bool Shown(const std::string& name) {
    return testenv::OutputOf({"xdotool", "search", "--onlyvisible", "--name", "^" + name + "$"}, FEnv).has_value();
  }

  std::optional<testenv::TXServer> FX;
  std::unique_ptr<testenv::ChildProcess> FSource;
  std::optional<testenv::ChildProcess> FProgram;  // ended before the X server
  testenv::ProgramSetup FEnv;                     // the display for every program the test starts
};

TEST_F(DropOnTheRunningProgram, DroppedBitmapsBecomeJpegFilesBesideThem) {
  testenv::TempDir dir;
  const std::vector<std::string> bitmaps{"a.bmp", "写真 1.bmp"};
  for (const std::string& name : bitmaps) testenv::WriteBmp(dir.Path() / name, testenv::GradientPicture(40, 30));

  const std::string window = StartProgram(dir, {}, false);
  std::vector<std::string> paths;
  for (const std::string& name : bitmaps) paths.push_back(dir / name);
  ASSERT_TRUE(Drag(window, paths)) << "the window did not take the drop";

  ASSERT_TRUE(testenv::WaitForEntries(dir.Path(), {"a.jpg", "写真 1.jpg"}, Clock::now() + kPatience));
  for (const char* name : {"a.jpg", "写真 1.jpg"}) {
    SCOPED_TRACE(name);
    const testenv::RgbPicture picture = testenv::DecodeJpeg(testenv::ReadBytes(dir.Path() / name));
    EXPECT_EQ(picture.Width, 40);
    EXPECT_EQ(picture.Height, 30);
  }
}

// Bitmaps that take a while each (every core at work), named large0.bmp ...
std::vector<std::string> WriteLargeBitmaps(const fs::path& dir, int count) {
  std::vector<std::string> names;
  for (int i = 0; i < count; ++i) {
    names.push_back("large" + std::to_string(i) + ".bmp");
    testenv::WriteBytes(dir / names.back(), testenv::LargeRunLengthBitmap(8000, 8000, 0x336699));
  }
  return names;
}

std::string JpegName(const std::string& bitmap) { return bitmap.substr(0, bitmap.size() - 4) + ".jpg"; }

// GO pressed on large files, then two files dropped while that batch runs:
// the drop is taken, and the program converts it before it closes.
TEST_F(DropOnTheRunningProgram, FilesDroppedWhileTheGoBatchRunsAreConvertedBeforeTheProgramEnds) {
  testenv::TempDir dir;
  // Enough of them that the batch lasts well beyond the drag, with every
  // core at work.
  const std::vector<std::string> waiting = WriteLargeBitmaps(dir.Path(), 16);
  for (const char* name : {"late1.bmp", "late2.bmp"})
    testenv::WriteBmp(dir.Path() / name, testenv::GradientPicture(40, 30));

  const std::string window = StartProgram(dir, waiting, true);
  ASSERT_TRUE(Drag(window, {dir / "late1.bmp", dir / "late2.bmp"})) << "the window did not take the drop";

  // The program ends by itself, after the GO batch and the drop.
  const std::optional<int> status = FProgram->Wait(Clock::now() + kPatience * 3);
  EXPECT_EQ(status, 0);
  for (const std::string& name : waiting) EXPECT_TRUE(fs::exists(dir.Path() / JpegName(name))) << name;
  for (const char* name : {"late1.jpg", "late2.jpg"}) EXPECT_TRUE(fs::exists(dir.Path() / name)) << name;
}

// One thread: no bitmap is converted ahead of its turn, so each file's turn
// comes only once every file before it is converted.
const std::map<std::string, std::string> kOneThread{{"VELMORA32_THREADS", "1"}};

// The title of the overwrite question.
const char* const kQuestion = "警告";

// GO on large bitmaps and, after them, later.bmp, whose JPEG file exists; the
// close box once the first is converted: the batch runs to its end without
// asking (the existing JPEG file is kept, as Cancel keeps it), and the
// program ends by itself with 1, since a file was not converted without
// anyone choosing so. On one thread the question's turn comes only after the
// large bitmaps still to convert, well after the close. A question already up
// when the close is sent would take the close itself (it is modal): that is a
// setup that did not hold, and says so.
TEST_F(DropOnTheRunningProgram, NoQuestionAfterTheWindowIsClosed) {
  testenv::TempDir dir;
  std::vector<std::string> names = WriteLargeBitmaps(dir.Path(), 30);
  testenv::WriteBmp(dir.Path() / "later.bmp", testenv::GradientPicture(40, 30));
  const std::vector<std::uint8_t> old{0xFF, 0xD8, 'o', 'l', 'd'};
  testenv::WriteBytes(dir.Path() / "later.jpg", old);
  names.push_back("later.bmp");

  const std::string window = StartProgram(dir, names, true, kOneThread);
  ASSERT_TRUE(testenv::WaitForEntries(dir.Path(), {"large0.jpg"}, Clock::now() + kPatience));
  ASSERT_FALSE(Shown(kQuestion)) << "setup: the question came before the close was sent";
  testenv::AskWindowToClose(FX->Display, window);

  // A question would keep the program waiting for an answer.
  std::optional<int> status;
  bool asked = false;
  const auto deadline = Clock::now() + kPatience * 3;
  while (!status && !asked && Clock::now() < deadline) {
    status = FProgram->Wait(Clock::now() + std::chrono::milliseconds(100));
    asked = !status && Shown(kQuestion);
  }
  ASSERT_FALSE(asked) << "the question came after the close";
  EXPECT_EQ(status, 1);
  for (std::size_t i = 0; i + 1 < names.size(); ++i)
    EXPECT_TRUE(fs::exists(dir.Path() / JpegName(names[i]))) << names[i];
  EXPECT_EQ(testenv::ReadBytes(dir.Path() / "later.jpg"), old);
}

// Large bitmaps dropped, the close box while their batch runs, then another
// drag: the window refuses it (the drag source sees it not taken), the
// dropped files are all converted, and the program is gone within a second
// of the batch's end. On one thread the batch converts the large bitmaps one
// after another, long enough for the close and the second drag; a batch
// that ended before the second drag was over is a setup that did not hold,
// and says so.
TEST_F(DropOnTheRunningProgram, ADropAfterTheCloseIsRefusedAndTheProgramEndsWithTheBatch) {
  testenv::TempDir dir;
  const std::vector<std::string> names = WriteLargeBitmaps(dir.Path(), 60);
  testenv::WriteBmp(dir.Path() / "late.bmp", testenv::GradientPicture(40, 30));
  const fs::path last = dir.Path() / JpegName(names.back());

  const std::string window = StartProgram(dir, {}, false, kOneThread);
  std::vector<std::string> paths;
  for (const std::string& name : names) paths.push_back(dir / name);
  ASSERT_TRUE(Drag(window, paths)) << "the window did not take the drop";
  ASSERT_TRUE(testenv::WaitForEntries(dir.Path(), {"large0.jpg"}, Clock::now() + kPatience));
  testenv::AskWindowToClose(FX->Display, window);
  // The whole hover: the close and the drag's first moves can reach the
  // program in one go, and Qt answers the moves at once but hands the close
  // on after them, so the first answer may still be copy; the answers to the
  // later moves refuse.
  const std::optional<int> lateDrop = DragAndDrop(window, {dir / "late.bmp"}, 3, false);
  ASSERT_FALSE(fs::exists(last)) << "setup: the batch was over before the second drag";
  EXPECT_EQ(lateDrop, 0) << "the drop after the close was not refused";

  // The batch's end: its last JPEG file in place.
  std::optional<Clock::time_point> converted;
  std::optional<int> status;
  const auto deadline = Clock::now() + kPatience * 3;
  while (!status && Clock::now() < deadline) {
    status = FProgram->Wait(Clock::now() + std::chrono::milliseconds(10));
    if (!converted && fs::exists(last)) converted = Clock::now();
  }
  const auto ended = Clock::now();
  ASSERT_EQ(status, 0);
  for (const std::string& name : names) EXPECT_TRUE(fs::exists(dir.Path() / JpegName(name))) << name;
  EXPECT_FALSE(fs::exists(dir.Path() / "late.jpg"));
  ASSERT_TRUE(converted) << "the program ended before its batch";
  EXPECT_LT(ended - *converted, std::chrono::seconds(1));
}

}  // namespace
