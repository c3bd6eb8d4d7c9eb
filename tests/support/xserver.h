// The test's own X server (Xvfb) and what tests ask of one. The server picks
// a free display number itself and says it once it takes connections
// (-displayfd), so tests never guess a number or wait for a time. It listens
// on no TCP port and, unless a test asks for it, does not reset when its
// last client leaves (else it would refuse connections meanwhile); it is
// ended with the object.
#pragma once

#include <filesystem>
#include <optional>
#include <string>

#include "tests/support/programrun.h"

namespace testenv {

struct XServerOptions {
  int Width = 1024;
  int Height = 768;
  // When set (-auth), the server takes only clients that show a cookie of
  // this file (it loads every cookie there, whatever display it names).
  std::filesystem::path CookieFile;
  // As a bare Xvfb or a kiosk's X server: a reset whenever the last client
  // leaves.
  bool ResetWhenLastClientLeaves = false;
};

class TXServer {
 public:
  explicit TXServer(const XServerOptions& options = {});
  TXServer(const TXServer&) = delete;
  TXServer& operator=(const TXServer&) = delete;

  std::string Display;  // ":N"

 private:
  std::optional<ChildProcess> FServer;
};

// The first mapped window whose name is exactly `name` (xdotool waits for it
// up to a minute), on the display of `onDisplay`; empty when none came.
std::string FindWindow(const ProgramSetup& onDisplay, const std::string& name);

// Asks the window (its id in decimal, as xdotool gives it) to close, as a
// window manager's close button does (WM_DELETE_WINDOW).
void AskWindowToClose(const std::string& display, const std::string& window);

}  // namespace testenv
