// The exit status is the same with a display and without one: each command
// line runs once on a private X server (its dialogs answered with Enter, the
// GO button pressed with Enter or the window closed) and once in a terminal
// (every prompt answered with Enter, or with N where the window is closed),
// and both runs end with the status the command line calls for.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "tests/support/bmpwriter.h"
#include "tests/support/programrun.h"
#include "tests/support/testenv.h"
#include "tests/support/xserver.h"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

struct TCase {
  const char* Name;
  std::vector<std::string> Arguments;
  int Status;
  bool Go = false;                 // the window waits for GO (else it shows only after a failed batch, to be closed)
  const char* TerminalKey = "\r";  // the terminal's answer to every prompt
};

// a.bmp and b.bmp are bitmaps, bad.bmp is not one, notes.txt is no bitmap
// by its name; missing.bmp does not exist.
const TCase kCases[] = {
    {"at once: all converted", {"/q80", "/a", "a.bmp", "b.bmp"}, 0},
    {"at once: one not a bitmap", {"/q80", "/a", "a.bmp", "bad.bmp", "b.bmp"}, 1},
    {"at once: a named file missing", {"/q80", "/a", "a.bmp", "missing.bmp"}, 1},
    {"at once: skipped by its name", {"/q80", "/a", "notes.txt"}, 0},
    {"at once after a bad /q", {"/qx", "/a", "a.bmp"}, 0},
    {"GO: all converted", {"a.bmp", "b.bmp"}, 0, true},
    {"GO: a named file missing", {"a.bmp", "missing.bmp"}, 1, true},
    {"GO after a bad /q", {"/qx", "a.bmp"}, 0, true},
    // Closing the window without GO, answering No in the terminal: the
    // named bitmaps were never converted.
    {"closed without GO", {"a.bmp", "b.bmp"}, 1, false, "n"},
    {"closed without GO, nothing to convert", {"notes.txt"}, 0, false, "n"},
};

void MakeFiles(const fs::path& dir) {
  testenv::WriteBmp(dir / "a.bmp", testenv::GradientPicture(40, 30));
  testenv::WriteBmp(dir / "b.bmp", testenv::GradientPicture(41, 30));
  testenv::WriteBytes(dir / "bad.bmp", {'B', 'M', 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16});
  testenv::WriteBytes(dir / "notes.txt", {'n', 'o'});
}

// Runs the program on the X server and, whenever one of its windows is up,
// presses Enter (a dialog's default button, or GO on the main window) or
// closes the main window that a failed batch leaves open. The exit status,
// or nothing when the program did not end within a minute.
std::optional<int> RunOnTheScreen(const std::string& display, const fs::path& dir, const TCase& c) {
  const std::vector<std::string>& arguments = c.Arguments;
  testenv::ProgramSetup setup;
  setup.WorkingFolder = dir;
  setup.Environment = {{"DISPLAY", display}, {"QT_QPA_PLATFORM", "xcb"}, {"XDG_DATA_HOME", (dir / "data").string()}};
  testenv::ChildProcess program(VELMORA32_PATH, arguments, setup);
  testenv::ProgramSetup tools;
  tools.Environment = {{"DISPLAY", display}};
  tools.TimeoutSeconds = 10;
  const auto deadline = Clock::now() + std::chrono::seconds(60);
  while (Clock::now() < deadline) {
    // Looks every 50 ms for the end of the program or one of its windows: a
    // run that shows none ends without a wait of the search's.
    if (const auto status = program.Wait(Clock::now() + std::chrono::milliseconds(50))) return status;
    // A window of the program that is up gets the keyboard (there is no
    // window manager to give it) and Enter.
    const auto found = testenv::OutputOf(
        {"xdotool", "search", "--onlyvisible", "--name", "^(Velmora 32|Velmora32|ｴﾗｰ|情報|警告|確認)$"}, tools);
    if (!found || found->empty()) continue;
    const std::string window = found->substr(0, found->find('\n'));
    if (!c.Go && testenv::OutputOf({"xdotool", "getwindowname", window}, tools) == "Velmora 32\n")
      testenv::AskWindowToClose(display, window);
    else testenv::OutputOf({"xdotool", "windowfocus", "--sync", window, "key", "Return"}, tools);
  }
  return program.Wait(Clock::now());
}

TEST(ExitStatus, TheSameWithAndWithoutADisplay) {
  const testenv::TXServer server;  // no window manager
  for (const TCase& c : kCases) {
    SCOPED_TRACE(c.Name);
    {
      testenv::TempDir dir;
      MakeFiles(dir.Path());
      EXPECT_EQ(RunOnTheScreen(server.Display, dir.Path(), c), c.Status) << "with a display";
    }
    {
      testenv::TempDir dir;
      MakeFiles(dir.Path());
      testenv::ProgramSetup setup;
      setup.WorkingFolder = dir.Path();
      setup.Environment["XDG_DATA_HOME"] = (dir.Path() / "data").string();
      const testenv::ProgramRun run =
          testenv::RunOnPty(VELMORA32_PATH, c.Arguments, setup,
                            testenv::AnswerPrompts([&c](std::size_t) { return std::string(c.TerminalKey); }));
      EXPECT_EQ(run.Status, c.Status) << "in a terminal\n" << run.Output;
    }
  }
}

}  // namespace
