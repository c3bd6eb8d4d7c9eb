// Velmora32's entry: the window when a display answers, the terminal otherwise.
//
// The window is a program of its own, velmora32-window, which this one
// becomes (same process, same arguments) when a display answers. So a run
// without a display never loads the widget and GUI libraries: loading them
// costs more than converting a small bitmap, several times over in a batch
// run from a script. A display counts only when it accepts us as a client:
// one that refuses the connection gets the terminal, as if it were absent.
// The connection made to find that out is handed over to the window program,
// so that a server which resets when its last client leaves (a bare Xvfb, a
// kiosk's xinit) never does so between the check and the window's start.
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <optional>
#include <string>

#include "app/options.h"
#include "signals/processowner.h"
#include "terminal/program.h"
#include "terminal/terminalio.h"

// Built without the window (VELMORA_WINDOW=OFF), the program is the terminal
// front-end alone, with or without a display.
#if VELMORA32_WITH_WINDOW
#include "app/display.h"

namespace {

// The folder of this program's file (empty when it cannot be told).
std::string OwnFolder() {
  std::string path(4096, '\0');
  const ssize_t n = readlink("/proc/self/exe", path.data(), path.size());
  if (n <= 0 || static_cast<std::size_t>(n) >= path.size()) return {};
  path.resize(static_cast<std::size_t>(n));
  return path.substr(0, path.rfind('/'));
}

// Beside this program in the build tree; installed, in its libexec folder.
std::string WindowProgram(const std::string& folder) {
  const std::string beside = folder + "/velmora32-window";
  if (access(beside.c_str(), X_OK) == 0) return beside;
  return folder + "/" VELMORA32_WINDOW_FROM_BINDIR "/velmora32-window";
}

}  // namespace
#endif

int main(int argc, char** argv) {
  // First, while this is the only thread; what it changed is put back at the end.
  std::optional<TProcessOwner> processOwner(std::in_place);
  if (const auto status = AnswerInformationOption(argc, argv)) return *status;
#if VELMORA32_WITH_WINDOW
  const TDisplays displays = OpenableDisplays();
  if (!displays.Any()) {
    if (const std::string notice = TerminalInsteadOfWindowNotice(displays); !notice.empty())
      std::fprintf(stderr, "%s\n", notice.c_str());
  } else {
    const std::string folder = OwnFolder();
    const std::string window = WindowProgram(folder.empty() ? "." : folder);
    // The window program closes our X connection once it has its own.
    HandOverAcrossExec(displays);
    // It makes its own signal decisions from what our parent gave us.
    processOwner.reset();
    execv(window.c_str(), argv);
    processOwner.emplace();
    // The command line is still carried out, in the terminal.
    std::fprintf(stderr, "velmora32: %s: %s\n", Printable(window).c_str(), std::strerror(errno));
  }
#endif
  return RunTerminalProgram(argc, argv);
}
