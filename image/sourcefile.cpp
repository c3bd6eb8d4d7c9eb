// The open bitmap file (see sourcefile.h).
#include "image/sourcefile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "image/imageerrors.h"

TSourceFile::TSourceFile(const std::string& path) : FPath(path) {
  // O_NONBLOCK: opening a FIFO must not hang; it is refused below anyway.
  FHandle.Reset(open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK));
  struct stat st {};
  if (!FHandle || fstat(FHandle.Get(), &st) != 0 || !S_ISREG(st.st_mode)) throw EFOpenError(Messages::FOpenError(path));
  FStamp = StampOf(st);
}

std::size_t TSourceFile::ReadAt(std::uint64_t offset, std::uint8_t* into, std::size_t count) const {
  std::size_t done = 0;
  while (done < count) {
    const ssize_t got = pread(FHandle.Get(), into + done, count - done, static_cast<off_t>(offset + done));
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) throw EReadError(Messages::SReadError);
    if (got == 0) break;
    done += static_cast<std::size_t>(got);
  }
  return done;
}

void TSourceFile::CheckUnchanged() const {
  // The open file, not the name: a file renamed over the name later leaves
  // this one as it was, and what was read from it is still one picture.
  struct stat st {};
  if (fstat(FHandle.Get(), &st) != 0 || !(StampOf(st) == FStamp)) throw EReadError(SourceChangedError(FPath));
}

std::string SourceChangedError(const std::string& path) {
  return "ﾌｧｲﾙ " + path + " は読み込みの後に変更されました";
}
