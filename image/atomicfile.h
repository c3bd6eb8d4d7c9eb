// Writing a file safely: the target is checked before any work is done,
// the new content goes to a temporary file in the same folder, which then
// takes the target's name: in a way that never replaces anything, or,
// where replacing was allowed, in a way that lets what had the name be
// looked at before it goes (and given its name back when the caller wants
// it kept); tempfile.h tells the ways each file system allows. Every step names its file in the folder held open
// (folderhandle.h), never by a path walked again. A failure leaves the target as it was and no temporary file behind; a
// process killed at any moment leaves the old file or the new one, never a part of one. The name itself is what gets
// written: a symbolic link there is replaced by the new file, and nothing is ever written through it. Flushing to disk
// is a separate step, taken by the caller where it matters (the batch, before an erase).
#pragma once

#include <sys/types.h>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "image/filestamp.h"
#include "image/folderhandle.h"
#include "image/imageerrors.h"
#include "image/tempfile.h"

class TUnnamedFile;

class TAtomicFile {
 public:
  // Checks that the file can be created or replaced: its folder exists and
  // is writable, and the path is not a folder, not a special file and not
  // read-only. Raises EFCreateError with `path` otherwise. A symbolic link is
  // checked as the file it leads to (so one to a folder or to a read-only
  // file is refused), but it is the link that a new file replaces, also one
  // that leads nowhere.
  explicit TAtomicFile(const std::string& path);
  // The same, in the folder of `path` held already.
  TAtomicFile(std::shared_ptr<const TFolderHandle> folder, const std::string& path);

  // What a replacing commit asks about the file it displaces.
  void SetDisplacedCheck(TDisplacedCheck keep) { FKeep = std::move(keep); }

  // Writes `bytes` as the file's whole content under the name. With
  // `mayReplace` whatever has the name then is replaced in one step;
  // without, a name taken since it was checked raises ETargetTaken and
  // nothing is replaced; with it, a displaced file that the check keeps
  // raises ETargetKept. EWriteError when the disk takes fewer bytes (full
  // disk, file size limit: the program's signal owner keeps SIGXFSZ from
  // ending the process); EFCreateError when the temporary file cannot be
  // made or named.
  void Commit(const std::vector<std::uint8_t>& bytes, bool mayReplace = true);
  // Gives `written` the name, as Commit with its bytes would, with the same
  // errors; after ETargetTaken it stays unnamed, for another Commit. False,
  // and nothing done, when it was written in another folder than the one
  // that holds the name now. A file that got its name is spent.
  bool Commit(TUnnamedFile& written, bool mayReplace = true);

  // The folder the new file is made in.
  const std::string& Folder() const { return FFolder; }
  // The file that took the name at the last commit: its device and inode.
  const TFileStamp& Written() const { return FWritten; }

 private:
  friend class TUnnamedFile;
  std::string FPath;  // the name that is written, as the caller gave it
  std::string FLeaf;  // its last part, the name in the folder
  std::string FFolder;
  std::shared_ptr<const TFolderHandle> FFolderHandle;
  TDisplacedCheck FKeep;
  TFileStamp FWritten;
  bool FExists = false;  // a file (not a link) is there: the new one keeps its mode and owner
  mode_t FMode = 0;
  uid_t FOwner = 0;
  gid_t FGroup = 0;

  // The permissions a new file is made with: the replaced file's, or for a
  // new name the ones every program asks for, which the kernel narrows by
  // the umask.
  mode_t CreationMode() const { return FExists ? FMode : 0666; }
  void TakeOwnerAndMode(int handle) const;
};

// A file's new content written ahead, before the program decides whether it
// gets a name: an unnamed file in the folder that will hold it, or where the
// file system has none, a hidden named one (tempfile.h). Dropped before
// TAtomicFile::Commit names it, it leaves nothing behind: an unnamed one also
// when the process is killed, a hidden one when a signal ends the run, and
// the next run in the folder when it was killed. Any thread may write one;
// naming it is the caller's.
class TUnnamedFile {
 public:
  // A file holding `bytes` in the folder `target` holds open (no path is
  // walked again); null where it cannot be made or written.
  static std::unique_ptr<TUnnamedFile> Write(const TAtomicFile& target, const std::vector<std::uint8_t>& bytes);
  ~TUnnamedFile();
  TUnnamedFile(const TUnnamedFile&) = delete;
  TUnnamedFile& operator=(const TUnnamedFile&) = delete;

  const std::string& Folder() const { return FFolder; }

 private:
  friend class TAtomicFile;
  struct TState;
  TUnnamedFile(std::string folder, std::unique_ptr<TState> state);
  std::string FFolder;
  std::unique_ptr<TState> F;
};
