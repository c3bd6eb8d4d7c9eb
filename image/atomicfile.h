// Replacing a file safely: the target is checked before any work is done,
// the new content goes to a temporary file in the same folder and is then
// renamed over the target. A failure leaves the target as it was and no
// temporary file behind; a process killed at any moment leaves the old file
// or the new one, never a part of one. Flushing to disk is a separate step,
// taken where it matters: before the source of the file is erased, and for
// the files a batch wrote, once, when it ends.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <sys/types.h>
#include <vector>

class TUnnamedFile;

class TAtomicFile {
 public:
  // Checks that the file can be created or replaced: its folder exists and
  // is writable, and the path is not a folder, not a special file and not
  // read-only. Raises EFCreateError with `path` otherwise. A symbolic link is
  // followed: the file it points to is replaced and the link stays.
  explicit TAtomicFile(const std::string& path);

  // Writes `bytes` as the file's whole content. EWriteError when the disk
  // takes fewer bytes (full disk, file size limit); EFCreateError when the
  // temporary file cannot be made or renamed.
  void Commit(const std::vector<std::uint8_t>& bytes);
  // Gives `written` the name, as Commit with its bytes would, with the same
  // errors. False, and nothing done, when it was written in another folder
  // than the one that holds the name now. A file that got its name is spent.
  bool Commit(TUnnamedFile& written);

  // The folder the new file is made in.
  const std::string& Folder() const { return FFolder; }

 private:
  std::string FPath;    // as the caller named it, for messages
  std::string FTarget;  // the file that gets replaced (links resolved)
  std::string FFolder;
  bool FExists = false;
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

// Makes a written file durable: its data and its name in its folder reach
// the disk before this returns. A system crash after it cannot take the file
// back. EWriteError when the file cannot be flushed.
void FlushToDisk(const std::string& path);

// Makes the written files and their names durable, and nothing else: never a
// wait for what other programs left unwritten on the same disk. Writeback of
// every file starts before the first is waited for, so the disk takes them
// together and one journal commit covers most of them. Best effort: the
// files are complete either way.
void FlushFiles(const std::vector<std::string>& paths) noexcept;
