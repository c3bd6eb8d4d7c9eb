// The program with its window: Qt's application, the title, Form1 and the
// message loop, which runs until the application is told to end; then the
// exit status, by the terminal program's rule.
#include "mainwindow/program.h"

#include <QApplication>
#include <QEventLoop>
#include <string>
#include <vector>

#include "conversion/commandline.h"
#include "mainwindow/form1.h"
#include "platform/application.h"
#include "platform/dialogs.h"
#include "platform/widgets/messageform.h"
#include "platform/widgets/qtapplication.h"

int RunWindowProgram(int argc, char** argv, const std::function<void()>& started) {
  // Every non-empty argument is the program's own. Qt sees none of them, so
  // that a file named like one of Qt's options stays a file.
  std::vector<std::string> arguments;
  for (int i = 1; i < argc; ++i)
    if (argv[i] && argv[i][0] != '\0') arguments.emplace_back(argv[i]);
  int qtArgc = 1;
  char* qtArgv[] = {argv[0], nullptr};

  // On Wayland the window's app id: the desktop ties it to velmora32.desktop
  // (its name and icon).
  QGuiApplication::setDesktopFileName(QStringLiteral("velmora32"));
  QApplication app(qtArgc, qtArgv);
  if (started) started();
  // The window's close only asks the application to end; the loop below is
  // what ends.
  app.setQuitOnLastWindowClosed(false);
  app.setWindowIcon(MainIcon());
  Application->Title = "Velmora32";
  InstallQtApplication();
  TQtMessagePresenter dialogs;
  TErrorCounter errors(dialogs);
  TMessagePresenterScope dialogScope(&errors);
  QEventLoop loop;
  Application->OnTerminate = [&loop] { loop.exit(0); };

  const int unseenBefore = MessagesUnseenAtTheEnd();
  TRunOutcome outcome;
  {
    TForm1 form(std::move(arguments));
    Form1 = &form;
    form.Show();
    if (!Application->Terminated()) loop.exec();
    outcome = form.Outcome();
    // A drag still on its way hears from the window before it goes: once the
    // window is off the screen no drag source aims at it any more, and what
    // sources sent before that is answered now (not taken: the program is
    // ending) instead of never.
    form.hide();
    QGuiApplication::sync();
    QCoreApplication::processEvents(QEventLoop::AllEvents);
    Form1 = nullptr;
  }

  Application->OnTerminate = nullptr;
  Application->OnProcessMessages = nullptr;
  outcome.ErrorsShown = errors.Count();
  outcome.UnattendedAnswers = MessagesUnseenAtTheEnd() - unseenBefore;
  return ExitStatus(outcome);
}
