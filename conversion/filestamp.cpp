// File stamps and entry comparison (see filestamp.h).
#include "conversion/filestamp.h"

#include <sys/stat.h>

#include <cstdlib>
#include <memory>

// Reduces a file's stat data to a comparable stamp of identity, size and modification time, and
// tells whether a symbolic link resolves to a given entry.
TFileStamp StampOf(const struct stat& st) {
  TFileStamp stamp;
  stamp.Known = true;
  stamp.Device = static_cast<std::uint64_t>(st.st_dev);
  stamp.Inode = static_cast<std::uint64_t>(st.st_ino);
  stamp.Size = static_cast<std::uint64_t>(st.st_size);
  stamp.ModifiedSeconds = static_cast<std::int64_t>(st.st_mtim.tv_sec);
  stamp.ModifiedNanoseconds = static_cast<std::int64_t>(st.st_mtim.tv_nsec);
  return stamp;
}

TFileStamp CurrentStamp(const std::string& path) {
  struct stat st {};
  // stat follows links, so the stamp is the target's; on failure a default stamp is returned.
  if (stat(path.c_str(), &st) != 0) return {};
  return StampOf(st);
}

bool LinksToEntry(const std::string& link, const std::string& path) {
  struct stat st {};
  // lstat looks at the link itself, where stat would report its target.
  if (lstat(link.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) return false;
  // realpath allocates its result with malloc, hence free; a dangling link gives null and so no
  // match.
  const std::unique_ptr<char, decltype(&std::free)> followed(realpath(link.c_str(), nullptr), &std::free);
  const std::unique_ptr<char, decltype(&std::free)> entry(realpath(path.c_str(), nullptr), &std::free);
  return followed && entry && std::string(followed.get()) == entry.get();
}
