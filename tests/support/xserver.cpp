// The test's own X server (see xserver.h).
#include "tests/support/xserver.h"

#include <chrono>
#include <fcntl.h>
#include <poll.h>
#include <stdexcept>
#include <unistd.h>
#include <vector>

#include "platform/posixfile.h"

namespace testenv {

namespace {

using Clock = std::chrono::steady_clock;
constexpr auto kPatience = std::chrono::seconds(60);

}  // namespace

TXServer::TXServer(const XServerOptions& options) {
  int ready[2];
  if (pipe2(ready, O_CLOEXEC) != 0) throw std::runtime_error("pipe");
  TFileHandle readEnd(ready[0]), writeEnd(ready[1]);
  // Xvfb writes the display number on descriptor 3 once it takes connections.
  ProgramSetup setup;
  setup.InChild = [fd = writeEnd.Get()] {
    if (fd == 3) fcntl(fd, F_SETFD, 0);  // dup2 onto itself would leave it to close on exec
    else dup2(fd, 3);                    // the copy stays open across exec
  };
  std::vector<std::string> arguments{"-displayfd", "3", "-nolisten", "tcp", "-screen", "0",
                                     std::to_string(options.Width) + "x" + std::to_string(options.Height) + "x24"};
  if (!options.ResetWhenLastClientLeaves) arguments.push_back("-noreset");
  if (!options.CookieFile.empty()) {
    arguments.push_back("-auth");
    arguments.push_back(options.CookieFile.string());
  }
  FServer.emplace("Xvfb", arguments, setup);
  writeEnd.Reset();
  std::string number;
  const auto deadline = Clock::now() + kPatience;
  for (char c; number.find('\n') == std::string::npos;) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
    pollfd p{readEnd.Get(), POLLIN, 0};
    if (left <= 0 || poll(&p, 1, static_cast<int>(left)) <= 0 || read(readEnd.Get(), &c, 1) != 1) break;
    number += c;
  }
  if (number.empty() || number.back() != '\n') throw std::runtime_error("Xvfb did not start");
  number.pop_back();
  Display = ":" + number;
}

std::string FindWindow(const ProgramSetup& onDisplay, const std::string& name) {
  ProgramSetup setup = onDisplay;
  setup.TimeoutSeconds = static_cast<int>(kPatience.count()) + 10;
  const auto out = OutputOf(
      {"timeout", "60", "xdotool", "search", "--sync", "--onlyvisible", "--name", "^" + name + "$"}, setup);
  return out ? out->substr(0, out->find('\n')) : std::string();
}

}  // namespace testenv
