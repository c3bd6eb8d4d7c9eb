// Acting at a file's first read (see onfirstread.h).
#include "tests/support/onfirstread.h"

#include <poll.h>
#include <sys/inotify.h>

#include <chrono>

namespace testenv {

// The watch is set before the thread starts, so a read made once the constructor returns is queued
// even if nothing polls yet. Polling in 20 ms steps lets the destructor's flag end the thread
// soon, before the join.
TOnFirstRead::TOnFirstRead(const std::filesystem::path& path, std::function<void()> act) : FAct(std::move(act)) {
  FNotify.Reset(inotify_init1(IN_CLOEXEC | IN_NONBLOCK));
  inotify_add_watch(FNotify.Get(), path.c_str(), IN_ACCESS);
  FThread = std::thread([this] {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    pollfd p{FNotify.Get(), POLLIN, 0};
    while (std::chrono::steady_clock::now() < deadline && !FStop) {
      if (poll(&p, 1, 20) == 1) {
        FAct();
        return;
      }
    }
  });
}

TOnFirstRead::~TOnFirstRead() {
  FStop = true;
  FThread.join();
}

}  // namespace testenv
