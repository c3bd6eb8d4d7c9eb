// Safe replacement of a file (see atomicfile.h).
#include "conversion/atomicfile.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>

#include "platform/exceptions.h"

namespace {

// A write past the file size limit would otherwise kill the process with
// SIGXFSZ; ignored, the write fails with EFBIG and becomes a write error.
class TIgnoreFileSizeSignal {
 public:
  TIgnoreFileSizeSignal() {
    struct sigaction ignore {};
    ignore.sa_handler = SIG_IGN;
    sigemptyset(&ignore.sa_mask);
    FSaved = sigaction(SIGXFSZ, &ignore, &FOld) == 0;
  }
  ~TIgnoreFileSizeSignal() {
    if (FSaved) sigaction(SIGXFSZ, &FOld, nullptr);
  }
  TIgnoreFileSizeSignal(const TIgnoreFileSizeSignal&) = delete;
  TIgnoreFileSizeSignal& operator=(const TIgnoreFileSizeSignal&) = delete;

 private:
  struct sigaction FOld {};
  bool FSaved = false;
};

// The temporary file: removed unless it was renamed into place.
class TTempFile {
 public:
  explicit TTempFile(const std::string& folder) : FName(folder + "/.velmora32-XXXXXX") {
    FHandle = mkostemp(FName.data(), O_CLOEXEC);
  }
  ~TTempFile() {
    CloseHandle();
    if (!FKept && FHandle != kNeverOpened) unlink(FName.c_str());
  }
  TTempFile(const TTempFile&) = delete;
  TTempFile& operator=(const TTempFile&) = delete;

  bool Opened() const { return FHandle >= 0; }
  int Handle() const { return FHandle; }
  const std::string& Name() const { return FName; }
  bool Close() {
    int handle = FHandle;
    FHandle = kClosed;
    return close(handle) == 0;
  }
  void Keep() { FKept = true; }

 private:
  static constexpr int kNeverOpened = -1;
  static constexpr int kClosed = -2;
  void CloseHandle() {
    if (FHandle >= 0) close(FHandle);
    if (FHandle >= 0) FHandle = kClosed;
  }
  std::string FName;
  int FHandle = kNeverOpened;
  bool FKept = false;
};

mode_t CurrentUmask() {
  mode_t mask = umask(0);
  umask(mask);
  return mask;
}

std::string FolderOf(const std::string& path) {
  auto slash = path.find_last_of('/');
  if (slash == std::string::npos) return ".";
  if (slash == 0) return "/";
  return path.substr(0, slash);
}

}  // namespace

TAtomicFile::TAtomicFile(const std::string& path) : FPath(path), FTarget(path) {
  auto refuse = [&] { throw EFCreateError(Messages::FCreateError(FPath)); };
  if (path.empty() || path.back() == '/') refuse();

  struct stat st {};
  if (lstat(path.c_str(), &st) == 0 && S_ISLNK(st.st_mode)) {
    // Write through the link, as opening the path would; a dangling or
    // looping link names no file we could replace.
    char* resolved = realpath(path.c_str(), nullptr);
    if (!resolved) refuse();
    FTarget = resolved;
    std::free(resolved);
  }
  if (stat(FTarget.c_str(), &st) == 0) {
    if (!S_ISREG(st.st_mode)) refuse();
    // Read-only: no write permission for us, or no write bit at all (which
    // even the superuser respects here, as the file's owner meant it).
    if ((st.st_mode & 0222) == 0 || faccessat(AT_FDCWD, FTarget.c_str(), W_OK, AT_EACCESS) != 0) refuse();
    FExists = true;
    FMode = st.st_mode & 0777;
    FOwner = st.st_uid;
    FGroup = st.st_gid;
  } else if (errno != ENOENT) {
    refuse();
  }
  FFolder = FolderOf(FTarget);
  struct stat folder {};
  if (stat(FFolder.c_str(), &folder) != 0 || !S_ISDIR(folder.st_mode) ||
      faccessat(AT_FDCWD, FFolder.c_str(), W_OK | X_OK, AT_EACCESS) != 0)
    refuse();
}

void TAtomicFile::Commit(const std::vector<std::uint8_t>& bytes) {
  TTempFile temp(FFolder);
  if (!temp.Opened()) throw EFCreateError(Messages::FCreateError(FPath));

  if (FExists) {
    // Keep the replaced file's owner where we may, and its permissions.
    if (FOwner != geteuid() || FGroup != getegid()) (void)fchown(temp.Handle(), FOwner, FGroup);
    fchmod(temp.Handle(), FMode);
  } else {
    fchmod(temp.Handle(), 0666 & ~CurrentUmask());
  }

  {
    TIgnoreFileSizeSignal ignoreSignal;
    std::size_t done = 0;
    while (done < bytes.size()) {
      ssize_t written = write(temp.Handle(), bytes.data() + done, bytes.size() - done);
      if (written < 0 && errno == EINTR) continue;
      if (written <= 0) throw EWriteError(Messages::SWriteError);
      done += static_cast<std::size_t>(written);
    }
  }
  // close() reports the errors of a write that was only queued (a full disk
  // on a network file system, for example).
  if (!temp.Close()) throw EWriteError(Messages::SWriteError);
  if (rename(temp.Name().c_str(), FTarget.c_str()) != 0) throw EFCreateError(Messages::FCreateError(FPath));
  temp.Keep();
}

void FlushToDisk(const std::string& path) {
  const int file = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (file < 0) throw EWriteError(Messages::SWriteError);
  const bool flushed = fsync(file) == 0;
  close(file);
  if (!flushed) throw EWriteError(Messages::SWriteError);
  // The name: the folder of the file itself (a link may point elsewhere). A
  // folder that cannot be flushed (some file systems refuse) is no failure.
  char* resolved = realpath(path.c_str(), nullptr);
  if (!resolved) return;
  const int folder = open(FolderOf(resolved).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  std::free(resolved);
  if (folder >= 0) {
    fsync(folder);
    close(folder);
  }
}
