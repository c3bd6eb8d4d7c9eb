// Writing a file safely: the target is checked before any work is done,
// the new content goes to a temporary file in the same folder, which then
// takes the target's name: with a link that never replaces anything, or,
// where replacing was allowed, renamed over it. A failure leaves the target
// as it was and no temporary file behind; a process killed at any moment
// leaves the old file or the new one, never a part of one. The name itself
// is what gets written: a symbolic link there is replaced by the new file,
// and nothing is ever written through it. Flushing to disk is a separate
// step, taken where it matters (conversion/flush.h).
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <sys/types.h>
#include <vector>

#include "image/imageerrors.h"

class TUnnamedFile;

// The name was free when the file was checked, and another program (or
// another run of this one) took it before the new file could: nothing was
// replaced and nothing written.
class ETargetTaken : public EFCreateError {
  using EFCreateError::EFCreateError;
};

class TAtomicFile {
 public:
  // Checks that the file can be created or replaced: its folder exists and
  // is writable, and the path is not a folder, not a special file and not
  // read-only. Raises EFCreateError with `path` otherwise. A symbolic link is
  // checked as the file it leads to (so one that leads nowhere, to a folder
  // or to a read-only file is refused), but it is the link that a new file
  // replaces.
  explicit TAtomicFile(const std::string& path);

  // Writes `bytes` as the file's whole content under the name. With
  // `mayReplace` whatever has the name then is replaced in one step;
  // without, a name taken since it was checked raises ETargetTaken and
  // nothing is replaced. EWriteError when the disk takes fewer bytes (full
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

 private:
  std::string FPath;  // the name that is written, as the caller gave it
  std::string FFolder;
  bool FExists = false;  // a file (not a link) is there: the new one keeps its mode and owner
  mode_t FMode = 0;
  uid_t FOwner = 0;
  gid_t FGroup = 0;

  void TakeOwnerAndMode(int handle) const;
};

// A file's new content written ahead, before the program decides whether it
// gets a name: an unnamed file in the folder that will hold it. Dropped
// before TAtomicFile::Commit names it, it leaves nothing behind, also when
// the process is killed. Any thread may write one; naming it is the caller's.
class TUnnamedFile {
 public:
  // An unnamed file in `folder` holding `bytes`; null where the folder's
  // file system has no unnamed files, or the file cannot be made or written.
  static std::unique_ptr<TUnnamedFile> Write(const std::string& folder, const std::vector<std::uint8_t>& bytes);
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
