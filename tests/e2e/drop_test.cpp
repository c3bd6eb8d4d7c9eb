// Files dropped on the running program the way a file manager drops them:
// on a private X server, a drag source starts a drag of file URLs, xdotool
// carries it onto the Velmora 32 window, and the JPEG files appear.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <sys/inotify.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "platform/posixfile.h"
#include "tests/support/bmpwriter.h"
#include "tests/support/jpegdecode.h"
#include "tests/support/programrun.h"
#include "tests/support/testenv.h"

namespace {

using Clock = std::chrono::steady_clock;
constexpr auto kPatience = std::chrono::seconds(60);

int MillisecondsLeft(Clock::time_point deadline) {
  const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
  return left > 0 ? static_cast<int>(left) : 0;
}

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

// An X server of the test's own, on a display number it picks itself.
class TXServer {
 public:
  TXServer() {
    int ready[2];
    if (pipe2(ready, O_CLOEXEC) != 0) throw std::runtime_error("pipe");
    TFileHandle readEnd(ready[0]), writeEnd(ready[1]);
    // Xvfb writes the display number on descriptor 3 once it takes connections.
    testenv::ProgramSetup setup;
    setup.InChild = [fd = writeEnd.Get()] {
      if (fd == 3) fcntl(fd, F_SETFD, 0);  // dup2 onto itself would leave it to close on exec
      else dup2(fd, 3);                    // the copy stays open across exec
    };
    FServer.emplace("Xvfb", std::vector<std::string>{"-displayfd", "3", "-screen", "0", "800x600x24", "-nolisten",
                                                     "tcp", "-noreset"},
                    setup);
    writeEnd.Reset();
    std::string number;
    const auto deadline = Clock::now() + kPatience;
    for (char c; number.find('\n') == std::string::npos;) {
      pollfd p{readEnd.Get(), POLLIN, 0};
      if (poll(&p, 1, MillisecondsLeft(deadline)) <= 0 || read(readEnd.Get(), &c, 1) != 1) break;
      number += c;
    }
    if (number.empty() || number.back() != '\n') throw std::runtime_error("Xvfb did not start");
    number.pop_back();
    Display = ":" + number;
  }
  std::string Display;

 private:
  std::optional<testenv::ChildProcess> FServer;
};

struct TGeometry {
  int X = 0, Y = 0, Width = 0, Height = 0;
  int CentreX() const { return X + Width / 2; }
  int CentreY() const { return Y + Height / 2; }
};

class DropOnTheRunningProgram : public ::testing::Test {
 protected:
  void SetUp() override {
    FX.emplace();
    FEnv.Environment = {{"DISPLAY", FX->Display}, {"QT_QPA_PLATFORM", "xcb"}};
  }

  // The first window whose name is exactly name, once it is mapped.
  std::string FindWindow(const std::string& name) {
    const std::string out =
        RunToEnd({"timeout", "60", "xdotool", "search", "--sync", "--onlyvisible", "--name", "^" + name + "$"}, FEnv);
    return out.substr(0, out.find('\n'));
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

  // Waits until every named file exists in dir.
  static bool WaitForFiles(const std::filesystem::path& dir, const std::vector<std::string>& names) {
    const TFileHandle watch(inotify_init1(IN_CLOEXEC));
    inotify_add_watch(watch.Get(), dir.c_str(), IN_CREATE | IN_MOVED_TO | IN_CLOSE_WRITE);
    const auto deadline = Clock::now() + kPatience;
    bool all = false;
    for (;;) {
      all = std::all_of(names.begin(), names.end(), [&](const std::string& n) { return std::filesystem::exists(dir / n); });
      if (all) break;
      pollfd p{watch.Get(), POLLIN, 0};
      if (poll(&p, 1, MillisecondsLeft(deadline)) <= 0) break;
      char events[4096];
      if (read(watch.Get(), events, sizeof events) <= 0) break;
    }
    return all;
  }

  std::optional<TXServer> FX;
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

  ASSERT_TRUE(WaitForFiles(dir.Path(), {"a.jpg", "写真 1.jpg"}));
  for (const char* name : {"a.jpg", "写真 1.jpg"}) {
    SCOPED_TRACE(name);
    const testenv::RgbPicture picture = testenv::DecodeJpeg(testenv::ReadBytes(dir.Path() / name));
    EXPECT_EQ(picture.Width, 40);
    EXPECT_EQ(picture.Height, 30);
  }
}

}  // namespace
