// File stamps (see filestamp.h).
#include "image/filestamp.h"

#include <fcntl.h>
#include <sys/stat.h>

#include "image/folderhandle.h"
#include "image/paths.h"

// Turns stat results into the identities and stamps that are compared to notice a changed file:
// StampIn looks a name up, StampOf copies the fields, and IdOf also identifies open folders.
TFileId IdOf(const struct stat& st) {
  return {static_cast<std::uint64_t>(st.st_dev), static_cast<std::uint64_t>(st.st_ino)};
}

TFileStamp StampOf(const struct stat& st) {
  TFileStamp stamp;
  stamp.Known = true;
  stamp.Id = IdOf(st);
  stamp.Size = static_cast<std::uint64_t>(st.st_size);
  stamp.ModifiedSeconds = static_cast<std::int64_t>(st.st_mtim.tv_sec);
  stamp.ModifiedNanoseconds = static_cast<std::int64_t>(st.st_mtim.tv_nsec);
  stamp.ChangedSeconds = static_cast<std::int64_t>(st.st_ctim.tv_sec);
  stamp.ChangedNanoseconds = static_cast<std::int64_t>(st.st_ctim.tv_nsec);
  stamp.AccessedSeconds = static_cast<std::int64_t>(st.st_atim.tv_sec);
  stamp.AccessedNanoseconds = static_cast<std::int64_t>(st.st_atim.tv_nsec);
  return stamp;
}

TFileStamp StampIn(const TFolderHandle& folder, const std::string& name) {
  struct stat st {};
  // Flags of 0 follow a link, so the stamp is its target's. Any failure, not just a missing file,
  // gives Known false, and two such stamps compare equal.
  if (fstatat(folder.Get(), ExtractFileName(name).c_str(), &st, 0) != 0) return {};
  return StampOf(st);
}
