// The display probe that picks the front-end, down to the socket: where
// DISPLAY and WAYLAND_DISPLAY point.
#include <gtest/gtest.h>

#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>
#include <optional>

#include "app/display.h"
#include "image/posixfile.h"
#include "tests/support/scopedenv.h"
#include "tests/support/testenv.h"

namespace {

class TListener {
 public:
  // A Unix socket; a leading NUL names an abstract one.
  explicit TListener(const std::string& name) : FFd(socket(AF_UNIX, SOCK_STREAM, 0)) {
    sockaddr_un a{};
    a.sun_family = AF_UNIX;
    std::copy(name.begin(), name.end(), a.sun_path);
    const auto length = socklen_t(offsetof(sockaddr_un, sun_path) + name.size());
    Ok = bind(FFd.Get(), reinterpret_cast<sockaddr*>(&a), length) == 0 && listen(FFd.Get(), 4) == 0;
  }
  // TCP on 127.0.0.1.
  explicit TListener(int port) : FFd(socket(AF_INET, SOCK_STREAM, 0)) {
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(static_cast<std::uint16_t>(port));
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    Ok = bind(FFd.Get(), reinterpret_cast<sockaddr*>(&a), sizeof a) == 0 && listen(FFd.Get(), 4) == 0;
  }
  bool Ok = false;

 private:
  TFileHandle FFd;
};

// The X server is looked for where DISPLAY points, in each of its forms;
// the connection setup itself needs a real server (see the e2e launch test).
TEST(DisplayProbe, LooksForTheXServerWhereDisplayPoints) {
  // A display number no real server uses, on an abstract socket as X servers
  // on Linux listen.
  const int number = 7000 + getpid() % 1000;
  std::optional<TListener> x;
  x.emplace(std::string(1, '\0') + "/tmp/.X11-unix/X" + std::to_string(number));
  ASSERT_TRUE(x->Ok);
  const std::string n = std::to_string(number);
  const struct {
    std::string display;
    bool listens;
  } cases[] = {{":" + n, true},
               {":" + n + ".0", true},
               {"unix:" + n, true},
               {":" + n + "x", false},
               {"nonsense", false},
               {":", false},
               {":" + std::to_string(number + 1), false}};
  for (const auto& c : cases) EXPECT_EQ(XServerListens(c.display), c.listens) << c.display;
  x.reset();
  EXPECT_FALSE(XServerListens(":" + n));  // refused

  for (int port = 16000 + getpid() % 1000, tries = 0; tries < 50; ++port, ++tries) {
    TListener tcp(port);
    if (!tcp.Ok) continue;
    EXPECT_TRUE(XServerListens("127.0.0.1:" + std::to_string(port - 6000)));
    break;
  }
}

TEST(DisplayProbe, ConnectsToTheCompositorWaylandDisplayNames) {
  testenv::TempDir dir;
  testenv::ScopedEnvironment env;
  env.Set("DISPLAY", std::nullopt);
  env.Set("WAYLAND_DISPLAY", std::nullopt);
  EXPECT_FALSE(OpenableDisplays().Any());

  TListener wayland(dir / "wayland-9");
  ASSERT_TRUE(wayland.Ok);
  env.Set("WAYLAND_DISPLAY", dir / "wayland-9");
  EXPECT_TRUE(OpenableDisplays().Wayland);
  env.Set("XDG_RUNTIME_DIR", dir.Path().string());
  env.Set("WAYLAND_DISPLAY", "wayland-9");
  EXPECT_TRUE(OpenableDisplays().Wayland);
  env.Set("WAYLAND_DISPLAY", "wayland-8");
  EXPECT_FALSE(OpenableDisplays().Wayland);
  env.Set("XDG_RUNTIME_DIR", std::nullopt);
  env.Set("WAYLAND_DISPLAY", "wayland-9");
  EXPECT_FALSE(OpenableDisplays().Wayland);
  EXPECT_FALSE(OpenableDisplays().X11);
}

}  // namespace
