// The program with its window: Qt's application, the title, Form1 and the
// message loop, which runs until the application is told to end.
#include "mainwindow/program.h"

#include <QApplication>
#include <QEventLoop>
#include <cstdlib>
#include <string>
#include <vector>

#include "mainwindow/form1.h"
#include "platform/application.h"
#include "platform/dialogs.h"
#include "platform/widgets/messageform.h"
#include "platform/widgets/qtapplication.h"

namespace {

// The window system Qt is to use, unless the user chose one (QT_QPA_PLATFORM)
// or the environment names no X display. X11 comes first wherever it is
// there, XWayland included: only there does the window stay on top of the
// other programs' windows, Wayland leaves stacking to the compositor. The
// list falls back to Wayland when the X display cannot be opened.
const char* PreferredPlatform() {
  const char* chosen = std::getenv("QT_QPA_PLATFORM");
  if (chosen && *chosen) return nullptr;
  const char* display = std::getenv("DISPLAY");
  if (!display || !*display) return nullptr;
  return "xcb;wayland";
}

}  // namespace

int RunWindowProgram(int argc, char** argv) {
  // Every non-empty argument is the program's own. Qt sees none of them, so
  // that a file named like one of Qt's options stays a file.
  std::vector<std::string> arguments;
  for (int i = 1; i < argc; ++i)
    if (argv[i] && argv[i][0] != '\0') arguments.emplace_back(argv[i]);
  std::string platformOption = "-platform";
  std::string platform;
  std::vector<char*> qtArgv{argv[0]};
  if (const char* preferred = PreferredPlatform()) {
    platform = preferred;
    qtArgv.push_back(platformOption.data());
    qtArgv.push_back(platform.data());
  }
  int qtArgc = static_cast<int>(qtArgv.size());
  qtArgv.push_back(nullptr);

  QApplication app(qtArgc, qtArgv.data());
  // The window's close only asks the application to end; the loop below is
  // what ends.
  app.setQuitOnLastWindowClosed(false);
  app.setWindowIcon(MainIcon());
  Application->Title = "Velmora32";
  InstallQtApplication();
  TQtMessagePresenter dialogs;
  TMessagePresenterScope dialogScope(&dialogs);
  QEventLoop loop;
  Application->OnTerminate = [&loop] { loop.exit(0); };

  {
    TForm1 form(std::move(arguments));
    Form1 = &form;
    form.Show();
    if (!Application->Terminated()) loop.exec();
    Form1 = nullptr;
  }

  Application->OnTerminate = nullptr;
  Application->OnProcessMessages = nullptr;
  return 0;
}
