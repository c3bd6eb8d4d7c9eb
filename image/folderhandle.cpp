// The folder of one entry (see folderhandle.h).
#include "image/folderhandle.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "image/paths.h"

std::shared_ptr<const TFolderHandle> TFolderHandle::Of(const std::string& path) { return Open(FolderOf(path)); }

std::shared_ptr<const TFolderHandle> TFolderHandle::Open(const std::string& folder) {
  // Readable, so that the folder itself can be flushed; a folder we may
  // search and write but not list still takes every step by a path-only
  // descriptor (only its flush is then skipped).
  int handle = open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (handle < 0 && errno == EACCES) handle = open(folder.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
  if (handle < 0) return nullptr;
  struct stat st {};
  if (fstat(handle, &st) != 0 || !S_ISDIR(st.st_mode)) {
    close(handle);
    return nullptr;
  }
  return std::shared_ptr<const TFolderHandle>(new TFolderHandle(handle, folder, IdOf(st)));
}

TFolderHandle::~TFolderHandle() { close(FHandle); }

bool TFolderHandle::IsAt(const std::string& path) const {
  struct stat st {};
  return stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode) && IdOf(st) == FId;
}
