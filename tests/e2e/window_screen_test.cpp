// The window and its dialogs on a real X screen (Xvfb, 1024 x 768), with and
// without a window manager: a question about a very long name lies wholly on
// the screen, the window keeps its place at double scale, and the gauge is on
// the screen whole, frame and all, as soon as a file's display begins.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QImage>
#include <QPixmap>
#include <QScreen>
#include <QWindow>
#include <chrono>
#include <map>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "mainwindow/form1.h"
#include "platform/application.h"
#include "platform/posixfile.h"
#include "tests/support/bmpwriter.h"
#include "tests/support/scriptedpresenter.h"
#include "tests/support/programrun.h"
#include "tests/support/testenv.h"

namespace {

constexpr int ScreenWidth = 1024;
constexpr int ScreenHeight = 768;

// A program started in the background, its output to /dev/null; it is ended
// (SIGTERM) with the object. An empty value in `env` removes the variable.
// `readyFd` becomes the program's descriptor 3.
class TBackground {
 public:
  TBackground(const std::vector<std::string>& argv, const std::map<std::string, std::string>& env,
              const std::string& cwd = {}, int readyFd = -1)
      : FChild(argv.front(), std::vector<std::string>(argv.begin() + 1, argv.end()), Setup(env, cwd, readyFd)) {}

 private:
  static testenv::ProgramSetup Setup(const std::map<std::string, std::string>& env, const std::string& cwd,
                                     int readyFd) {
    testenv::ProgramSetup setup;
    setup.WorkingFolder = cwd;
    for (const auto& [name, value] : env) {
      if (value.empty()) setup.Removed.push_back(name);
      else setup.Environment[name] = value;
    }
    setup.InChild = [readyFd] {
      const int null = open("/dev/null", O_WRONLY);
      dup2(null, STDOUT_FILENO);
      dup2(null, STDERR_FILENO);
      if (readyFd == 3) fcntl(readyFd, F_SETFD, 0);  // dup2 onto itself would leave it to close on exec
      else if (readyFd >= 0) dup2(readyFd, 3);      // the copy stays open across exec
    };
    return setup;
  }

  testenv::ChildProcess FChild;
};

// Runs a command to its end; its standard output, or nothing when it failed.
std::optional<std::string> Output(const std::vector<std::string>& argv, const std::map<std::string, std::string>& env) {
  testenv::ProgramSetup setup;
  setup.Environment = env;
  setup.TimeoutSeconds = 60;
  // env finds the command on the PATH.
  const testenv::ProgramRun run = testenv::RunProgram("/usr/bin/env", argv, setup);
  if (run.Status != 0) return std::nullopt;
  return run.Output;
}

// The test's own X server, on a display number it picks itself.
class TXServer {
 public:
  TXServer() {
    int ready[2];
    if (pipe2(ready, O_CLOEXEC) != 0) throw std::runtime_error("pipe");
    TFileHandle readEnd(ready[0]), writeEnd(ready[1]);
    const std::string screen = std::to_string(ScreenWidth) + "x" + std::to_string(ScreenHeight) + "x24";
    FServer = std::make_unique<TBackground>(
        std::vector<std::string>{"Xvfb", "-displayfd", "3", "-screen", "0", screen, "-nolisten", "tcp", "-noreset"},
        std::map<std::string, std::string>{}, std::string{}, writeEnd.Get());
    writeEnd.Reset();
    std::string number;
    for (char c; number.find('\n') == std::string::npos;) {
      pollfd p{readEnd.Get(), POLLIN, 0};
      if (poll(&p, 1, 60000) <= 0 || read(readEnd.Get(), &c, 1) != 1) break;
      number += c;
    }
    if (number.empty() || number.back() != '\n') throw std::runtime_error("Xvfb did not start");
    number.pop_back();
    Display = ":" + number;
  }
  std::string Display;

 private:
  std::unique_ptr<TBackground> FServer;
};

// One X server for the whole test program.
TXServer& Screen() {
  static TXServer server;
  return server;
}

struct TGeometry {
  int X = 0, Y = 0, Width = 0, Height = 0;
};

// The window's outer rectangle on the screen: with its frame, when a window
// manager framed it.
TGeometry FrameOf(const std::string& window, const std::map<std::string, std::string>& env) {
  const std::optional<std::string> info = Output({"xwininfo", "-id", window, "-frame"}, env);
  if (!info) return {};
  TGeometry g;
  std::istringstream lines(*info);
  for (std::string line; std::getline(lines, line);) {
    const auto value = [&line] { return std::stoi(line.substr(line.find(':') + 1)); };
    if (line.find("Absolute upper-left X:") != std::string::npos) g.X = value();
    if (line.find("Absolute upper-left Y:") != std::string::npos) g.Y = value();
    if (line.find("  Width:") != std::string::npos) g.Width = value();
    if (line.find("  Height:") != std::string::npos) g.Height = value();
  }
  return g;
}

// xwininfo -frame gives the client's place; the frame's extents come from
// the window manager's property.
TGeometry WithFrame(const std::string& window, const std::map<std::string, std::string>& env) {
  TGeometry g = FrameOf(window, env);
  const std::optional<std::string> extents = Output({"xprop", "-id", window, "_NET_FRAME_EXTENTS"}, env);
  int left = 0, right = 0, top = 0, bottom = 0;
  if (extents && extents->find('=') != std::string::npos)
    std::sscanf(extents->c_str() + extents->find('=') + 1, " %d, %d, %d, %d", &left, &right, &top, &bottom);
  return {g.X - left, g.Y - top, g.Width + left + right, g.Height + top + bottom};
}

class WindowOnTheScreen : public ::testing::TestWithParam<bool> {
 protected:
  void SetUp() override {
    FEnv = {{"DISPLAY", Screen().Display}, {"WAYLAND_DISPLAY", ""}, {"QT_QPA_PLATFORM", ""},
            {"QT_SCALE_FACTOR", ""}};
    if (GetParam()) StartWindowManager();
  }

  void StartWindowManager() {
    if (!Output({"sh", "-c", "command -v openbox"}, FEnv)) GTEST_SKIP() << "openbox is not installed";
    FManager = std::make_unique<TBackground>(std::vector<std::string>{"openbox"}, FEnv);
    // Ready once it has announced itself on the root window.
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (std::chrono::steady_clock::now() < until) {
      const auto root = Output({"xprop", "-root", "_NET_SUPPORTING_WM_CHECK"}, FEnv);
      if (root && root->find("window id") != std::string::npos) return;
    }
    FAIL() << "openbox did not start";
  }

  // The first mapped window whose name is exactly name.
  std::string FindWindow(const std::string& name) {
    const auto out =
        Output({"timeout", "60", "xdotool", "search", "--sync", "--onlyvisible", "--name", "^" + name + "$"}, FEnv);
    return out ? out->substr(0, out->find('\n')) : std::string();
  }

  // The window manager has framed the window once its extents are set.
  void WaitForFrame(const std::string& window) {
    if (!GetParam()) return;
    for (int i = 0; i < 200; ++i) {
      const auto extents = Output({"xprop", "-id", window, "_NET_FRAME_EXTENTS"}, FEnv);
      if (extents && extents->find('=') != std::string::npos) return;
    }
  }

  std::map<std::string, std::string> FEnv;
  std::unique_ptr<TBackground> FManager;
};

// A bitmap named with 240 "a", whose JPEG file exists: the overwrite
// question would be nearly two screens wide if the name were not broken.
TEST_P(WindowOnTheScreen, QuestionAboutALongNameLiesWhollyOnTheScreen) {
  testenv::TempDir dir;
  const std::string stem(240, 'a');
  testenv::WriteBmp(dir / (stem + ".bmp"), testenv::GradientPicture(8, 8));
  testenv::WriteBytes(dir / (stem + ".jpg"), {0xff, 0xd8, 0xff, 0xd9});

  TBackground program({VELMORA32_PATH, "/q80", stem + ".bmp"}, FEnv, dir.Path().string());
  const std::string question = FindWindow("警告");
  ASSERT_FALSE(question.empty());
  WaitForFrame(question);
  const TGeometry g = WithFrame(question, FEnv);
  EXPECT_GE(g.X, 0);
  EXPECT_GE(g.Y, 0);
  EXPECT_LE(g.X + g.Width, ScreenWidth);
  EXPECT_LE(g.Y + g.Height, ScreenHeight);
  // The text broke inside the name: at most half the screen wide, with the
  // icon, the margins and the frame.
  EXPECT_LE(g.Width, ScreenWidth / 2 + 120);
}

// The window's frame stands at 200, 107 in screen pixels at double scale, and
// its client area is twice as large.
TEST_P(WindowOnTheScreen, PlaceStaysAtDoubleScale) {
  testenv::TempDir dir;
  testenv::WriteBmp(dir / "a.bmp", testenv::GradientPicture(8, 8));
  FEnv["QT_SCALE_FACTOR"] = "2";

  TBackground program({VELMORA32_PATH, "a.bmp"}, FEnv, dir.Path().string());
  const std::string window = FindWindow("Velmora 32");
  ASSERT_FALSE(window.empty());
  WaitForFrame(window);
  const TGeometry g = WithFrame(window, FEnv);
  EXPECT_EQ(g.X, 200);
  EXPECT_EQ(g.Y, 107);
  const TGeometry client = FrameOf(window, FEnv);
  EXPECT_EQ(client.Width, 424);
  EXPECT_EQ(client.Height, 200);
}

INSTANTIATE_TEST_SUITE_P(WindowManager, WindowOnTheScreen, ::testing::Bool(),
                         [](const auto& info) { return info.param ? "Openbox" : "None"; });

// In this process, on the same X server: the window itself, as the program
// shows it. A file's display begins and the screen holds the whole gauge
// before anything else happens (the bitmap is loaded next, handling no
// message), not only where the check boxes were.
TEST(GaugeOnTheScreen, WholeWithItsFrameAsSoonAsTheFileDisplayBegins) {
  setenv("DISPLAY", Screen().Display.c_str(), 1);
  setenv("QT_QPA_PLATFORM", "xcb", 1);
  unsetenv("QT_SCALE_FACTOR");
  int argc = 1;
  char name[] = "gaugetest";
  char* argv[] = {name, nullptr};
  QApplication app(argc, argv);
  *Application = TApplication();
  TScriptedPresenter dialogs;

  TForm1 form({});
  Form1 = &form;
  form.Show();
  QElapsedTimer clock;
  clock.start();
  while (!(form.windowHandle() && form.windowHandle()->isExposed()) && clock.elapsed() < 10000)
    QApplication::processEvents(QEventLoop::AllEvents, 20);
  for (int i = 0; i < 20; ++i) QApplication::processEvents(QEventLoop::AllEvents, 10);

  form.BeginFileDisplay("a.bmp");
  const QRect gauge(form.Gauge1->mapToGlobal(QPoint(0, 0)), form.Gauge1->size());
  const QImage shown = QGuiApplication::primaryScreen()
                           ->grabWindow(0, gauge.x(), gauge.y(), gauge.width(), gauge.height())
                           .toImage()
                           .convertToFormat(QImage::Format_RGB32);
  Form1 = nullptr;
  ASSERT_EQ(shown.size(), gauge.size());

  const int w = shown.width(), h = shown.height();
  int frameMisses = 0;
  for (int x = 0; x < w; ++x) frameMisses += (shown.pixel(x, 0) != qRgb(0, 0, 0)) + (shown.pixel(x, h - 1) != qRgb(0, 0, 0));
  for (int y = 0; y < h; ++y) frameMisses += (shown.pixel(0, y) != qRgb(0, 0, 0)) + (shown.pixel(w - 1, y) != qRgb(0, 0, 0));
  EXPECT_EQ(frameMisses, 0) << "the frame is not whole";
  // Inside: white (0 % done) wherever the text is not, the right end and the
  // bottom row included.
  for (QPoint p : {QPoint(1, 1), QPoint(w - 2, 1), QPoint(1, h - 2), QPoint(w - 2, h - 2), QPoint(w - 10, h / 2)})
    EXPECT_EQ(shown.pixel(p), qRgb(255, 255, 255)) << p.x() << "," << p.y();
}

}  // namespace
