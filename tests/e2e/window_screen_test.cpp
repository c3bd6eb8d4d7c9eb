// The window and its dialogs on a real X screen (Xvfb, 1024 x 768), with and
// without a window manager: a question about a very long name lies wholly on
// the screen, the window keeps its place at double scale, its icon name is
// the application's title, a question's buttons answer to their letters, a
// window destroyed by another client ends the run as a close does, and the
// gauge is on the screen whole, frame and all, as soon as a file's display
// begins.
#include <gtest/gtest.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QImage>
#include <QPixmap>
#include <QScreen>
#include <QWindow>
#include <chrono>
#include <cstdio>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "mainwindow/form1.h"
#include "platform/application.h"
#include "tests/support/bmpwriter.h"
#include "tests/support/programrun.h"
#include "tests/support/scriptedpresenter.h"
#include "tests/support/testenv.h"
#include "tests/support/xserver.h"

namespace {

constexpr int ScreenWidth = 1024;
constexpr int ScreenHeight = 768;

// The program's environment on the test's X server: the program chooses
// its own platform and scale unless a test says otherwise.
testenv::ProgramSetup OnTheScreen(const std::string& display) {
  testenv::ProgramSetup setup;
  setup.Environment = {{"DISPLAY", display}};
  setup.Removed = {"QT_QPA_PLATFORM", "QT_SCALE_FACTOR"};
  setup.TimeoutSeconds = 60;
  return setup;
}

// One X server for the whole test program.
testenv::TXServer& Screen() {
  static testenv::TXServer server(testenv::XServerOptions{.Width = ScreenWidth, .Height = ScreenHeight});
  return server;
}

struct TGeometry {
  int X = 0, Y = 0, Width = 0, Height = 0;
};

// The window's outer rectangle on the screen: with its frame, when a window
// manager framed it.
TGeometry FrameOf(const std::string& window, const testenv::ProgramSetup& env) {
  const std::optional<std::string> info = testenv::OutputOf({"xwininfo", "-id", window, "-frame"}, env);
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
TGeometry WithFrame(const std::string& window, const testenv::ProgramSetup& env) {
  TGeometry g = FrameOf(window, env);
  const std::optional<std::string> extents = testenv::OutputOf({"xprop", "-id", window, "_NET_FRAME_EXTENTS"}, env);
  int left = 0, right = 0, top = 0, bottom = 0;
  if (extents && extents->find('=') != std::string::npos)
    std::sscanf(extents->c_str() + extents->find('=') + 1, " %d, %d, %d, %d", &left, &right, &top, &bottom);
  return {g.X - left, g.Y - top, g.Width + left + right, g.Height + top + bottom};
}

class WindowOnTheScreen : public ::testing::TestWithParam<bool> {
 protected:
  void SetUp() override {
    FEnv = OnTheScreen(Screen().Display);
    if (GetParam()) StartWindowManager();
  }

  void StartWindowManager() {
    if (!testenv::OutputOf({"sh", "-c", "command -v openbox"}, FEnv)) GTEST_SKIP() << "openbox is not installed";
    // Ready once it runs its start-up command, after it has taken the
    // screen. Its announcement on the root window comes earlier: a window
    // that asked to be shown between the two was at times never shown.
    FManager.emplace("openbox", std::vector<std::string>{"--startup", "echo velmora-wm-ready"}, FEnv, true);
    if (!FManager->WaitFor("velmora-wm-ready", std::chrono::steady_clock::now() + std::chrono::seconds(30)))
      FAIL() << "openbox did not start";
  }

  // Starts the program in dir with arguments and gives its first mapped
  // window named name (empty when none came), framed once a window manager
  // runs.
  std::string ShowWindow(const std::vector<std::string>& arguments, const testenv::TempDir& dir,
                         const std::string& name) {
    testenv::ProgramSetup inDir = FEnv;
    inDir.WorkingFolder = dir.Path();
    FProgram.emplace(VELMORA32_PATH, arguments, inDir);
    const std::string window = testenv::FindWindow(FEnv, name);
    if (!window.empty()) WaitForFrame(window);
    return window;
  }

  // The window manager has framed the window once its extents are set.
  void WaitForFrame(const std::string& window) {
    if (!GetParam()) return;
    for (int i = 0; i < 200; ++i) {
      const auto extents = testenv::OutputOf({"xprop", "-id", window, "_NET_FRAME_EXTENTS"}, FEnv);
      if (extents && extents->find('=') != std::string::npos) return;
    }
  }

  testenv::ProgramSetup FEnv;
  std::optional<testenv::ChildProcess> FManager;
  std::optional<testenv::ChildProcess> FProgram;  // ended before the window manager
};

// A bitmap named with 240 "a", whose JPEG file exists: the overwrite
// question would be nearly two screens wide if the name were not broken.
TEST_P(WindowOnTheScreen, QuestionAboutALongNameLiesWhollyOnTheScreen) {
  testenv::TempDir dir;
  const std::string stem(240, 'a');
  testenv::WriteBmp(dir / (stem + ".bmp"), testenv::GradientPicture(8, 8));
  testenv::WriteBytes(dir / (stem + ".jpg"), {0xff, 0xd8, 0xff, 0xd9});

  const std::string question = ShowWindow({"/q80", stem + ".bmp"}, dir, "警告");
  ASSERT_FALSE(question.empty());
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
  FEnv.Environment["QT_SCALE_FACTOR"] = "2";
  std::erase(FEnv.Removed, "QT_SCALE_FACTOR");

  const std::string window = ShowWindow({"a.bmp"}, dir, "Velmora 32");
  ASSERT_FALSE(window.empty());
  const TGeometry g = WithFrame(window, FEnv);
  EXPECT_EQ(g.X, 200);
  EXPECT_EQ(g.Y, 107);
  const TGeometry client = FrameOf(window, FEnv);
  EXPECT_EQ(client.Width, 424);
  EXPECT_EQ(client.Height, 200);
}

// The window of fixed size asks for a title with the system menu, minimise
// and close, and for no maximising: Motif's hints carry no maximise button or
// function, and openbox, reading them with the size hints, allows no
// maximising either. (Openbox draws a maximise button all the same on every
// window whose title layout has one; for this window it does nothing.)
TEST_P(WindowOnTheScreen, AsksForNoMaximising) {
  testenv::TempDir dir;
  const std::string window = ShowWindow({}, dir, "Velmora 32");
  ASSERT_FALSE(window.empty());
  const std::optional<std::string> motif = testenv::OutputOf({"xprop", "-id", window, "_MOTIF_WM_HINTS"}, FEnv);
  ASSERT_TRUE(motif && motif->find('=') != std::string::npos) << (motif ? *motif : "xprop failed");
  unsigned long flags = 0, functions = 0, decorations = 0;
  ASSERT_EQ(std::sscanf(motif->c_str() + motif->find('=') + 1, " %lx, %lx, %lx", &flags, &functions, &decorations), 3)
      << *motif;
  // Motif's bits: functions 1 all, 8 minimise, 16 maximise, 32 close;
  // decorations 1 all, 8 title, 16 menu, 32 minimise, 64 maximise.
  EXPECT_EQ(flags & 3, 3u) << *motif;
  EXPECT_EQ(functions & (1 | 8 | 16 | 32), 8u | 32u) << *motif;
  EXPECT_EQ(decorations & (1 | 8 | 16 | 32 | 64), 8u | 16u | 32u) << *motif;
  if (GetParam()) {
    const auto allowed = testenv::OutputOf({"xprop", "-id", window, "_NET_WM_ALLOWED_ACTIONS"}, FEnv);
    ASSERT_TRUE(allowed && allowed->find("_NET_WM_ACTION_MINIMIZE") != std::string::npos)
        << (allowed ? *allowed : "xprop failed");
    EXPECT_EQ(allowed->find("MAXIMIZE"), std::string::npos) << *allowed;
  }
}

// A task bar shows the application's title, not the caption.
TEST_P(WindowOnTheScreen, TheIconNameIsTheApplicationsTitle) {
  testenv::TempDir dir;
  const std::string window = ShowWindow({}, dir, "Velmora 32");
  ASSERT_FALSE(window.empty());
  const auto names = testenv::OutputOf({"xprop", "-id", window, "WM_ICON_NAME", "_NET_WM_ICON_NAME"}, FEnv);
  ASSERT_TRUE(names);
  EXPECT_NE(names->find("WM_ICON_NAME(STRING) = \"Velmora32\"\n"), std::string::npos) << *names;
  EXPECT_NE(names->find("_NET_WM_ICON_NAME(UTF8_STRING) = \"Velmora32\"\n"), std::string::npos) << *names;
}

// Y and N alone press はい(&Y) and いいえ(&N): the first question answered N
// keeps its JPEG file, the second answered Y replaces it.
TEST_P(WindowOnTheScreen, AQuestionsButtonsAnswerToTheirLetters) {
  testenv::TempDir dir;
  for (const char* stem : {"a", "b"}) {
    testenv::WriteBmp(dir / (std::string(stem) + ".bmp"), testenv::GradientPicture(8, 8));
    testenv::WriteBytes(dir / (std::string(stem) + ".jpg"), {0xff, 0xd8, 0xff, 0xd9});
  }
  testenv::ProgramSetup inDir = FEnv;
  inDir.WorkingFolder = dir.Path();
  testenv::ChildProcess program(VELMORA32_PATH, {"/q80", "a.bmp", "b.bmp"}, inDir);
  std::string previous;
  for (const char* key : {"n", "y"}) {
    // Both questions have one caption: the second is the one that is not
    // the first.
    std::string question;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while ((question.empty() || question == previous) && std::chrono::steady_clock::now() < deadline &&
           !program.Wait(std::chrono::steady_clock::now() + std::chrono::milliseconds(50))) {
      const auto found = testenv::OutputOf({"xdotool", "search", "--onlyvisible", "--name", "^警告$"}, FEnv);
      question = found ? found->substr(0, found->find('\n')) : std::string();
    }
    ASSERT_FALSE(question.empty() || question == previous) << key;
    WaitForFrame(question);
    testenv::OutputOf({"xdotool", "windowfocus", "--sync", question, "key", key}, FEnv);
    previous = question;
  }
  EXPECT_EQ(program.Wait(std::chrono::steady_clock::now() + std::chrono::seconds(60)), 0);
  EXPECT_EQ(testenv::ReadBytes(dir / "a.jpg").size(), 4u) << "N kept a.jpg";
  EXPECT_GT(testenv::ReadBytes(dir / "b.jpg").size(), 4u) << "Y replaced b.jpg";
}

// xdotool windowclose destroys the window from another client. The run ends
// as after a close: at once when idle, with status 1 when files waited for
// GO (they were never converted), and a batch in progress goes on to its end
// with no question (the one it would ask is answered as closed: status 1).
TEST_P(WindowOnTheScreen, AWindowDestroyedByAnotherClientEndsTheRunAsACloseDoes) {
  const auto destroyAndWait = [this](const std::string& window) {
    testenv::OutputOf({"xdotool", "windowclose", window}, FEnv);
    return FProgram->Wait(std::chrono::steady_clock::now() + std::chrono::seconds(60));
  };
  {
    testenv::TempDir dir;
    const std::string window = ShowWindow({}, dir, "Velmora 32");
    ASSERT_FALSE(window.empty());
    EXPECT_EQ(destroyAndWait(window), 0) << "idle";
  }
  {
    testenv::TempDir dir;
    testenv::WriteBmp(dir / "a.bmp", testenv::GradientPicture(8, 8));
    const std::string window = ShowWindow({"a.bmp"}, dir, "Velmora 32");
    ASSERT_FALSE(window.empty());
    EXPECT_EQ(destroyAndWait(window), 1) << "waiting for GO";
    EXPECT_FALSE(std::filesystem::exists(dir / "a.jpg"));
  }
  {
    // Large pictures first, one thread, so that the window is destroyed
    // while they are converted, well before the question's turn.
    testenv::TempDir dir;
    std::vector<std::string> files;
    for (int i = 0; i < 6; ++i) {
      files.push_back("p" + std::to_string(i) + ".bmp");
      testenv::WriteBytes(dir / files.back(), testenv::LargeRunLengthBitmap(6000, 6000, 0x336699));
    }
    files.push_back("q.bmp");
    testenv::WriteBmp(dir / "q.bmp", testenv::GradientPicture(8, 8));
    testenv::WriteBytes(dir / "q.jpg", {0xff, 0xd8, 0xff, 0xd9});
    FEnv.Environment["VELMORA32_THREADS"] = "1";
    const std::string window = ShowWindow(files, dir, "Velmora 32");
    ASSERT_FALSE(window.empty());
    testenv::OutputOf({"xdotool", "windowfocus", "--sync", window, "key", "Return"}, FEnv);
    // The batch is under way once the first JPEG file is there.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (!std::filesystem::exists(dir / "p0.jpg") && std::chrono::steady_clock::now() < deadline &&
           !FProgram->Wait(std::chrono::steady_clock::now() + std::chrono::milliseconds(5))) {
    }
    EXPECT_EQ(destroyAndWait(window), 1) << "during a batch";
    for (int i = 0; i < 6; ++i) EXPECT_TRUE(std::filesystem::exists(dir / ("p" + std::to_string(i) + ".jpg"))) << i;
    EXPECT_EQ(testenv::ReadBytes(dir / "q.jpg").size(), 4u) << "no question was asked, so q.jpg stays";
  }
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
  for (int x = 0; x < w; ++x)
    frameMisses += (shown.pixel(x, 0) != qRgb(0, 0, 0)) + (shown.pixel(x, h - 1) != qRgb(0, 0, 0));
  for (int y = 0; y < h; ++y)
    frameMisses += (shown.pixel(0, y) != qRgb(0, 0, 0)) + (shown.pixel(w - 1, y) != qRgb(0, 0, 0));
  EXPECT_EQ(frameMisses, 0) << "the frame is not whole";
  // Inside: white (0 % done) wherever the text is not, the right end and the
  // bottom row included.
  for (QPoint p : {QPoint(1, 1), QPoint(w - 2, 1), QPoint(1, h - 2), QPoint(w - 2, h - 2), QPoint(w - 10, h / 2)})
    EXPECT_EQ(shown.pixel(p), qRgb(255, 255, 255)) << p.x() << "," << p.y();
}

}  // namespace
