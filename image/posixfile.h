// Small POSIX file helpers the program's file code shares: a file descriptor
// that closes itself, a write that puts every byte out, and the resolved
// form of a path. Plain system calls; no Qt.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

// Owns one file descriptor (or none, -1) and closes it when it goes. Move-only.
class TFileHandle {
 public:
  TFileHandle() = default;
  explicit TFileHandle(int fd) noexcept : FFd(fd) {}
  ~TFileHandle() { Reset(); }
  TFileHandle(TFileHandle&& other) noexcept : FFd(other.Release()) {}
  TFileHandle& operator=(TFileHandle&& other) noexcept {
    if (this != &other) Reset(other.Release());
    return *this;
  }
  TFileHandle(const TFileHandle&) = delete;
  TFileHandle& operator=(const TFileHandle&) = delete;

  int Get() const noexcept { return FFd; }
  bool Valid() const noexcept { return FFd >= 0; }
  explicit operator bool() const noexcept { return Valid(); }

  // Gives the descriptor up without closing it.
  int Release() noexcept {
    const int fd = FFd;
    FFd = -1;
    return fd;
  }
  // Closes the descriptor held (ignoring what close says) and holds `fd`.
  void Reset(int fd = -1) noexcept;
  // Closes now and says how it went: 0, or -1 with errno set. A failed close
  // may report a write that did not reach the file, so callers that wrote
  // data check it. The descriptor is gone either way (Linux frees it even
  // when close is interrupted, so it is never retried).
  int Close() noexcept;

 private:
  int FFd = -1;
};

// Writes all of `bytes` to `fd`, going on after partial writes and
// interrupted calls. False when a write fails (errno set; EIO for a write
// that wrote nothing); some of the bytes may have been written then.
bool WriteAll(int fd, std::span<const std::uint8_t> bytes) noexcept;
bool WriteAll(int fd, std::string_view bytes) noexcept;

// The whole of a small file such as one under /proc (read with plain
// system calls: no stream, whose locale set-up costs a short run more than
// the read); nothing when it cannot be opened or read.
std::optional<std::string> ReadSmallFile(const char* path);

// The absolute path with every symbolic link, "." and ".." resolved
// (realpath); nothing when the path or a link on the way leads nowhere.
std::optional<std::string> RealPath(const std::string& path);
