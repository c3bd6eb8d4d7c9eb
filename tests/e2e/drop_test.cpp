// Files dropped on the running program the way a file manager drops them:
// on a private X server, a drag source starts a drag of file URLs, xdotool
// carries it onto the Velmora 32 window, and the JPEG files appear.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/inotify.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "tests/support/bmpwriter.h"
#include "tests/support/jpegdecode.h"
#include "tests/support/testenv.h"

extern char** environ;

namespace {

using Clock = std::chrono::steady_clock;
constexpr auto kPatience = std::chrono::seconds(60);

int MillisecondsLeft(Clock::time_point deadline) {
  const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
  return left > 0 ? static_cast<int>(left) : 0;
}

// A child process; its stdout can be read line by line. Ended with SIGTERM.
class TChild {
 public:
  TChild(const std::vector<std::string>& argv, const std::map<std::string, std::string>& env, bool readStdout,
         const std::string& cwd = {}, int passFd = -1) {
    int out[2] = {-1, -1};
    if (readStdout && pipe2(out, O_CLOEXEC) != 0) throw std::runtime_error("pipe");
    std::vector<std::string> envStrings;
    for (char** e = environ; *e; ++e) {
      const std::string entry = *e;
      if (!env.count(entry.substr(0, entry.find('=')))) envStrings.push_back(entry);
    }
    for (const auto& [name, value] : env) {
      if (!value.empty()) envStrings.push_back(name + "=" + value);
    }
    std::vector<char*> args, envp;
    for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    for (const std::string& e : envStrings) envp.push_back(const_cast<char*>(e.c_str()));
    envp.push_back(nullptr);

    FPid = fork();
    if (FPid < 0) throw std::runtime_error("fork");
    if (FPid == 0) {
      if (readStdout) dup2(out[1], STDOUT_FILENO);
      if (passFd >= 0) dup2(passFd, 3);  // dup2 leaves the copy open across exec
      if (!cwd.empty() && chdir(cwd.c_str()) != 0) _exit(126);
      execvpe(args[0], args.data(), envp.data());
      _exit(127);
    }
    if (readStdout) {
      close(out[1]);
      FOut = out[0];
    }
  }

  ~TChild() {
    if (FOut >= 0) close(FOut);
    if (FPid > 0 && !FExited) {
      kill(FPid, SIGTERM);
      waitpid(FPid, nullptr, 0);
    }
  }

  // The next line of stdout, or nothing when none came before the deadline.
  std::optional<std::string> ReadLine(Clock::time_point deadline) {
    for (;;) {
      if (auto nl = FBuffer.find('\n'); nl != std::string::npos) {
        std::string line = FBuffer.substr(0, nl);
        FBuffer.erase(0, nl + 1);
        return line;
      }
      pollfd p{FOut, POLLIN, 0};
      if (poll(&p, 1, MillisecondsLeft(deadline)) <= 0) return std::nullopt;
      char chunk[256];
      const ssize_t n = read(FOut, chunk, sizeof chunk);
      if (n <= 0) return std::nullopt;
      FBuffer.append(chunk, static_cast<std::size_t>(n));
    }
  }

  // Waits for a line that begins with prefix; the lines before it are skipped.
  bool WaitFor(const std::string& prefix, Clock::time_point deadline) {
    while (auto line = ReadLine(deadline)) {
      if (line->starts_with(prefix)) return true;
    }
    return false;
  }

  // The exit status, once the process has ended by itself.
  int Wait() {
    int status = 0;
    waitpid(FPid, &status, 0);
    FExited = true;
    return status;
  }

 private:
  pid_t FPid = -1;
  int FOut = -1;
  bool FExited = false;
  std::string FBuffer;
};

// Runs a command to its end and gives its stdout.
std::string RunToEnd(const std::vector<std::string>& argv, const std::map<std::string, std::string>& env) {
  TChild child(argv, env, true);
  std::string out;
  const auto deadline = Clock::now() + kPatience;
  while (auto line = child.ReadLine(deadline)) out += *line + "\n";
  const int status = child.Wait();
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
    std::string command;
    for (const std::string& a : argv) command += a + " ";
    throw std::runtime_error("failed: " + command);
  }
  return out;
}

// An X server of the test's own, on a display number it picks itself.
class TXServer {
 public:
  TXServer() {
    int ready[2];
    if (pipe2(ready, O_CLOEXEC) != 0) throw std::runtime_error("pipe");
    FServer.emplace(std::vector<std::string>{"Xvfb", "-displayfd", "3", "-screen", "0", "800x600x24", "-nolisten",
                                             "tcp", "-noreset"},
                    std::map<std::string, std::string>{}, false, std::string{}, ready[1]);
    close(ready[1]);
    // Xvfb writes the display number once it takes connections.
    std::string number;
    const auto deadline = Clock::now() + kPatience;
    for (char c; number.find('\n') == std::string::npos;) {
      pollfd p{ready[0], POLLIN, 0};
      if (poll(&p, 1, MillisecondsLeft(deadline)) <= 0 || read(ready[0], &c, 1) != 1) break;
      number += c;
    }
    close(ready[0]);
    if (number.empty() || number.back() != '\n') throw std::runtime_error("Xvfb did not start");
    number.pop_back();
    Display = ":" + number;
  }
  std::string Display;

 private:
  std::optional<TChild> FServer;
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
    FEnv = {{"DISPLAY", FX->Display}, {"QT_QPA_PLATFORM", "xcb"}, {"WAYLAND_DISPLAY", ""}};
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
    const int watch = inotify_init1(IN_CLOEXEC);
    inotify_add_watch(watch, dir.c_str(), IN_CREATE | IN_MOVED_TO | IN_CLOSE_WRITE);
    const auto deadline = Clock::now() + kPatience;
    bool all = false;
    for (;;) {
      all = std::all_of(names.begin(), names.end(), [&](const std::string& n) { return std::filesystem::exists(dir / n); });
      if (all) break;
      pollfd p{watch, POLLIN, 0};
      if (poll(&p, 1, MillisecondsLeft(deadline)) <= 0) break;
      char events[4096];
      if (read(watch, events, sizeof events) <= 0) break;
    }
    close(watch);
    return all;
  }

  std::optional<TXServer> FX;
  std::map<std::string, std::string> FEnv;
};

TEST_F(DropOnTheRunningProgram, DroppedBitmapsBecomeJpegFilesBesideThem) {
  testenv::TempDir dir;
  const std::vector<std::string> bitmaps{"a.bmp", "写真 1.bmp"};
  for (const std::string& name : bitmaps) testenv::WriteBmp(dir.Path() / name, testenv::GradientPicture(40, 30));

  TChild program({VELMORA32_PATH}, FEnv, false, dir.Path().string());
  const std::string target = FindWindow("Velmora 32");
  std::vector<std::string> sourceArgs{std::string(VELMORA_TEST_TOOLS_DIR) + "/dragsource"};
  for (const std::string& name : bitmaps) sourceArgs.push_back(dir / name);
  TChild source(sourceArgs, FEnv, true);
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
