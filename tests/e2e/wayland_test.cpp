// A Wayland session without X11: velmora32 opens its window there, through
// Qt's Wayland platform plugin, on a headless weston compositor. The client's
// protocol log (WAYLAND_DEBUG) shows the toplevel "Velmora 32" getting its
// first picture. Skipped where weston is not installed.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

#include "tests/support/bmpwriter.h"
#include "tests/support/programrun.h"
#include "tests/support/testenv.h"

namespace {

using Clock = std::chrono::steady_clock;

bool Installed(const std::string& command) {
  testenv::ProgramSetup setup;
  return testenv::RunProgram("/bin/sh", {"-c", "command -v " + command}, setup).Status == 0;
}

TEST(WaylandAlone, TheWindowOpens) {
  if (!Installed("weston")) GTEST_SKIP() << "weston is not installed";
  testenv::TempDir runtime;
  chmod(runtime.Path().c_str(), 0700);
  const std::string socket = "velmora-test-0";
  const auto deadline = Clock::now() + std::chrono::seconds(60);
  testenv::ProgramSetup session;  // DISPLAY and WAYLAND_DISPLAY are never passed on
  session.Environment = {{"XDG_RUNTIME_DIR", runtime.Path().string()}};
  // weston's messages go to the test's own output.
  testenv::ChildProcess compositor("weston", {"--backend=headless-backend.so", "--socket=" + socket, "--idle-time=0"},
                                   session);
  ASSERT_TRUE(testenv::WaitForEntries(runtime.Path(), {socket + ".lock", socket}, deadline)) << "weston made no socket";

  testenv::TempDir dir;
  testenv::WriteBmp(dir / "a.bmp", testenv::GradientPicture(8, 8));
  // A named file without options: the window opens and waits for GO.
  testenv::ProgramSetup client = session;
  client.Environment["WAYLAND_DISPLAY"] = socket;
  client.Environment["WAYLAND_DEBUG"] = "client";
  client.Removed = {"QT_QPA_PLATFORM"};
  client.WorkingFolder = dir.Path();
  testenv::ChildProcess program(VELMORA32_PATH, {"a.bmp"}, client, testenv::ChildProcess::Stream::Errors);
  const bool shown = program.ReadUntil(
      [](const std::string& log) {
        const std::size_t titled = log.find(".set_title(\"Velmora 32\")");
        return titled != std::string::npos && log.find(".attach(wl_buffer@", titled) != std::string::npos;
      },
      deadline);
  const std::string& said = program.AllRead();
  EXPECT_TRUE(shown) << "the window did not open; the program said:\n"
                     << said.substr(said.size() > 4000 ? said.size() - 4000 : 0);
  // The app id names the desktop file, so the desktop shows its name and icon.
  EXPECT_NE(said.find(".set_app_id(\"velmora32\")"), std::string::npos);
  // The window program ran, not the terminal front-end.
  EXPECT_EQ(said.find("待機中のファイル"), std::string::npos);
}

}  // namespace
