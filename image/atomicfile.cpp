// Safe replacement of a file (see atomicfile.h).
#include "image/atomicfile.h"

#include <fcntl.h>
#include <stdio.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <memory>

#include "image/filestamp.h"
#include "image/folderhandle.h"
#include "image/imageerrors.h"
#include "image/paths.h"
#include "image/posixfile.h"

namespace {

// The new content's file. It has no name while it is written (O_TMPFILE) and
// gets one only when it is complete, so a process killed at any moment
// leaves neither a part of a file nor a temporary file behind. Where the file
// system has no unnamed files (or /proc is missing, which naming one needs),
// it is a hidden named file in the folder, removed on every failure, unless
// the caller wants none (`unnamedOnly`). Every name is given in the folder
// held open, never through a path walked again.
class TTempFile {
 public:
  TTempFile(std::shared_ptr<const TFolderHandle> folder, bool unnamedOnly = false) : FFolder(std::move(folder)) {
    if (!FFolder) return;
    if (access("/proc/self/fd", X_OK) == 0) {
      FHandle.Reset(openat(FFolder->Get(), ".", O_TMPFILE | O_WRONLY | O_CLOEXEC, 0600));
      if (FHandle) return;
    }
    if (unnamedOnly) return;
    for (int attempt = 0; !FHandle && attempt < 100; ++attempt) {
      FName = ".velmora32-" + RandomSuffix();
      FHandle.Reset(openat(FFolder->Get(), FName.c_str(), O_CREAT | O_EXCL | O_WRONLY | O_CLOEXEC, 0600));
      if (!FHandle && errno != EEXIST) break;
    }
    if (!FHandle) FName.clear();
  }
  ~TTempFile() {
    FHandle.Reset();
    if (!FPublished && !FName.empty()) unlinkat(FFolder->Get(), FName.c_str(), 0);
  }
  TTempFile(const TTempFile&) = delete;
  TTempFile& operator=(const TTempFile&) = delete;

  bool Opened() const { return FHandle.Valid(); }
  int Handle() const { return FHandle.Get(); }
  const TFolderHandle& Folder() const { return *FFolder; }
  // The file's identity, once it was given a name.
  const TFileStamp& Written() const { return FWritten; }

  // Gives the finished file the name `leaf` in its folder, replacing a file
  // of that name when `replace` (unless `keep` names a bitmap whose only
  // picture that file is: then it stays, and ETargetKept); otherwise a name
  // that is taken raises ETargetTaken. EWriteError when closing reports an
  // error of the data written; EFCreateError (with `shownPath`) when the
  // name cannot be given.
  void Publish(const std::string& leaf, bool replace, const std::string& shownPath, const TDisplacedCheck& keep) {
    auto cannotCreate = [&] { throw EFCreateError(Messages::FCreateError(shownPath)); };
    auto taken = [&] { throw ETargetTaken(Messages::FCreateError(shownPath)); };
    const int dir = FFolder->Get();
    struct stat own {};
    if (FHandle && fstat(FHandle.Get(), &own) == 0) FWritten = StampOf(own);
    bool named = false;
    if (FName.empty()) {
      const std::string self = "/proc/self/fd/" + std::to_string(FHandle.Get());
      // A link never replaces: a name taken meanwhile stays as it is. A
      // free name is taken in this one step, also where replacing was
      // allowed, so a process killed here never leaves a hidden name.
      if (linkat(AT_FDCWD, self.c_str(), dir, leaf.c_str(), AT_SYMLINK_FOLLOW) == 0) named = true;
      else if (errno != EEXIST) cannotCreate();
      else if (!replace) taken();
      // Replacing in one step needs two names, so the file first takes a
      // hidden name of its own.
      for (int attempt = 0; !named && FName.empty() && attempt < 100; ++attempt) {
        std::string name = ".velmora32-" + RandomSuffix();
        if (linkat(AT_FDCWD, self.c_str(), dir, name.c_str(), AT_SYMLINK_FOLLOW) == 0) FName = name;
        else if (errno != EEXIST) cannotCreate();
      }
      if (!named && FName.empty()) cannotCreate();
    }
    // Closing can report a failed write (a full disk on a network file
    // system, for example).
    if (FHandle.Close() != 0) {
      if (named) unlinkat(dir, leaf.c_str(), 0);
      throw EWriteError(Messages::SWriteError);
    }
    if (!named) {
      if (replace) Replace(leaf, keep, shownPath, cannotCreate);
      else NameWithoutReplacing(leaf, taken, cannotCreate);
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

  // Who the file under the hidden name `name` (one this run displaced) is
  // the only picture of; empty when it may go. What is looked at is the very
  // file that was displaced: the name is ours alone.
  std::string Displaced(const std::string& name, const TDisplacedCheck& keep) const {
    if (!keep) return {};
    const int dir = FFolder->Get();
    // Opened only when it is a regular file: not through a link (a link is
    // a name only, replaced itself), and never a pipe or a device.
    struct stat st {};
    if (fstatat(dir, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) return {};
    TFileHandle file;
    if (S_ISREG(st.st_mode)) file.Reset(openat(dir, name.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
    if (file && fstat(file.Get(), &st) != 0) return {};
    return keep(file.Get(), st);
  }

  // The hidden file takes the name in one step with what had it, which then
  // has the hidden name: looked at there, it goes, or the two swap back and
  // it stays. Nobody ever sees the name empty, and no file is ever lost by
  // being replaced before it was looked at.
  template <class CannotCreate>
  void Replace(const std::string& leaf, const TDisplacedCheck& keep, const std::string& shownPath,
               CannotCreate cannotCreate) {
    const int dir = FFolder->Get();
    for (int attempt = 0; attempt < 100; ++attempt) {
      if (renameat2(dir, FName.c_str(), dir, leaf.c_str(), RENAME_EXCHANGE) == 0) {
        const std::string kept = Displaced(FName, keep);
        if (kept.empty()) {
          unlinkat(dir, FName.c_str(), 0);
          FName.clear();
          return;
        }
        SwapBack(leaf);
        throw ETargetKept(Messages::FCreateError(shownPath), kept);
      }
      if (errno == ENOENT) {
        // The name went meanwhile: the file takes it with a link, which
        // never replaces what may have come since.
        if (linkat(dir, FName.c_str(), dir, leaf.c_str(), 0) == 0) {
          unlinkat(dir, FName.c_str(), 0);
          FName.clear();
          return;
        }
        if (errno == EEXIST) continue;
      }
      if (errno == EINVAL || errno == ENOSYS) {
        MoveOutFirst(leaf, keep, shownPath, cannotCreate);
        return;
      }
      cannotCreate();
    }
    cannotCreate();
  }

  // After a swap that displaced another bitmap's only picture: the two swap
  // back, and the hidden name, ours again, goes with this file. Should the
  // name have gone meanwhile, the picture takes it back with a link; and
  // should that be taken as well, the picture keeps its hidden name rather
  // than be lost.
  void SwapBack(const std::string& leaf) {
    const int dir = FFolder->Get();
    if (renameat2(dir, FName.c_str(), dir, leaf.c_str(), RENAME_EXCHANGE) == 0) return;
    (void)TakeFreeName(FName, leaf);
    FName.clear();
  }

  // The file under the hidden name `from` takes `leaf` when no file has
  // that name; true when it did.
  bool TakeFreeName(const std::string& from, const std::string& leaf) const {
    const int dir = FFolder->Get();
    if (renameat2(dir, from.c_str(), dir, leaf.c_str(), RENAME_NOREPLACE) == 0) return true;
    if (errno != EINVAL && errno != ENOSYS) return false;
    if (linkat(dir, from.c_str(), dir, leaf.c_str(), 0) != 0) return false;
    unlinkat(dir, from.c_str(), 0);
    return true;
  }

  // A file system that cannot swap two names (some network and FUSE ones):
  // what has the name moves away to a hidden name first, in one step, and is
  // looked at there; the new file then takes the free name with a link that
  // never replaces, and the displaced one goes, or, when it is another
  // bitmap's only picture, takes its name back the same way. Nothing is ever
  // replaced unseen; for a moment the name is free, and a file another
  // program puts there meanwhile stays (the new file is then refused as a
  // name taken, or, for a picture taken back, the picture keeps its hidden
  // name).
  template <class CannotCreate>
  void MoveOutFirst(const std::string& leaf, const TDisplacedCheck& keep, const std::string& shownPath,
                    CannotCreate cannotCreate) {
    const int dir = FFolder->Get();
    if (!keep) {
      if (renameat(dir, FName.c_str(), dir, leaf.c_str()) != 0) cannotCreate();
      FName.clear();
      return;
    }
    const std::string out = ".velmora32-" + RandomSuffix();
    const bool movedOut = renameat(dir, leaf.c_str(), dir, out.c_str()) == 0;
    if (!movedOut && errno != ENOENT) cannotCreate();
    const std::string kept = movedOut ? Displaced(out, keep) : std::string();
    if (!kept.empty()) {
      (void)TakeFreeName(out, leaf);
      throw ETargetKept(Messages::FCreateError(shownPath), kept);
    }
    auto taken = [&] {
      if (movedOut) unlinkat(dir, out.c_str(), 0);
      cannotCreate();
    };
    NameWithoutReplacing(leaf, taken, cannotCreate);
    if (movedOut) unlinkat(dir, out.c_str(), 0);
  }

  // The hidden file takes `leaf` only when no file has that name.
  template <class Taken, class CannotCreate>
  void NameWithoutReplacing(const std::string& leaf, Taken taken, CannotCreate cannotCreate) {
    const int dir = FFolder->Get();
    if (renameat2(dir, FName.c_str(), dir, leaf.c_str(), RENAME_NOREPLACE) == 0) return;
    if (errno == EEXIST) return taken();
    if (errno != EINVAL && errno != ENOSYS) return cannotCreate();
    // A file system that cannot rename without replacing: a second link to
    // the file, then the hidden name goes.
    if (linkat(dir, FName.c_str(), dir, leaf.c_str(), 0) == 0) {
      unlinkat(dir, FName.c_str(), 0);
      return;
    }
    if (errno == EEXIST) return taken();
    if (errno != EPERM && errno != ENOSYS) return cannotCreate();
    // Neither (no hard links either): the name is looked at just before the
    // rename, which leaves a moment for another program in between.
    struct stat st {};
    if (fstatat(dir, leaf.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0) return taken();
    if (renameat(dir, FName.c_str(), dir, leaf.c_str()) != 0) return cannotCreate();
  }

  std::shared_ptr<const TFolderHandle> FFolder;
  std::string FName;  // the hidden name in the folder, while it has one
  TFileHandle FHandle;
  TFileStamp FWritten;
  bool FPublished = false;
};

mode_t CurrentUmask() {
  mode_t mask = umask(0);
  umask(mask);
  return mask;
}

}  // namespace

TAtomicFile::TAtomicFile(const std::string& path) : TAtomicFile(TFolderHandle::Of(path), path) {}

TAtomicFile::TAtomicFile(std::shared_ptr<const TFolderHandle> folder, const std::string& path)
    : FPath(path), FLeaf(ExtractFileName(path)), FFolder(FolderOf(path)), FFolderHandle(std::move(folder)) {
  auto refuse = [&] { throw EFCreateError(Messages::FCreateError(FPath)); };
  if (path.empty() || path.back() == '/' || !FFolderHandle) refuse();
  const int dir = FFolderHandle->Get();

  // What the name leads to, a link followed: a link to a folder, a device or
  // a read-only file is refused as that file would be. The new file then
  // replaces the name itself, never the file a link leads to; so a link that
  // leads nowhere (to no file, or in a loop) is simply replaced.
  struct stat st {};
  struct stat entry {};
  const bool isLink = fstatat(dir, FLeaf.c_str(), &entry, AT_SYMLINK_NOFOLLOW) == 0 && S_ISLNK(entry.st_mode);
  if (fstatat(dir, FLeaf.c_str(), &st, 0) == 0) {
    if (!S_ISREG(st.st_mode)) refuse();
    // Read-only: no write permission for us, or no write bit at all (which
    // even the superuser respects here, as the file's owner meant it).
    if ((st.st_mode & 0222) == 0 || faccessat(dir, FLeaf.c_str(), W_OK, AT_EACCESS) != 0) refuse();
    // A replaced file keeps its mode and owner; a link gives way to a new file.
    FExists = !isLink;
    FMode = st.st_mode & 0777;
    FOwner = st.st_uid;
    FGroup = st.st_gid;
  } else if (isLink ? errno != ENOENT && errno != ELOOP && errno != ENOTDIR : errno != ENOENT) {
    refuse();
  }
  if (faccessat(dir, ".", W_OK | X_OK, AT_EACCESS) != 0) refuse();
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
  TTempFile temp(FFolderHandle);
  if (!temp.Opened()) throw EFCreateError(Messages::FCreateError(FPath));
  TakeOwnerAndMode(temp.Handle());
  if (!WriteAll(temp.Handle(), bytes)) throw EWriteError(Messages::SWriteError);
  temp.Publish(FLeaf, mayReplace, FPath, FKeep);
  FWritten = temp.Written();
}

struct TUnnamedFile::TState {
  explicit TState(std::shared_ptr<const TFolderHandle> folder) : Temp(std::move(folder), true) {}
  TTempFile Temp;
};

TUnnamedFile::TUnnamedFile(std::string folder, std::unique_ptr<TState> state)
    : FFolder(std::move(folder)), F(std::move(state)) {}

TUnnamedFile::~TUnnamedFile() = default;

std::unique_ptr<TUnnamedFile> TUnnamedFile::Write(const std::string& folder, const std::vector<std::uint8_t>& bytes) {
  auto state = std::make_unique<TState>(TFolderHandle::Open(folder));
  if (!state->Temp.Opened()) return nullptr;
  if (!WriteAll(state->Temp.Handle(), bytes)) return nullptr;
  return std::unique_ptr<TUnnamedFile>(new TUnnamedFile(folder, std::move(state)));
}

bool TAtomicFile::Commit(TUnnamedFile& written, bool mayReplace) {
  TTempFile& temp = written.F->Temp;
  // Made in another folder (the name's folder replaced since, say): its
  // group and default permissions would be that folder's.
  if (!(temp.Folder().Id() == FFolderHandle->Id())) return false;
  if (!temp.Opened()) throw EFCreateError(Messages::FCreateError(FPath));
  TakeOwnerAndMode(temp.Handle());
  temp.Publish(FLeaf, mayReplace, FPath, FKeep);
  FWritten = temp.Written();
  return true;
}
