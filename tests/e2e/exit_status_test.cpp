// The exit status is the same with a display and without one: each command
// line runs once on a private X server (its dialogs answered with Enter, the
// GO button pressed with Enter) and once in a terminal (every prompt answered
// with Enter), and both runs end with the status the command line calls for.
#include <gtest/gtest.h>

#include <xcb/xcb.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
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
  bool Go = false;  // the window waits for GO (else it shows only after a failed batch, to be closed)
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
};

void MakeFiles(const fs::path& dir) {
  testenv::WriteBmp(dir / "a.bmp", testenv::GradientPicture(40, 30));
  testenv::WriteBmp(dir / "b.bmp", testenv::GradientPicture(41, 30));
  testenv::WriteBytes(dir / "bad.bmp", {'B', 'M', 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16});
  testenv::WriteBytes(dir / "notes.txt", {'n', 'o'});
}

// Asks the window to close, as a window manager's close button does.
void CloseWindow(const std::string& display, const std::string& window) {
  xcb_connection_t* connection = xcb_connect(display.c_str(), nullptr);
  const auto atom = [connection](const char* name) {
    xcb_intern_atom_reply_t* reply =
        xcb_intern_atom_reply(connection, xcb_intern_atom(connection, 0, std::strlen(name), name), nullptr);
    const xcb_atom_t value = reply ? reply->atom : xcb_atom_t(XCB_ATOM_NONE);
    std::free(reply);
    return value;
  };
  xcb_client_message_event_t message{};
  message.response_type = XCB_CLIENT_MESSAGE;
  message.format = 32;
  message.window = static_cast<xcb_window_t>(std::stoul(window));
  message.type = atom("WM_PROTOCOLS");
  message.data.data32[0] = atom("WM_DELETE_WINDOW");
  message.data.data32[1] = XCB_CURRENT_TIME;
  xcb_send_event(connection, 0, message.window, XCB_EVENT_MASK_NO_EVENT, reinterpret_cast<const char*>(&message));
  xcb_flush(connection);
  xcb_disconnect(connection);
}

// Runs the program on the X server and, whenever one of its windows is up,
// presses Enter (a dialog's default button, or GO on the main window) or
// closes the main window that a failed batch leaves open. The exit status,
// or nothing when the program did not end within a minute.
std::optional<int> RunOnTheScreen(const std::string& display, const fs::path& dir, const TCase& c) {
  const std::vector<std::string>& arguments = c.Arguments;
  testenv::ProgramSetup setup;
  setup.WorkingFolder = dir;
  setup.Environment = {{"DISPLAY", display}, {"QT_QPA_PLATFORM", "xcb"},
                       {"XDG_DATA_HOME", (dir / "data").string()}};
  testenv::ChildProcess program(VELMORA32_PATH, arguments, setup);
  testenv::ProgramSetup tools;
  tools.Environment = {{"DISPLAY", display}};
  tools.TimeoutSeconds = 10;
  const auto deadline = Clock::now() + std::chrono::seconds(60);
  while (Clock::now() < deadline) {
    if (const auto status = program.Wait(Clock::now())) return status;
    // Waits (at most two seconds) for a window of the program to be up,
    // gives it the keyboard (there is no window manager to do so) and
    // presses Enter.
    testenv::ProgramSetup bounded = tools;
    bounded.TimeoutSeconds = 2;
    const auto found = testenv::OutputOf(
        {"xdotool", "search", "--sync", "--onlyvisible", "--name", "^(Velmora 32|Velmora32|ｴﾗｰ|情報|警告|確認)$"},
        bounded);
    if (!found || found->empty()) continue;
    const std::string window = found->substr(0, found->find('\n'));
    if (!c.Go && testenv::OutputOf({"xdotool", "getwindowname", window}, tools) == "Velmora 32\n")
      CloseWindow(display, window);
    else
      testenv::OutputOf({"xdotool", "windowfocus", "--sync", window, "key", "Return"}, tools);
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
          testenv::RunOnPty(VELMORA32_PATH, c.Arguments, setup, testenv::AnswerPrompts([](std::size_t) { return std::string("\r"); }));
      EXPECT_EQ(run.Status, c.Status) << "in a terminal\n" << run.Output;
    }
  }
}

}  // namespace
