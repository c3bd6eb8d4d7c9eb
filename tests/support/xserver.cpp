// The test's own X server (see xserver.h).
#include "tests/support/xserver.h"

#include <xcb/xcb.h>

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <stdexcept>
#include <vector>

#include "image/posixfile.h"

namespace testenv {

namespace {

using Clock = std::chrono::steady_clock;
// Bounds the wait for Xvfb's display number and, with ten seconds added, the search in FindWindow.
constexpr auto kPatience = std::chrono::seconds(60);

}  // namespace

TXServer::TXServer(const XServerOptions& options) {
  int ready[2];
  // Both ends close on exec, so the server keeps the pipe just as descriptor 3, which InChild sets
  // up.
  if (pipe2(ready, O_CLOEXEC) != 0) throw std::runtime_error("pipe");
  TFileHandle readEnd(ready[0]), writeEnd(ready[1]);
  // Xvfb writes the display number on descriptor 3 once it takes connections.
  ProgramSetup setup;
  setup.InChild = [fd = writeEnd.Get()] {
    if (fd == 3) fcntl(fd, F_SETFD, 0);  // dup2 onto itself would leave it to close on exec
    else dup2(fd, 3);                    // the copy stays open across exec
  };
  std::vector<std::string> arguments{"-displayfd",
                                     "3",
                                     "-nolisten",
                                     "tcp",
                                     "-screen",
                                     "0",
                                     std::to_string(options.Width) + "x" + std::to_string(options.Height) + "x24"};
  if (!options.ResetWhenLastClientLeaves) arguments.push_back("-noreset");
  if (!options.CookieFile.empty()) {
    arguments.push_back("-auth");
    arguments.push_back(options.CookieFile.string());
  }
  FServer.emplace("Xvfb", arguments, setup);
  // With the parent's copy closed, a server that dies early makes read return 0; otherwise the
  // loop below would sit out the whole minute.
  writeEnd.Reset();
  std::string number;
  const auto deadline = Clock::now() + kPatience;
  // Reads a byte at a time up to the newline, against one deadline for the whole line: 12 and a
  // newline give Display ":12", while a 1 cut off before its newline is refused below.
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
  // 70 seconds, so the 60 given to the timeout command run out first and this limit is a backstop.
  setup.TimeoutSeconds = static_cast<int>(kPatience.count()) + 10;
  const auto out =
      OutputOf({"timeout", "60", "xdotool", "search", "--sync", "--onlyvisible", "--name", "^" + name + "$"}, setup);
  // Keeps the first line: with 123 and 456 on two lines the result is "123".
  return out ? out->substr(0, out->find('\n')) : std::string();
}

void AskWindowToClose(const std::string& display, const std::string& window) {
  xcb_connection_t* connection = xcb_connect(display.c_str(), nullptr);
  // Waits for the reply, one round trip per name. The 0 has the server create an atom it does not
  // know yet; no reply gives XCB_ATOM_NONE.
  const auto atom = [connection](const char* name) {
    xcb_intern_atom_reply_t* reply =
        xcb_intern_atom_reply(connection, xcb_intern_atom(connection, 0, std::strlen(name), name), nullptr);
    const xcb_atom_t value = reply ? reply->atom : xcb_atom_t(XCB_ATOM_NONE);
    std::free(reply);
    return value;
  };
  xcb_client_message_event_t message{};
  message.response_type = XCB_CLIENT_MESSAGE;
  message.format = 32;
  // The id must be a number: std::stoul throws on the empty string FindWindow returns when no
  // window came.
  message.window = static_cast<xcb_window_t>(std::stoul(window));
  message.type = atom("WM_PROTOCOLS");
  message.data.data32[0] = atom("WM_DELETE_WINDOW");
  message.data.data32[1] = XCB_CURRENT_TIME;
  // With an empty event mask the server sends the message to the client that created the window,
  // whatever events that client selected.
  xcb_send_event(connection, 0, message.window, XCB_EVENT_MASK_NO_EVENT, reinterpret_cast<const char*>(&message));
  // The server has taken the message once it answers a later request: a
  // connection closed right after the send lost the message now and then.
  std::free(xcb_get_input_focus_reply(connection, xcb_get_input_focus(connection), nullptr));
  xcb_disconnect(connection);
}

}  // namespace testenv
