// Takes the pictures of the window that the README shows: idle, waiting for
// GO, converting a file (the gauge at 40 %), the overwrite question, and the
// dialogs of a bitmap that cannot be read, of a quality option that is not a
// number and of a missing file named with options. Each
// is the real window driven the way a user drives it, read back from the X
// server with its window manager's frame. Run under a display with a window
// manager (scripts/screenshots.sh); the PNG files go into the folder given.
#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QScreen>
#include <QTimer>
#include <QWindow>
#include <cstdio>
#include <functional>
#include <string>

#include "image/tickcount.h"
#include "mainwindow/form1.h"
#include "platform/application.h"
#include "platform/dialogs.h"
#include "platform/widgets/handlercall.h"
#include "platform/widgets/messageform.h"
#include "platform/widgets/qtapplication.h"
#include "tests/support/bmpwriter.h"
#include "tests/support/testenv.h"

namespace {

QString OutputFolder;
int Failures = 0;

// Lets the event loop and the window manager work for a while: the frame is
// drawn by another process, so there is nothing in this one to wait on.
void Pump(int milliseconds) {
  QElapsedTimer clock;
  clock.start();
  while (clock.elapsed() < milliseconds) QApplication::processEvents(QEventLoop::AllEvents, 10);
}

// Until the window is on the screen and the window manager has had time to
// frame it.
void WaitUntilShown(QWidget* window) {
  QElapsedTimer clock;
  clock.start();
  while (!(window->windowHandle() && window->windowHandle()->isExposed()) && clock.elapsed() < 5000)
    QApplication::processEvents(QEventLoop::AllEvents, 10);
  Pump(400);
}

// Qt learns a dialog's frame from the window manager only some time after
// it is mapped, if at all; every frame of this window manager has the same
// margins, so the main window's serve.
QMargins FrameMargins;

void Save(QWidget* window, const char* name) {
  const QRect frame = window->geometry().marginsAdded(FrameMargins);
  const QPixmap picture =
      QGuiApplication::primaryScreen()->grabWindow(0, frame.x(), frame.y(), frame.width(), frame.height());
  const QString path = QDir(OutputFolder).filePath(QString::fromLatin1(name));
  if (picture.isNull() || !picture.save(path)) {
    std::fprintf(stderr, "window_screenshots: could not write %s\n", qPrintable(path));
    ++Failures;
    return;
  }
  std::printf("%s (%dx%d)\n", qPrintable(path), picture.width(), picture.height());
}

// Saves the next modal dialog that opens as `name`, then closes it. Started
// before the scene when the dialog comes from the start-up step, which runs
// while the window is being shown.
void SaveNextDialog(const char* name) {
  auto* watch = new QTimer(qApp);
  watch->setInterval(20);
  QObject::connect(watch, &QTimer::timeout, [watch, name] {
    QWidget* dialog = QApplication::activeModalWidget();
    if (!dialog) return;
    watch->stop();
    watch->deleteLater();
    WaitUntilShown(dialog);
    Save(dialog, name);
    dialog->close();
  });
  watch->start();
}

// One scene: a fresh Form1 over the given command line, shown as the program
// shows it; the scene's own steps run inside the message loop.
void Scene(std::vector<std::string> arguments, const std::function<void(TForm1&, QEventLoop&)>& steps) {
  *Application = TApplication();
  Application->Title = "Velmora32";
  InstallQtApplication();
  QEventLoop loop;
  Application->OnTerminate = [&loop] { loop.exit(0); };
  {
    TForm1 form(std::move(arguments));
    Form1 = &form;
    form.Show();
    // A command line with options and files converts while the window is
    // shown and closes it: such a scene has no window to wait for.
    if (!Application->Terminated()) {
      WaitUntilShown(form.Window());
      FrameMargins = form.Window()->windowHandle()->frameMargins();
    }
    QTimer::singleShot(0, [&] { steps(form, loop); });
    loop.exec();
    Form1 = nullptr;
  }
  Application->OnTerminate = nullptr;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: window_screenshots FOLDER\n");
    return 2;
  }
  int qtArgc = 1;
  QApplication app(qtArgc, argv);
  app.setQuitOnLastWindowClosed(false);
  app.setWindowIcon(MainIcon());
  Application->Title = "Velmora32";
  InstallQtApplication();
  TQtMessagePresenter dialogs;
  TMessagePresenterScope dialogScope(&dialogs);
  OutputFolder = QDir(QString::fromLocal8Bit(argv[1])).absolutePath();
  QDir().mkpath(OutputFolder);

  // The files lie in the working folder, so the question names b.jpg
  // without a temporary folder's name.
  testenv::TempDir files;
  const QString home = QDir::currentPath();
  QDir::setCurrent(QString::fromStdString(files.Path().string()));
  const std::string photo = "photo.bmp";
  const std::string large = "landscape.bmp";
  const std::string existing = "b.bmp";
  testenv::WriteBmp(photo, testenv::GradientPicture(64, 48));
  testenv::WriteBmp(large, testenv::GradientPicture(640, 480));
  testenv::WriteBmp(existing, testenv::GradientPicture(64, 48));
  testenv::WriteBytes("b.jpg", {0xff, 0xd8, 0xff, 0xd9});

  Scene({}, [](TForm1& form, QEventLoop& loop) {
    Save(form.Window(), "window-idle.png");
    loop.exit(0);
  });

  // A bitmap named without options waits for GO.
  Scene({photo}, [](TForm1& form, QEventLoop& loop) {
    Save(form.Window(), "window-waiting-for-go.png");
    loop.exit(0);
  });

  // A drop of a large bitmap; the picture is taken from inside the progress
  // notification once the gauge has reached 40 %. The encoder reports at
  // most every half second; a clock that runs half a second per reading
  // makes it report at every step however fast this machine encodes.
  Scene({}, [&](TForm1& form, QEventLoop& loop) {
    std::uint32_t ticks = 1;
    SetTickCountSource([&ticks] { return ticks += 500; });
    bool taken = false;
    Application->OnProcessMessages = [&] {
      QApplication::processEvents();
      if (!taken && form.Gauge1->Progress() >= 40) {
        taken = true;
        Pump(300);
        Save(form.Window(), "window-converting.png");
      }
    };
    form.DropDst1FileDrop(&form, {large}, 0, 0);
    SetTickCountSource(nullptr);
    InstallQtApplication();
    if (!taken) {
      std::fprintf(stderr, "window_screenshots: the gauge never reached 40 %%\n");
      ++Failures;
    }
    loop.exit(0);
  });

  // A drop of two bitmaps, the first of whose JPEG files exists: the question
  // offers Yes, No and All. The picture is taken while it is open; then No.
  Scene({}, [&](TForm1& form, QEventLoop& loop) {
    SaveNextDialog("window-overwrite-question.png");
    form.DropDst1FileDrop(&form, {existing, photo}, 0, 0);
    loop.exit(0);
  });

  // A drop of a file that is no bitmap: the error report, as a drop's
  // handler raises it.
  testenv::WriteBytes("broken.bmp", {'B', 'M', 0x10, 0, 0, 0, 0, 0, 0, 0, 0x0e, 0, 0, 0});
  Scene({}, [&](TForm1& form, QEventLoop& loop) {
    SaveNextDialog("dialog-error.png");
    CallHandler([&form] { form.DropDst1FileDrop(&form, {"broken.bmp"}, 0, 0); });
    loop.exit(0);
  });

  // The start-up step's messages: a quality option that is not a number, and
  // a missing file among files named with options (listed in NotExist.txt).
  SaveNextDialog("dialog-quality-format.png");
  Scene({"/qx", "/a", photo}, [](TForm1&, QEventLoop& loop) { loop.exit(0); });
  SaveNextDialog("dialog-not-exist.png");
  Scene({"/a", "missing.bmp", photo}, [](TForm1&, QEventLoop& loop) { loop.exit(0); });

  QDir::setCurrent(home);
  return Failures == 0 ? 0 : 1;
}
