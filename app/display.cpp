// Whether a window system takes us as a client. X11: first a plain socket
// connection, bounded in time (an unreachable TCP host would otherwise keep us
// for minutes), then the connection setup with the authorisation that Xlib and
// Qt would send: a server that refuses it (sudo from a desktop, a stale
// forwarded display, cron inheriting DISPLAY) must send the program to the
// terminal, since the toolkit would abort on it. Wayland has no authorisation
// step: a connection to the compositor's socket is what it takes. The X
// connection stays open until the window program's toolkit has its own, so
// that the server never sees a moment without a client of ours.
#include "app/display.h"

#include <wayland-client.h>
#include <xcb/xcb.h>

#include <dlfcn.h>
#include <fcntl.h>
#include <netdb.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>
#include <cerrno>
#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <string>

#include "image/posixfile.h"
#include "terminal/messages.h"
#include "terminal/terminalio.h"

namespace {

// The connected socket, or an invalid handle. name may start with a NUL
// byte: a Linux abstract socket.
TFileHandle ConnectUnix(const std::string& name) {
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  if (name.empty() || name.size() >= sizeof(address.sun_path)) return {};
  std::memcpy(address.sun_path, name.data(), name.size());
  TFileHandle s(socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
  if (!s) return {};
  const auto length = static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + name.size() + (name[0] ? 1 : 0));
  if (connect(s.Get(), reinterpret_cast<const sockaddr*>(&address), length) != 0) return {};
  return s;
}

// The connected socket, or an invalid handle after at most two seconds.
TFileHandle ConnectTcp(const std::string& host, int port) {
  addrinfo hints{};
  hints.ai_socktype = SOCK_STREAM;
  addrinfo* found = nullptr;
  if (getaddrinfo(host.c_str(), std::to_string(port).c_str(), &hints, &found) != 0) return {};
  TFileHandle connected;
  for (addrinfo* a = found; a && !connected; a = a->ai_next) {
    TFileHandle s(socket(a->ai_family, a->ai_socktype | SOCK_CLOEXEC | SOCK_NONBLOCK, a->ai_protocol));
    if (!s) continue;
    bool done = connect(s.Get(), a->ai_addr, a->ai_addrlen) == 0;
    if (!done && errno == EINPROGRESS) {
      pollfd p{s.Get(), POLLOUT, 0};
      int error = 0;
      socklen_t size = sizeof error;
      done = poll(&p, 1, 2000) == 1 && getsockopt(s.Get(), SOL_SOCKET, SO_ERROR, &error, &size) == 0 && error == 0;
    }
    if (done) connected = std::move(s);
  }
  freeaddrinfo(found);
  return connected;
}

// The client libraries are opened only once a display is named and listens,
// so a run without one (a script, cron) does not pay for loading them. A
// library that is missing means the toolkit could not use that display either.
class TLibrary {
 public:
  explicit TLibrary(const char* name) : FHandle(dlopen(name, RTLD_LAZY | RTLD_LOCAL)) {}
  ~TLibrary() {
    if (FHandle) dlclose(FHandle);
  }
  TLibrary(const TLibrary&) = delete;
  TLibrary& operator=(const TLibrary&) = delete;
  // The function of that name with the type of its declaration, or null.
  template <typename F>
  F* Function(const char* name) const {
    return FHandle ? reinterpret_cast<F*>(dlsym(FHandle, name)) : nullptr;
  }

 private:
  void* FHandle;
};

// The socket of an accepted connection, kept open, or an invalid handle.
TFileHandle XServerAccepts() {
  const TLibrary xcb("libxcb.so.1");
  const auto connect = xcb.Function<decltype(xcb_connect)>("xcb_connect");
  const auto hasError = xcb.Function<decltype(xcb_connection_has_error)>("xcb_connection_has_error");
  const auto disconnect = xcb.Function<decltype(xcb_disconnect)>("xcb_disconnect");
  const auto setup = xcb.Function<decltype(xcb_get_setup)>("xcb_get_setup");
  const auto screens = xcb.Function<decltype(xcb_setup_roots_length)>("xcb_setup_roots_length");
  const auto socket = xcb.Function<decltype(xcb_get_file_descriptor)>("xcb_get_file_descriptor");
  if (!connect || !hasError || !disconnect || !setup || !screens || !socket) return {};
  int screen = 0;
  xcb_connection_t* connection = connect(nullptr, &screen);
  // The toolkit gives up just the same on a screen the server does not have
  // (DISPLAY=:0.5).
  const bool accepted = hasError(connection) == 0 && screen >= 0 && screen < screens(setup(connection));
  if (!accepted) {
    disconnect(connection);  // also frees a connection in error
    return {};
  }
  // Kept by its descriptor alone, never disconnected: xcb_disconnect shuts
  // the socket down, for every copy of the descriptor too, and a server that
  // sees its only client leave resets just as the window program connects.
  // The library's small record of the connection is left behind for that.
  return TFileHandle(socket(connection));
}

// The socket test first: it keeps libwayland's complaint about a missing
// XDG_RUNTIME_DIR off the terminal.
bool WaylandAccepts(const std::string& name) {
  if (name[0] == '/') {
    if (!ConnectUnix(name).Valid()) return false;
  } else {
    const char* runtime = std::getenv("XDG_RUNTIME_DIR");
    if (!runtime || !*runtime || !ConnectUnix(std::string(runtime) + "/" + name).Valid()) return false;
  }
  const TLibrary wayland("libwayland-client.so.0");
  const auto connect = wayland.Function<decltype(wl_display_connect)>("wl_display_connect");
  const auto disconnect = wayland.Function<decltype(wl_display_disconnect)>("wl_display_disconnect");
  if (!connect || !disconnect) return false;
  wl_display* display = connect(name.c_str());
  if (!display) return false;
  disconnect(display);
  return true;
}

// A connection to the X server that DISPLAY names ([protocol/][host]:number
// [.screen]), made only to see that it listens; an invalid handle when none.
// The caller keeps it open until its real connection is made: a server
// with no other client resets when a client leaves, even one that never
// said a word, and would drop a connection made during the reset.
TFileHandle XServerSocket(const std::string& display) {
  const std::size_t colon = display.rfind(':');
  if (colon == std::string::npos) return {};
  std::string host = display.substr(0, colon);
  std::string protocol;
  if (const std::size_t slash = host.find('/'); slash != std::string::npos) {
    protocol = host.substr(0, slash);
    host = host.substr(slash + 1);
  }
  const std::string rest = display.substr(colon + 1);
  std::size_t digits = 0;
  while (digits < rest.size() && rest[digits] >= '0' && rest[digits] <= '9') ++digits;
  if (digits == 0 || digits > 5 || (digits < rest.size() && rest[digits] != '.')) return {};
  const int number = std::stoi(rest.substr(0, digits));
  if (host.empty() || host == "unix" || protocol == "unix") {
    const std::string path = "/tmp/.X11-unix/X" + std::to_string(number);
    if (TFileHandle abstract = ConnectUnix(std::string(1, '\0') + path)) return abstract;
    return ConnectUnix(path);
  }
  if (!host.empty() && host.back() == ':') return {};  // DECnet
  if (host.size() > 2 && host.front() == '[' && host.back() == ']') host = host.substr(1, host.size() - 2);
  return ConnectTcp(host, 6000 + number);
}

}  // namespace

bool XServerListens(const std::string& display) { return XServerSocket(display).Valid(); }

namespace {

// Whether the server has closed the connection we opened without a word: it
// does so only when it resets, and then it drops every connection, the one
// whose setup failed as well. A server that refused us keeps the silent one
// open; so that is the difference, told within a short wait (the server
// closes its connections one after the other).
bool ServerReset(const TFileHandle& silent) {
  pollfd p{silent.Get(), POLLIN | POLLRDHUP, 0};
  return poll(&p, 1, 100) == 1 && (p.revents & (POLLIN | POLLRDHUP | POLLHUP | POLLERR)) != 0;
}

}  // namespace

TDisplays OpenableDisplays() {
  TDisplays found;
  // Named explicitly: without a name the library would try "wayland-0" or
  // take over a WAYLAND_SOCKET descriptor meant for someone else.
  if (const char* wayland = std::getenv("WAYLAND_DISPLAY"); wayland && *wayland) {
    found.WaylandNamed = true;
    found.Wayland = WaylandAccepts(wayland);
  }
  const char* display = std::getenv("DISPLAY");
  if (!display || !*display) return found;
  found.XNamed = true;
  // A server whose last other client leaves while our connection is set up
  // resets and drops it; once the reset is over it takes a new one. Another
  // client coming and going can make that happen more than once in a row.
  constexpr int Attempts = 5;
  for (int attempt = 0; attempt < Attempts; ++attempt) {
    // Open until the real connection is made (see XServerSocket).
    const TFileHandle listens = XServerSocket(display);
    if (!listens) break;  // no X server there (any more)
    if (TFileHandle connection = XServerAccepts()) {
      found.X11 = true;
      found.XConnection = std::make_shared<TFileHandle>(std::move(connection));
      return found;
    }
    if (!ServerReset(listens)) break;
  }
  return found;
}

std::string TerminalInsteadOfWindowNotice(const TDisplays& displays) {
  std::string names;
  for (const auto& [unusable, variable] : {std::pair{displays.XNamed && !displays.X11, "DISPLAY"},
                                           std::pair{displays.WaylandNamed && !displays.Wayland, "WAYLAND_DISPLAY"}}) {
    const char* name = std::getenv(variable);
    if (!unusable || !name) continue;
    names += (names.empty() ? "" : "、") + Printable(name);
  }
  return names.empty() ? std::string() : Messages::DisplayNotTaken(names);
}

namespace {
const char* const HandedOverVariable = "VELMORA32_X_CONNECTION";
}

void HandOverAcrossExec(const TDisplays& displays) {
  if (!displays.XConnection || !*displays.XConnection) return;
  const int fd = displays.XConnection->Get();
  if (fcntl(fd, F_SETFD, 0) == 0) setenv(HandedOverVariable, std::to_string(fd).c_str(), 1);
}

TFileHandle TakeHandedOverConnection() {
  const char* value = std::getenv(HandedOverVariable);
  if (!value) return {};
  const std::string text = value;
  unsetenv(HandedOverVariable);
  if (text.empty() || text.size() > 9 || text.find_first_not_of("0123456789") != std::string::npos) return {};
  const int fd = std::stoi(text);
  // Only a socket that is open here is taken (and kept from later programs).
  struct stat status {};
  if (fd < 3 || fstat(fd, &status) != 0 || !S_ISSOCK(status.st_mode)) return {};
  fcntl(fd, F_SETFD, FD_CLOEXEC);
  return TFileHandle(fd);
}
