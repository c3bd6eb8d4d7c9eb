// Replacing a file safely: the target is checked before any work is done,
// the new content goes to a temporary file in the same folder, is flushed to
// disk and then renamed over the target. A failure leaves the target as it
// was and no temporary file behind.
#pragma once

#include <cstdint>
#include <string>
#include <sys/types.h>
#include <vector>

class TAtomicFile {
 public:
  // Checks that the file can be created or replaced: its folder exists and
  // is writable, and the path is not a folder, not a special file and not
  // read-only. Raises EFCreateError with `path` otherwise. A symbolic link is
  // followed: the file it points to is replaced and the link stays.
  explicit TAtomicFile(const std::string& path);

  // Writes `bytes` as the file's whole content. EWriteError when the disk
  // takes fewer bytes (full disk, file size limit) or cannot flush them;
  // EFCreateError when the temporary file cannot be made or renamed.
  void Commit(const std::vector<std::uint8_t>& bytes);

 private:
  std::string FPath;    // as the caller named it, for messages
  std::string FTarget;  // the file that gets replaced (links resolved)
  std::string FFolder;
  bool FExists = false;
  mode_t FMode = 0;
  uid_t FOwner = 0;
  gid_t FGroup = 0;
};
