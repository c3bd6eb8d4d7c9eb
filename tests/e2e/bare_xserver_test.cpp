// Starting on a bare X server, as under xvfb-run or a kiosk's xinit: no
// window manager, no other client, and a server that resets each time its
// last client leaves. Every start reaches the window program, which converts
// the bitmap and ends with status 0: none aborts, none falls back to the
// terminal front-end. Each start waits for the server's reset after the one
// before (about 0.1 s on an idle machine, over a second on a loaded one): the
// test has no budget for the time, which the machine's load decides; it only
// stops short of CTest's timeout, and says how long the starts took.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <string>

#include "tests/support/bmpwriter.h"
#include "tests/support/programrun.h"
#include "tests/support/testenv.h"
#include "tests/support/xserver.h"

namespace {

using Clock = std::chrono::steady_clock;

struct TStarts {
  int Made = 0, Aborted = 0, InTheTerminal = 0, Failed = 0;
};

// Starts the program `starts` times on the server within `minutes`, each
// with options and a bitmap: the window program converts it and ends before
// its window is shown. The terminal front-end would say so on stderr. Stops
// early after more than five starts that went wrong.
void StartRepeatedly(const testenv::TXServer& server, int starts, int minutes) {
  testenv::TempDir dir, runtime;
  testenv::WriteBmp(dir / "tiny.bmp", testenv::GradientPicture(4, 4));
  testenv::ProgramSetup setup;
  setup.WorkingFolder = dir.Path();
  setup.Environment = {{"DISPLAY", server.Display}, {"XDG_RUNTIME_DIR", runtime.Path().string()}};
  setup.Removed = {"QT_QPA_PLATFORM"};
  setup.TimeoutSeconds = 30;
  TStarts s;
  const auto deadline = Clock::now() + std::chrono::minutes(minutes);
  for (; s.Made < starts && Clock::now() < deadline; ++s.Made) {
    const testenv::ProgramRun run = testenv::RunProgram(VELMORA32_PATH, {"/q80", "/a", "tiny.bmp"}, setup);
    if (run.Signal != 0) {
      ++s.Aborted;
      ADD_FAILURE() << "start " << s.Made << " ended by signal " << run.Signal << "\n" << run.Errors;
    } else if (run.Errors.find("圧縮中") != std::string::npos) {
      ++s.InTheTerminal;
      ADD_FAILURE() << "start " << s.Made << " ran in the terminal\n" << run.Errors;
    } else if (run.Status != 0) {
      ++s.Failed;
      ADD_FAILURE() << "start " << s.Made << " ended with " << run.Status << "\n" << run.Errors;
    }
    if (s.Aborted + s.InTheTerminal + s.Failed > 5) break;
  }
  EXPECT_EQ(s.Made, starts) << "starts made within " << minutes << " minutes";
  EXPECT_EQ(s.Aborted, 0);
  EXPECT_EQ(s.InTheTerminal, 0);
  EXPECT_EQ(s.Failed, 0);
  std::printf("%d starts: %d aborted, %d in the terminal, %d failed\n", s.Made, s.Aborted, s.InTheTerminal, s.Failed);
}

// A fresh server is the hardest case: the first client to leave it makes it
// reset.
TEST(BareXServer, ThreeHundredStartsReachTheWindowProgram) {
  const testenv::TXServer server(testenv::XServerOptions{.ResetWhenLastClientLeaves = true});
  StartRepeatedly(server, 300, 8);
}

// Another short-lived client comes and goes all the while, so the server
// resets at any moment, also while the display check sets its connection up:
// the check tries again, and no start falls back to the terminal.
TEST(BareXServer, SoakTwoHundredStartsBesideAClientThatComesAndGoes) {
  const testenv::TXServer server(testenv::XServerOptions{.ResetWhenLastClientLeaves = true});
  testenv::ProgramSetup quiet;
  quiet.Environment = {{"DISPLAY", server.Display}};
  const testenv::ChildProcess visitor("sh", {"-c", "while :; do xprop -root >/dev/null 2>&1; sleep 0.005; done"},
                                      quiet);
  StartRepeatedly(server, 200, 8);
}

}  // namespace
