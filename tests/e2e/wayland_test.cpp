// A Wayland session without X11: velmora32 opens its window there, through
// Qt's Wayland platform plugin, on a headless weston compositor. The client's
// protocol log (WAYLAND_DEBUG) shows the toplevel "Velmora 32" getting its
// first picture. Skipped where weston is not installed.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "platform/posixfile.h"
#include "tests/support/bmpwriter.h"
#include "tests/support/programrun.h"
#include "tests/support/testenv.h"

namespace {

using Clock = std::chrono::steady_clock;

int MillisecondsLeft(Clock::time_point deadline) {
  const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
  return left > 0 ? static_cast<int>(left) : 0;
}

// A program in the background whose standard error can be read, line by
// line; ended (SIGTERM) with the object. An empty value in `env` removes the
// variable.
class TChild {
 public:
  TChild(const std::vector<std::string>& argv, const std::map<std::string, std::string>& env,
         const std::string& cwd = {})
      : FChild(argv.front(), std::vector<std::string>(argv.begin() + 1, argv.end()), Setup(env, cwd), true) {}

  // Reads standard error until test says yes to what came so far, or the
  // deadline passes, or the program closes it.
  bool ReadUntil(const std::function<bool(const std::string&)>& test, Clock::time_point deadline) {
    for (;;) {
      if (test(Errors)) return true;
      const std::optional<std::string> line = FChild.ReadLine(deadline);
      if (!line) return false;
      Errors += *line + "\n";
    }
  }
  std::string Errors;

 private:
  static testenv::ProgramSetup Setup(const std::map<std::string, std::string>& env, const std::string& cwd) {
    testenv::ProgramSetup setup;
    setup.WorkingFolder = cwd;
    for (const auto& [name, value] : env) {
      if (value.empty()) setup.Removed.push_back(name);
      else setup.Environment[name] = value;
    }
    // The pipe the runner reads becomes standard error; standard output goes
    // nowhere.
    setup.InChild = [] {
      dup2(STDOUT_FILENO, STDERR_FILENO);
      const int null = open("/dev/null", O_WRONLY);
      dup2(null, STDOUT_FILENO);
    };
    return setup;
  }

  testenv::ChildProcess FChild;
};

bool Installed(const std::string& command) {
  testenv::ProgramSetup setup;
  return testenv::RunProgram("/bin/sh", {"-c", "command -v " + command}, setup).Status == 0;
}

// Waits until name appears in folder.
bool WaitForEntry(const std::filesystem::path& folder, const std::string& name, Clock::time_point deadline) {
  const TFileHandle watch(inotify_init1(IN_CLOEXEC));
  inotify_add_watch(watch.Get(), folder.c_str(), IN_CREATE | IN_MOVED_TO);
  bool there = false;
  while (!(there = std::filesystem::exists(folder / name))) {
    pollfd p{watch.Get(), POLLIN, 0};
    if (poll(&p, 1, MillisecondsLeft(deadline)) <= 0) break;
    char events[4096];
    if (read(watch.Get(), events, sizeof events) <= 0) break;
  }
  return there;
}

TEST(WaylandAlone, TheWindowOpens) {
  if (!Installed("weston")) GTEST_SKIP() << "weston is not installed";
  testenv::TempDir runtime;
  chmod(runtime.Path().c_str(), 0700);
  const std::string socket = "velmora-test-0";
  const auto deadline = Clock::now() + std::chrono::seconds(60);
  TChild compositor({"weston", "--backend=headless-backend.so", "--socket=" + socket, "--idle-time=0"},
                    {{"XDG_RUNTIME_DIR", runtime.Path().string()}, {"DISPLAY", ""}, {"WAYLAND_DISPLAY", ""}});
  ASSERT_TRUE(WaitForEntry(runtime.Path(), socket + ".lock", deadline) &&
              WaitForEntry(runtime.Path(), socket, deadline))
      << compositor.Errors;

  testenv::TempDir dir;
  testenv::WriteBmp(dir / "a.bmp", testenv::GradientPicture(8, 8));
  // A named file without options: the window opens and waits for GO.
  TChild program({VELMORA32_PATH, "a.bmp"},
                 {{"XDG_RUNTIME_DIR", runtime.Path().string()}, {"WAYLAND_DISPLAY", socket}, {"DISPLAY", ""},
                  {"QT_QPA_PLATFORM", ""}, {"WAYLAND_DEBUG", "client"}},
                 dir.Path().string());
  const bool shown = program.ReadUntil(
      [](const std::string& log) {
        const std::size_t titled = log.find(".set_title(\"Velmora 32\")");
        return titled != std::string::npos && log.find(".attach(wl_buffer@", titled) != std::string::npos;
      },
      deadline);
  EXPECT_TRUE(shown) << "the window did not open; the program said:\n"
                     << program.Errors.substr(program.Errors.size() > 4000 ? program.Errors.size() - 4000 : 0);
  // The window program ran, not the terminal front-end.
  EXPECT_EQ(program.Errors.find("待機中のファイル"), std::string::npos);
}

}  // namespace
