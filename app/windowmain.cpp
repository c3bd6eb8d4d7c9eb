// velmora32-window: the program with its window, started by velmora32 when a
// display answers. The toolkit aborts on a display it cannot open, so the
// same check comes first here too: run by itself, or when the display went
// away since velmora32 looked, the command line is carried out in the
// terminal instead. The X connections of velmora32's check and of this one
// stay open until the toolkit has its own; should the toolkit still fail to
// start, the terminal carries the command line out too, never an abort.
#include <unistd.h>
#include <QString>
#include <QtGlobal>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "app/display.h"
#include "app/options.h"
#include "mainwindow/program.h"
#include "signals/processowner.h"
#include "terminal/program.h"

namespace {

// Whether the toolkit can open its window system. Unless the user chose one
// (QT_QPA_PLATFORM), the toolkit is pointed at the one that takes us, X11
// first wherever it is there, XWayland included: only there does the window
// stay on top of the other programs' windows (Wayland leaves stacking to the
// compositor), and the toolkit never tries, and aborts on, one that refused.
bool WindowSystemOpens(const TDisplays& displays) {
  const char* asked = std::getenv("QT_QPA_PLATFORM");
  const std::string platform = asked ? asked : "";
  if (platform.empty()) {
    if (displays.Any()) setenv("QT_QPA_PLATFORM", displays.X11 ? "xcb" : "wayland", 1);
    return displays.Any();
  }
  if (platform.starts_with("xcb")) return displays.X11;
  if (platform.starts_with("wayland")) return displays.Wayland;
  return displays.Any();
}

// The command line, for the terminal when the toolkit gives up.
int CommandArgc = 0;
char** CommandArgv = nullptr;
bool ToolkitStarted = false;
QtMessageHandler ToolkitMessages = nullptr;

// The toolkit ends the program (qFatal, then abort) when no window system
// plugin starts. Before the toolkit has started, that is where the terminal
// takes over; the toolkit's own text says why.
void OnToolkitMessage(QtMsgType type, const QMessageLogContext& context, const QString& message) {
  if (type != QtFatalMsg || ToolkitStarted) {
    if (ToolkitMessages) ToolkitMessages(type, context, message);
    return;
  }
  std::fprintf(stderr, "velmora32: %s\n", message.toLocal8Bit().constData());
  std::fflush(stderr);
  const int status = RunTerminalProgram(CommandArgc, CommandArgv);
  std::fflush(stdout);
  _exit(status);
}

}  // namespace

int main(int argc, char** argv) {
  // First, before the toolkit starts its threads; put back at the end.
  TProcessOwner processOwner;
  if (const auto status = AnswerInformationOption(argc, argv)) return *status;
  TFileHandle handedOver = TakeHandedOverConnection();
  TDisplays displays = OpenableDisplays();
  if (!WindowSystemOpens(displays)) {
    if (const std::string notice = TerminalInsteadOfWindowNotice(displays); !notice.empty())
      std::fprintf(stderr, "%s\n", notice.c_str());
    return RunTerminalProgram(argc, argv);
  }
  CommandArgc = argc;
  CommandArgv = argv;
  ToolkitMessages = qInstallMessageHandler(OnToolkitMessage);
  return RunWindowProgram(argc, argv, [&] {
    ToolkitStarted = true;
    handedOver.Reset();
    displays.XConnection.reset();
  });
}
