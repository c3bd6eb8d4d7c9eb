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

// A fresh server is the hardest case: the first client to leave it, even the
// display check's bare socket, makes it reset.
TEST(BareXServer, ThreeHundredStartsReachTheWindowProgram) {
  const testenv::TXServer server(testenv::XServerOptions{.ResetWhenLastClientLeaves = true});
  testenv::TempDir dir, runtime;
  testenv::WriteBmp(dir / "tiny.bmp", testenv::GradientPicture(4, 4));
  testenv::ProgramSetup setup;
  setup.WorkingFolder = dir.Path();
  setup.Environment = {{"DISPLAY", server.Display}, {"XDG_RUNTIME_DIR", runtime.Path().string()}};
  setup.Removed = {"QT_QPA_PLATFORM"};
  setup.TimeoutSeconds = 30;
  constexpr int kStarts = 300;
  int aborted = 0, inTheTerminal = 0, failed = 0, started = 0;
  const auto begun = Clock::now();
  const auto bound = begun + std::chrono::minutes(13);
  for (; started < kStarts && Clock::now() < bound; ++started) {
    // Options and a bitmap: the window program converts it and ends before
    // its window is shown. The terminal front-end would say so on stderr.
    const testenv::ProgramRun run = testenv::RunProgram(VELMORA32_PATH, {"/q80", "/a", "tiny.bmp"}, setup);
    if (run.Signal != 0) {
      ++aborted;
      ADD_FAILURE() << "start " << started << " ended by signal " << run.Signal << "\n" << run.Errors;
    } else if (run.Errors.find("圧縮中") != std::string::npos) {
      ++inTheTerminal;
      ADD_FAILURE() << "start " << started << " ran in the terminal\n" << run.Errors;
    } else if (run.Status != 0) {
      ++failed;
      ADD_FAILURE() << "start " << started << " ended with " << run.Status << "\n" << run.Errors;
    }
    if (aborted + inTheTerminal + failed > 5) break;
  }
  const auto seconds = std::chrono::duration<double>(Clock::now() - begun).count();
  const std::string took = std::to_string(started) + " starts in " + std::to_string(int(seconds)) + " s, " +
                           std::to_string(started ? int(seconds * 1000 / started) : 0) + " ms each";
  EXPECT_EQ(started, kStarts) << took << " (stopped short of CTest's timeout)";
  EXPECT_EQ(aborted, 0);
  EXPECT_EQ(inTheTerminal, 0);
  EXPECT_EQ(failed, 0);
  std::printf("%s: %d aborted, %d in the terminal, %d failed\n", took.c_str(), aborted, inTheTerminal, failed);
}

}  // namespace
