// Files dropped on the running program the way a file manager drops them:
// on a private X server, a drag source starts a drag of file URLs, xdotool
// carries it onto the Velmora 32 window, and the JPEG files appear.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <map>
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
      if (auto eq = line.find('='); eq != std::string::npos) values[line.substr(0, eq)] = std::stoi(line.substr(eq + 1));
    }
    return {values["X"], values["Y"], values["WIDTH"], values["HEIGHT"]};
  }

  void Mouse(const std::vector<std::string>& args) {
    std::vector<std::string> argv{"xdotool"};
    argv.insert(argv.end(), args.begin(), args.end());
    RunToEnd(argv, FEnv);
  }

  std::optional<testenv::TXServer> FX;
  testenv::ProgramSetup FEnv;  // the display for every program the test starts
};

TEST_F(DropOnTheRunningProgram, DroppedBitmapsBecomeJpegFilesBesideThem) {
  testenv::TempDir dir;
  const std::vector<std::string> bitmaps{"a.bmp", "写真 1.bmp"};
  for (const std::string& name : bitmaps) testenv::WriteBmp(dir.Path() / name, testenv::GradientPicture(40, 30));

  testenv::ProgramSetup inDir = FEnv;
  inDir.WorkingFolder = dir.Path();
  testenv::ChildProcess program(VELMORA32_PATH, {}, inDir);
  const std::string target = FindWindow("Velmora 32");
  std::vector<std::string> sourceArgs;
  for (const std::string& name : bitmaps) sourceArgs.push_back(dir / name);
  testenv::ChildProcess source(std::string(VELMORA_TEST_TOOLS_DIR) + "/dragsource", sourceArgs, FEnv, true);
  const auto deadline = Clock::now() + kPatience;
  ASSERT_TRUE(source.WaitFor("ready", deadline));
  const TGeometry from = Geometry(FindWindow("dragsource"));
  const TGeometry to = Geometry(target);

  Mouse({"mousemove", std::to_string(from.CentreX()), std::to_string(from.CentreY())});
  Mouse({"mousedown", "1"});
  ASSERT_TRUE(source.WaitFor("started", deadline));
  // Over the window, the pointer moves until the program's answer (copy)
  // has reached the source, as a hand would hover before letting go.
  bool accepted = false;
  for (int step = 0; step < 20 && !accepted; ++step) {
    Mouse({"mousemove", std::to_string(to.CentreX() + step % 3), std::to_string(to.CentreY())});
    if (auto line = source.ReadLine(Clock::now() + std::chrono::seconds(2))) accepted = *line == "action 1";
  }
  ASSERT_TRUE(accepted) << "the window did not take the drag";
  Mouse({"mouseup", "1"});
  ASSERT_TRUE(source.WaitFor("finished 1", deadline));

  ASSERT_TRUE(testenv::WaitForEntries(dir.Path(), {"a.jpg", "写真 1.jpg"}, Clock::now() + kPatience));
  for (const char* name : {"a.jpg", "写真 1.jpg"}) {
    SCOPED_TRACE(name);
    const testenv::RgbPicture picture = testenv::DecodeJpeg(testenv::ReadBytes(dir.Path() / name));
    EXPECT_EQ(picture.Width, 40);
    EXPECT_EQ(picture.Height, 30);
  }
}

}  // namespace
