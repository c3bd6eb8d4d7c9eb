// POSIX file helpers (see posixfile.h).
#include "image/posixfile.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <memory>

// Thin wrappers over POSIX calls that report failure by return value; ReadSmallFile keeps its
// descriptor in a TFileHandle, so every way out closes it.
void TFileHandle::Reset(int fd) noexcept {
  // Passing the descriptor already held must not close it, or FFd would name a closed one.
  if (FFd >= 0 && FFd != fd) ::close(FFd);
  FFd = fd;
}

int TFileHandle::Close() noexcept {
  if (FFd < 0) return 0;
  // Release empties FFd first, so the destructor cannot close the number again.
  return ::close(Release());
}

bool WriteAll(int fd, std::span<const std::uint8_t> bytes) noexcept {
  std::size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return false;
    // No progress would otherwise loop forever.
    if (n == 0) {
      errno = EIO;
      return false;
    }
    // Of 10 bytes with 4 written, the next turn offers 6 from offset 4.
    done += static_cast<std::size_t>(n);
  }
  return true;
}

bool WriteAll(int fd, std::string_view bytes) noexcept {
  return WriteAll(fd, std::span(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()));
}

std::optional<std::string> ReadSmallFile(const char* path) {
  const TFileHandle file(open(path, O_RDONLY | O_CLOEXEC));
  if (!file) return std::nullopt;
  std::string text;
  char block[4096];
  for (;;) {
    const ssize_t got = read(file.Get(), block, sizeof block);
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) return std::nullopt;
    if (got == 0) return text;
    text.append(block, static_cast<std::size_t>(got));
  }
}

std::optional<std::string> RealPath(const std::string& path) {
  // Given a null buffer, realpath allocates the result with malloc, hence free.
  const std::unique_ptr<char, decltype(&std::free)> resolved(::realpath(path.c_str(), nullptr), &std::free);
  if (!resolved) return std::nullopt;
  return std::string(resolved.get());
}
