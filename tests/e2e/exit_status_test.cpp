// The exit status is the same with a display and without one: each command
// line runs once on a private X server (its dialogs answered with Enter, the
// GO button pressed with Enter or the window closed) and once in a terminal
// (every prompt answered with Enter, or with N where the window is closed),
// and both runs end with the status the command line calls for. And each
// way a run can end gives the status the manual page's table gives it.
#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "tests/support/bmpwriter.h"
#include "tests/support/programrun.h"
#include "tests/support/testenv.h"
#include "tests/support/xserver.h"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

// What is done to the main window once it is up.
enum TWindowAction {
  waEnter,    // Enter: GO when it waits for it
  waClose,    // the close box (WM_DELETE_WINDOW)
  waDestroy,  // another client destroys it (xdotool windowclose)
};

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
std::optional<int> RunOnTheScreen(const std::string& display, const fs::path& dir,
                                  const std::vector<std::string>& arguments, TWindowAction onWindow) {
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
    const bool main = testenv::OutputOf({"xdotool", "getwindowname", window}, tools) == "Velmora 32\n";
    if (main && onWindow == waClose) testenv::AskWindowToClose(display, window);
    else if (main && onWindow == waDestroy) testenv::OutputOf({"xdotool", "windowclose", window}, tools);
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
      EXPECT_EQ(RunOnTheScreen(server.Display, dir.Path(), c.Arguments, c.Go ? waEnter : waClose), c.Status)
          << "with a display";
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

// The manual page's EXIT STATUS section: each status with its paragraph,
// the formatting taken out and the lines joined.
std::map<int, std::string> ManualPageStatuses() {
  std::ifstream page(std::string(VELMORA_SOURCE_DIR) + "/data/velmora32.1");
  std::map<int, std::string> table;
  bool inSection = false;
  int status = -1;
  for (std::string line; std::getline(page, line);) {
    if (line.rfind(".SH", 0) == 0) {
      inSection = line == ".SH EXIT STATUS";
      status = -1;
      continue;
    }
    if (!inSection) continue;
    if (line.rfind(".TP", 0) == 0) {
      status = -1;
    } else if (status < 0 && line.rfind(".B ", 0) == 0) {
      status = std::stoi(line.substr(3));
    } else if (status >= 0 && !line.empty() && line[0] != '.') {
      for (const char* escape : {"\\fB", "\\fI", "\\fP", "\\fR", "\\&"})
        for (std::size_t at; (at = line.find(escape)) != std::string::npos;) line.erase(at, std::strlen(escape));
      for (std::size_t at; (at = line.find("\\-")) != std::string::npos;) line.erase(at, 1);
      table[status] += line + " ";
    }
  }
  return table;
}

// The status the manual page's table gives for the ending its text names by
// `phrase`: the one paragraph holding the phrase (-1 when none or several do).
int ManualStatusOf(const std::map<int, std::string>& table, const std::string& phrase) {
  int found = -1;
  for (const auto& [status, text] : table) {
    if (text.find(phrase) == std::string::npos) continue;
    if (found >= 0) return -1;
    found = status;
  }
  return found;
}

TEST(ExitStatus, EachEndingGivesTheStatusOfTheManualPagesTable) {
  const std::map<int, std::string> table = ManualPageStatuses();
  ASSERT_EQ(table.size(), 3u) << "the manual page's EXIT STATUS lists 0, 1 and 2";
  const testenv::TXServer server;  // no window manager
  enum TWhere { wTerminal, wScreen };
  const struct {
    const char* Ending;
    const char* Phrase;  // how the manual page names the ending
    std::vector<std::string> Arguments;
    TWhere Where;
    const char* Key;  // the terminal's answer to every prompt
    TWindowAction OnWindow;
  } endings[] = {
      {"converted", "Every named bitmap was converted", {"/q80", "a.bmp"}, wTerminal, "\r", waEnter},
      {"No to replacing", "answered No to replacing it", {"/q80", "old.bmp"}, wTerminal, "n", waEnter},
      {"refused", "an error was shown", {"/q80", "bad.bmp"}, wTerminal, "\r", waEnter},
      {"No to the waiting question", "answered No to converting the waiting files", {"a.bmp"}, wTerminal, "n", waEnter},
      {"closed without GO", "the window was closed", {"a.bmp"}, wScreen, "", waClose},
      {"window destroyed", "destroyed by another program", {"a.bmp"}, wScreen, "", waDestroy},
      {"bad option", "a /q value that is not a number", {"/qx"}, wScreen, "", waClose},
  };
  for (const auto& e : endings) {
    SCOPED_TRACE(e.Ending);
    const int expected = ManualStatusOf(table, e.Phrase);
    ASSERT_GE(expected, 0) << "the manual page names \"" << e.Phrase << "\" under exactly one status";
    testenv::TempDir dir;
    MakeFiles(dir.Path());
    testenv::WriteBmp(dir.Path() / "old.bmp", testenv::GradientPicture(20, 10));
    testenv::WriteBytes(dir.Path() / "old.jpg", {0xff, 0xd8, 0xff, 0xd9});
    if (e.Where == wScreen) {
      EXPECT_EQ(RunOnTheScreen(server.Display, dir.Path(), e.Arguments, e.OnWindow), expected);
    } else {
      testenv::ProgramSetup setup;
      setup.WorkingFolder = dir.Path();
      setup.Environment["XDG_DATA_HOME"] = (dir.Path() / "data").string();
      const testenv::ProgramRun run = testenv::RunOnPty(
          VELMORA32_PATH, e.Arguments, setup, testenv::AnswerPrompts([&e](std::size_t) { return std::string(e.Key); }));
      EXPECT_EQ(run.Status, expected) << run.Output;
    }
  }
}

}  // namespace
