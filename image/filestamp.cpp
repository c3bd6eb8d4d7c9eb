// File stamps (see filestamp.h).
#include "image/filestamp.h"

#include <sys/stat.h>

TFileStamp StampOf(const struct stat& st) {
  TFileStamp stamp;
  stamp.Known = true;
  stamp.Device = static_cast<std::uint64_t>(st.st_dev);
  stamp.Inode = static_cast<std::uint64_t>(st.st_ino);
  stamp.Size = static_cast<std::uint64_t>(st.st_size);
  stamp.ModifiedSeconds = static_cast<std::int64_t>(st.st_mtim.tv_sec);
  stamp.ModifiedNanoseconds = static_cast<std::int64_t>(st.st_mtim.tv_nsec);
  stamp.ChangedSeconds = static_cast<std::int64_t>(st.st_ctim.tv_sec);
  stamp.ChangedNanoseconds = static_cast<std::int64_t>(st.st_ctim.tv_nsec);
  stamp.AccessedSeconds = static_cast<std::int64_t>(st.st_atim.tv_sec);
  stamp.AccessedNanoseconds = static_cast<std::int64_t>(st.st_atim.tv_nsec);
  return stamp;
}

TFileStamp CurrentStamp(const std::string& path) {
  struct stat st {};
  if (stat(path.c_str(), &st) != 0) return {};
  return StampOf(st);
}
