// The new content's file and how it takes its name (see tempfile.h).
#include "image/tempfile.h"

#include <fcntl.h>
#include <stdio.h>
#include <unistd.h>

#include <cerrno>

#include "image/hiddenfiles.h"

namespace {

[[noreturn]] void CannotCreate(const std::string& shownPath) { throw EFCreateError(Messages::FCreateError(shownPath)); }

bool NotSupported(int code) { return code == EINVAL || code == ENOSYS || code == EOPNOTSUPP; }

}  // namespace

// Unnamed while it is written, where the file system has such files (and
// /proc is there, which naming one needs): a process killed at any moment
// leaves nothing. Otherwise a hidden name of this run, which a signal that
// ends the run removes, and the next run in the folder when it was killed.
TTempFile::TTempFile(std::shared_ptr<const TFolderHandle> folder, mode_t mode) : FFolder(std::move(folder)) {
  if (!FFolder) return;
  HiddenFiles::Sweep(*FFolder);
  if (access("/proc/self/fd", X_OK) == 0) {
    FHandle.Reset(openat(FFolder->Get(), ".", O_TMPFILE | O_WRONLY | O_CLOEXEC, mode));
    if (FHandle) return;
  }
  for (int attempt = 0; !FHandle && attempt < 100; ++attempt) {
    FName = HiddenFiles::NewTempName();
    // Listed before it exists, so that no moment is left in which it exists
    // unlisted.
    HiddenFiles::Forget(FSlot);
    FSlot = HiddenFiles::Watch(FFolder->Get(), FName);
    if (HiddenFiles::Ending()) break;
    FHandle.Reset(openat(FFolder->Get(), FName.c_str(), O_CREAT | O_EXCL | O_WRONLY | O_CLOEXEC, mode));
    if (!FHandle && errno != EEXIST) break;
  }
  if (!FHandle) {
    FName.clear();
    HiddenFiles::Forget(FSlot);
    FSlot = -1;
  }
}

TTempFile::~TTempFile() {
  FHandle.Reset();
  if (!FPublished && !FName.empty()) unlinkat(FFolder->Get(), FName.c_str(), 0);
  HiddenFiles::Forget(FSlot);
}

void TTempFile::Named() {
  FName.clear();
  HiddenFiles::Forget(FSlot);
  FSlot = -1;
}

void TTempFile::Publish(const std::string& leaf, bool replace, const std::string& shownPath,
                        const TDisplacedCheck& keep) {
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
    else if (errno != EEXIST) CannotCreate(shownPath);
    else if (!replace) throw ETargetTaken(Messages::FCreateError(shownPath));
    // Replacing in one step needs two names, so the file first takes a
    // hidden name of its own.
    for (int attempt = 0; !named && FName.empty() && attempt < 100; ++attempt) {
      std::string name = HiddenFiles::NewTempName();
      FSlot = HiddenFiles::Watch(dir, name);
      if (linkat(AT_FDCWD, self.c_str(), dir, name.c_str(), AT_SYMLINK_FOLLOW) == 0) {
        FName = name;
        break;
      }
      HiddenFiles::Forget(FSlot);
      FSlot = -1;
      if (errno != EEXIST) CannotCreate(shownPath);
    }
    if (!named && FName.empty()) CannotCreate(shownPath);
  }
  // Closing can report a failed write (a full disk on a network file
  // system, for example).
  if (FHandle.Close() != 0) {
    if (named) unlinkat(dir, leaf.c_str(), 0);
    throw EWriteError(Messages::SWriteError);
  }
  if (!named) {
    if (replace) {
      Replace(leaf, keep, shownPath);
    } else {
      const TNaming naming = NameWithoutReplacing(leaf);
      if (naming == TNaming::Taken) throw ETargetTaken(Messages::FCreateError(shownPath));
      if (naming == TNaming::Failed) CannotCreate(shownPath);
    }
  }
  FPublished = true;
}

// Who the file under the hidden name `name` (one this run displaced) is the
// only picture of; empty when it may go. What is looked at is the very file
// that was displaced: the name is ours alone.
std::string TTempFile::Displaced(const std::string& name, const TDisplacedCheck& keep) const {
  if (!keep) return {};
  const int dir = FFolder->Get();
  // Opened only when it is a regular file: not through a link (a link is a
  // name only, replaced itself), and never a pipe or a device.
  struct stat st {};
  if (fstatat(dir, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) return {};
  TFileHandle file;
  if (S_ISREG(st.st_mode)) file.Reset(openat(dir, name.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
  if (file && fstat(file.Get(), &st) != 0) return {};
  return keep(file.Get(), st);
}

// The hidden file takes the name in one step with what had it, which then
// has the hidden name: looked at there, it goes, or the two swap back and it
// stays. Nobody ever sees the name empty, and no file is ever lost by being
// replaced before it was looked at. A signal that ends the run between the
// swap and the look swaps the two back; a process killed there (SIGKILL, a
// power cut) leaves the displaced file under the hidden name, which the next
// run removes as an unfinished file: the one window here, of a file that the
// look before the encoding already found free to replace.
void TTempFile::Replace(const std::string& leaf, const TDisplacedCheck& keep, const std::string& shownPath) {
  const int dir = FFolder->Get();
  for (int attempt = 0; attempt < 100; ++attempt) {
    HiddenFiles::Rewatch(FSlot, FName, leaf, static_cast<ino_t>(FWritten.Id.Inode));
    if (renameat2(dir, FName.c_str(), dir, leaf.c_str(), RENAME_EXCHANGE) == 0) {
      const std::string kept = Displaced(FName, keep);
      if (kept.empty()) {
        unlinkat(dir, FName.c_str(), 0);
        Named();
        return;
      }
      SwapBack(leaf);
      throw ETargetKept(Messages::FCreateError(shownPath), kept);
    }
    const int code = errno;
    HiddenFiles::Rewatch(FSlot, FName);
    if (code == ENOENT) {
      // The name went meanwhile (or never was: the kernel answers so before
      // the file system is asked whether it can swap at all): the file takes
      // it in a way that never replaces what may have come since.
      const TNaming naming = NameWithoutReplacing(leaf);
      if (naming == TNaming::Named) return;
      if (naming == TNaming::Taken) continue;
      CannotCreate(shownPath);
    }
    if (NotSupported(code)) return MoveOutFirst(leaf, keep, shownPath);
    CannotCreate(shownPath);
  }
  CannotCreate(shownPath);
}

// After a swap that displaced another bitmap's only picture: the two swap
// back, and the hidden name, ours again, goes with this file. Should the name
// have gone meanwhile, the picture takes it back in a way that never
// replaces; and should that be taken as well, the picture keeps its hidden
// name rather than be lost (the next run gives it its name when it is free).
void TTempFile::SwapBack(const std::string& leaf) {
  const int dir = FFolder->Get();
  if (renameat2(dir, FName.c_str(), dir, leaf.c_str(), RENAME_EXCHANGE) == 0) {
    HiddenFiles::Rewatch(FSlot, FName);
    return;
  }
  HiddenFiles::Forget(FSlot);
  FSlot = -1;
  if (TakeName(FName, leaf) != TNaming::Named) {
    // Named as moved out, so that the next run gives it its name.
    const std::string moved = HiddenFiles::MovedOutName(leaf);
    if (!moved.empty()) (void)renameat(dir, FName.c_str(), dir, moved.c_str());
  }
  FName.clear();
}

// A file system that cannot swap two names (FUSE ones, some network ones):
// what has the name moves out to a hidden name that carries it, in one step,
// and is looked at there. Another bitmap's only picture takes its name back;
// any other file goes, and then the new file takes the free name in a way
// that never replaces. Nothing is ever replaced unseen. The window no call
// closes here: for a moment the name is free, and a reader then finds no
// file. A signal that ends the run while the old file is out puts it back; a
// killed process leaves it under its hidden name, and the next run in the
// folder gives it its name back. The old file goes before the new one takes
// the name, so a run ended between the two leaves the name free (the bitmap
// is still there: it is erased only after its JPEG file has the name), never
// a moved-out file whose name is taken.
void TTempFile::MoveOutFirst(const std::string& leaf, const TDisplacedCheck& keep, const std::string& shownPath) {
  const int dir = FFolder->Get();
  if (!keep) {
    // Nothing to look at: a plain rename replaces in one step.
    if (renameat(dir, FName.c_str(), dir, leaf.c_str()) != 0) CannotCreate(shownPath);
    Named();
    return;
  }
  const std::string out = HiddenFiles::MovedOutName(leaf);
  if (out.empty()) CannotCreate(shownPath);
  const int slot = HiddenFiles::Watch(dir, out, leaf);
  const bool movedOut = renameat(dir, leaf.c_str(), dir, out.c_str()) == 0;
  if (!movedOut && errno != ENOENT) {
    HiddenFiles::Forget(slot);
    CannotCreate(shownPath);
  }
  const std::string kept = movedOut ? Displaced(out, keep) : std::string();
  if (!kept.empty()) {
    // Kept under its hidden name when the name was taken meanwhile: the next
    // run gives it back.
    (void)TakeName(out, leaf);
    HiddenFiles::Forget(slot);
    throw ETargetKept(Messages::FCreateError(shownPath), kept);
  }
  if (movedOut) unlinkat(dir, out.c_str(), 0);
  HiddenFiles::Forget(slot);
  const TNaming naming = NameWithoutReplacing(leaf);
  if (naming != TNaming::Named) CannotCreate(shownPath);
}

// The hidden file takes `leaf` only when no file has that name: by a rename
// that never replaces; where the file system has none, by a second link and
// the hidden name's removal; where it has no hard links either (FAT, exFAT),
// by a look at the name just before a plain rename. That last way leaves the
// one window no call closes there: a file another program creates under the
// name between the look and the rename is replaced.
TTempFile::TNaming TTempFile::NameWithoutReplacing(const std::string& leaf) {
  const TNaming naming = TakeName(FName, leaf);
  if (naming == TNaming::Named) Named();
  return naming;
}

TTempFile::TNaming TTempFile::TakeName(const std::string& from, const std::string& leaf) const {
  const int dir = FFolder->Get();
  if (renameat2(dir, from.c_str(), dir, leaf.c_str(), RENAME_NOREPLACE) == 0) return TNaming::Named;
  if (errno == EEXIST) return TNaming::Taken;
  if (!NotSupported(errno)) return TNaming::Failed;
  if (linkat(dir, from.c_str(), dir, leaf.c_str(), 0) == 0) {
    unlinkat(dir, from.c_str(), 0);
    return TNaming::Named;
  }
  if (errno == EEXIST) return TNaming::Taken;
  if (errno != EPERM && !NotSupported(errno)) return TNaming::Failed;
  struct stat st {};
  if (fstatat(dir, leaf.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0) return TNaming::Taken;
  if (errno != ENOENT) return TNaming::Failed;
  if (renameat(dir, from.c_str(), dir, leaf.c_str()) != 0) return TNaming::Failed;
  return TNaming::Named;
}
