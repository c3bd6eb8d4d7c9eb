// A Wayland session without X11: velmora32 opens its window there, through
// Qt's Wayland platform plugin, on a headless weston compositor. The client's
// protocol log (WAYLAND_DEBUG) shows the toplevel "Velmora 32" getting its
// first picture. Skipped where weston is not installed.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "tests/support/bmpwriter.h"
#include "tests/support/programrun.h"
#include "tests/support/testenv.h"

extern char** environ;

namespace {

using Clock = std::chrono::steady_clock;

int MillisecondsLeft(Clock::time_point deadline) {
  const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
  return left > 0 ? static_cast<int>(left) : 0;
}

// A program in the background whose standard error can be read; ended
// (SIGTERM) with the object.
class TChild {
 public:
  TChild(const std::vector<std::string>& argv, const std::map<std::string, std::string>& env,
         const std::string& cwd = {}) {
    int err[2];
    if (pipe2(err, O_CLOEXEC) != 0) throw std::runtime_error("pipe");
    std::vector<std::string> entries;
    for (char** e = environ; *e; ++e) {
      const std::string entry = *e;
      if (!env.count(entry.substr(0, entry.find('=')))) entries.push_back(entry);
    }
    for (const auto& [name, value] : env)
      if (!value.empty()) entries.push_back(name + "=" + value);
    std::vector<char*> args, envp;
    for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    for (const std::string& e : entries) envp.push_back(const_cast<char*>(e.c_str()));
    envp.push_back(nullptr);
    FPid = fork();
    if (FPid == 0) {
      const int null = open("/dev/null", O_RDWR);
      dup2(null, STDIN_FILENO);
      dup2(null, STDOUT_FILENO);
      dup2(err[1], STDERR_FILENO);
      if (!cwd.empty() && chdir(cwd.c_str()) != 0) _exit(126);
      execvpe(args[0], args.data(), envp.data());
      _exit(127);
    }
    close(err[1]);
    FErr = err[0];
  }
  ~TChild() {
    close(FErr);
    kill(FPid, SIGTERM);
    waitpid(FPid, nullptr, 0);
  }
  TChild(const TChild&) = delete;
  TChild& operator=(const TChild&) = delete;

  // Reads standard error until test says yes to what came so far, or the
  // deadline passes, or the program closes it.
  bool ReadUntil(const std::function<bool(const std::string&)>& test, Clock::time_point deadline) {
    for (;;) {
      if (test(Errors)) return true;
      pollfd p{FErr, POLLIN, 0};
      if (poll(&p, 1, MillisecondsLeft(deadline)) <= 0) return false;
      char chunk[4096];
      const ssize_t n = read(FErr, chunk, sizeof chunk);
      if (n <= 0) return false;
      Errors.append(chunk, static_cast<std::size_t>(n));
    }
  }
  std::string Errors;

 private:
  pid_t FPid = -1;
  int FErr = -1;
};

bool Installed(const std::string& command) {
  testenv::ProgramSetup setup;
  return testenv::RunProgram("/bin/sh", {"-c", "command -v " + command}, setup).Status == 0;
}

// Waits until name appears in folder.
bool WaitForEntry(const std::filesystem::path& folder, const std::string& name, Clock::time_point deadline) {
  const int watch = inotify_init1(IN_CLOEXEC);
  inotify_add_watch(watch, folder.c_str(), IN_CREATE | IN_MOVED_TO);
  bool there = false;
  while (!(there = std::filesystem::exists(folder / name))) {
    pollfd p{watch, POLLIN, 0};
    if (poll(&p, 1, MillisecondsLeft(deadline)) <= 0) break;
    char events[4096];
    if (read(watch, events, sizeof events) <= 0) break;
  }
  close(watch);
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
