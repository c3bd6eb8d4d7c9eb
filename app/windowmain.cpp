// velmora32-window: the program with its window, started by velmora32 when a
// display answers. The toolkit aborts on a display it cannot open, so the
// same check comes first here too: run by itself, or when the display went
// away since velmora32 looked, the command line is carried out in the
// terminal instead.
#include <cstdlib>
#include <string>

#include "app/display.h"
#include "app/options.h"
#include "mainwindow/program.h"
#include "terminal/program.h"

namespace {

// Whether the toolkit can open its window system. Unless the user chose one
// (QT_QPA_PLATFORM), the toolkit is pointed at the one that takes us, X11
// first wherever it is there, XWayland included: only there does the window
// stay on top of the other programs' windows (Wayland leaves stacking to the
// compositor), and the toolkit never tries, and aborts on, one that refused.
bool WindowSystemOpens() {
  const TDisplays displays = OpenableDisplays();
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

}  // namespace

int main(int argc, char** argv) {
  if (const auto status = AnswerInformationOption(argc, argv)) return *status;
  if (WindowSystemOpens()) return RunWindowProgram(argc, argv);
  return RunTerminalProgram(argc, argv);
}
