// Safe replacement of a file (see atomicfile.h).
#include "image/atomicfile.h"

#include <fcntl.h>
#include <stdio.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "image/imageerrors.h"
#include "image/paths.h"
#include "image/posixfile.h"

namespace {

// The new content's file. It has no name while it is written (O_TMPFILE) and
// gets one only when it is complete, so a process killed at any moment
// leaves neither a part of a file nor a temporary file behind. Where the file
// system has no unnamed files (or /proc is missing, which naming one needs),
// it is a hidden named file in the folder, removed on every failure, unless
// the caller wants none (`unnamedOnly`).
class TTempFile {
 public:
  explicit TTempFile(const std::string& folder, bool unnamedOnly = false) : FFolder(folder) {
    if (access("/proc/self/fd", X_OK) == 0) {
      FHandle.Reset(open(folder.c_str(), O_TMPFILE | O_WRONLY | O_CLOEXEC, 0600));
      if (FHandle) return;
    }
    if (unnamedOnly) return;
    FName = folder + "/.velmora32-XXXXXX";
    FHandle.Reset(mkostemp(FName.data(), O_CLOEXEC));
    if (!FHandle) FName.clear();
  }
  ~TTempFile() {
    FHandle.Reset();
    if (!FPublished && !FName.empty()) unlink(FName.c_str());
  }
  TTempFile(const TTempFile&) = delete;
  TTempFile& operator=(const TTempFile&) = delete;

  bool Opened() const { return FHandle.Valid(); }
  int Handle() const { return FHandle.Get(); }

  // Gives the finished file the name `target`, replacing a file of that name
  // when `replace`; otherwise a name that is taken raises ETargetTaken.
  // EWriteError when closing reports an error of the data written;
  // EFCreateError (with `shownPath`) when the name cannot be given.
  void Publish(const std::string& target, bool replace, const std::string& shownPath) {
    auto cannotCreate = [&] { throw EFCreateError(Messages::FCreateError(shownPath)); };
    auto taken = [&] { throw ETargetTaken(Messages::FCreateError(shownPath)); };
    bool named = false;
    if (FName.empty()) {
      const std::string self = "/proc/self/fd/" + std::to_string(FHandle.Get());
      // A link never replaces: a name taken meanwhile stays as it is. A
      // free name is taken in this one step, also where replacing was
      // allowed, so a process killed here never leaves a hidden name.
      if (linkat(AT_FDCWD, self.c_str(), AT_FDCWD, target.c_str(), AT_SYMLINK_FOLLOW) == 0) named = true;
      else if (errno != EEXIST) cannotCreate();
      else if (!replace) taken();
      // Only rename replaces a file in one step, so the file first takes a
      // hidden name of its own.
      for (int attempt = 0; !named && FName.empty() && attempt < 100; ++attempt) {
        std::string name = FFolder + "/.velmora32-" + RandomSuffix();
        if (linkat(AT_FDCWD, self.c_str(), AT_FDCWD, name.c_str(), AT_SYMLINK_FOLLOW) == 0) FName = name;
        else if (errno != EEXIST) cannotCreate();
      }
      if (!named && FName.empty()) cannotCreate();
    }
    // Closing can report a failed write (a full disk on a network file
    // system, for example).
    if (FHandle.Close() != 0) {
      if (named) unlink(target.c_str());
      throw EWriteError(Messages::SWriteError);
    }
    if (!named) {
      if (replace) {
        if (rename(FName.c_str(), target.c_str()) != 0) cannotCreate();
      } else {
        NameWithoutReplacing(target, taken, cannotCreate);
      }
    }
    FPublished = true;
  }

 private:
  static std::string RandomSuffix() {
    static const char kLetters[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
    static unsigned counter = 0;
    unsigned char random[6] = {};
    if (getrandom(random, sizeof random, 0) != static_cast<ssize_t>(sizeof random)) {
      const unsigned mix = static_cast<unsigned>(getpid()) * 2654435761u + ++counter * 40503u;
      for (unsigned i = 0; i < sizeof random; ++i) random[i] = static_cast<unsigned char>(mix >> (i * 5));
    }
    std::string suffix;
    for (unsigned char r : random) suffix.push_back(kLetters[r % (sizeof kLetters - 1)]);
    return suffix;
  }

  // The hidden file takes `target` only when no file has that name.
  template <class Taken, class CannotCreate>
  void NameWithoutReplacing(const std::string& target, Taken taken, CannotCreate cannotCreate) {
    if (renameat2(AT_FDCWD, FName.c_str(), AT_FDCWD, target.c_str(), RENAME_NOREPLACE) == 0) return;
    if (errno == EEXIST) taken();
    if (errno != EINVAL && errno != ENOSYS) cannotCreate();
    // A file system that cannot rename without replacing: a second link to
    // the file, then the hidden name goes.
    if (link(FName.c_str(), target.c_str()) == 0) {
      unlink(FName.c_str());
      return;
    }
    if (errno == EEXIST) taken();
    if (errno != EPERM && errno != ENOSYS) cannotCreate();
    // Neither (no hard links either): the name is looked at just before the
    // rename, which leaves a moment for another program in between.
    struct stat st {};
    if (lstat(target.c_str(), &st) == 0) taken();
    if (rename(FName.c_str(), target.c_str()) != 0) cannotCreate();
  }

  std::string FFolder;
  std::string FName;  // the hidden name, while it has one
  TFileHandle FHandle;
  bool FPublished = false;
};

mode_t CurrentUmask() {
  mode_t mask = umask(0);
  umask(mask);
  return mask;
}

}  // namespace

TAtomicFile::TAtomicFile(const std::string& path) : FPath(path) {
  auto refuse = [&] { throw EFCreateError(Messages::FCreateError(FPath)); };
  if (path.empty() || path.back() == '/') refuse();

  // What the name leads to, a link followed: a link that leads nowhere (or
  // in a loop), to a folder, a device or a read-only file is refused as that
  // file would be. The new file then replaces the name itself, never the
  // file a link leads to.
  struct stat st {};
  struct stat entry {};
  const bool isLink = lstat(path.c_str(), &entry) == 0 && S_ISLNK(entry.st_mode);
  if (stat(path.c_str(), &st) == 0) {
    if (!S_ISREG(st.st_mode)) refuse();
    // Read-only: no write permission for us, or no write bit at all (which
    // even the superuser respects here, as the file's owner meant it).
    if ((st.st_mode & 0222) == 0 || faccessat(AT_FDCWD, path.c_str(), W_OK, AT_EACCESS) != 0) refuse();
    // A replaced file keeps its mode and owner; a link gives way to a new file.
    FExists = !isLink;
    FMode = st.st_mode & 0777;
    FOwner = st.st_uid;
    FGroup = st.st_gid;
  } else if (errno != ENOENT || isLink) {
    refuse();
  }
  FFolder = FolderOf(path);
  struct stat folder {};
  if (stat(FFolder.c_str(), &folder) != 0 || !S_ISDIR(folder.st_mode) ||
      faccessat(AT_FDCWD, FFolder.c_str(), W_OK | X_OK, AT_EACCESS) != 0)
    refuse();
}

void TAtomicFile::TakeOwnerAndMode(int handle) const {
  if (FExists) {
    // Keep the replaced file's owner where we may, and its permissions.
    if (FOwner != geteuid() || FGroup != getegid()) (void)fchown(handle, FOwner, FGroup);
    fchmod(handle, FMode);
  } else {
    fchmod(handle, 0666 & ~CurrentUmask());
  }
}

void TAtomicFile::Commit(const std::vector<std::uint8_t>& bytes, bool mayReplace) {
  TTempFile temp(FFolder);
  if (!temp.Opened()) throw EFCreateError(Messages::FCreateError(FPath));
  TakeOwnerAndMode(temp.Handle());
  if (!WriteAll(temp.Handle(), bytes)) throw EWriteError(Messages::SWriteError);
  temp.Publish(FPath, mayReplace, FPath);
}

struct TUnnamedFile::TState {
  explicit TState(const std::string& folder) : Temp(folder, true) {}
  TTempFile Temp;
};

TUnnamedFile::TUnnamedFile(std::string folder, std::unique_ptr<TState> state)
    : FFolder(std::move(folder)), F(std::move(state)) {}

TUnnamedFile::~TUnnamedFile() = default;

std::unique_ptr<TUnnamedFile> TUnnamedFile::Write(const std::string& folder, const std::vector<std::uint8_t>& bytes) {
  auto state = std::make_unique<TState>(folder);
  if (!state->Temp.Opened()) return nullptr;
  if (!WriteAll(state->Temp.Handle(), bytes)) return nullptr;
  return std::unique_ptr<TUnnamedFile>(new TUnnamedFile(folder, std::move(state)));
}

bool TAtomicFile::Commit(TUnnamedFile& written, bool mayReplace) {
  if (written.Folder() != FFolder) return false;
  TTempFile& temp = written.F->Temp;
  if (!temp.Opened()) throw EFCreateError(Messages::FCreateError(FPath));
  TakeOwnerAndMode(temp.Handle());
  temp.Publish(FPath, mayReplace, FPath);
  return true;
}
