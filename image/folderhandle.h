// The folder of one entry, held open from the moment its bitmap is opened to
// the erase of that bitmap and the end-of-batch flush. The entry's steps
// (open the source, make and name the JPEG file, read and write its record,
// give it times, flush it, erase the source for good) name their file
// relative to this descriptor, never by a path walked again: a folder
// renamed, or swapped for a link to another folder while the entry is at
// work, cannot move a write or an erase to another place.
//
// One step still walks the folder's path, checked against this descriptor's
// folder before it counts: the trash takes a path (GIO), and the file goes
// there only when the path leads to this folder just before the call (IsAt,
// platform/erase.cpp).
#pragma once

#include <memory>
#include <string>

#include "image/filestamp.h"

class TFolderHandle {
 public:
  // The folder that holds `path` (everything before its last '/'), opened
  // now. Null when it cannot be opened or is not a folder.
  static std::shared_ptr<const TFolderHandle> Of(const std::string& path);
  // The folder `folder` itself, opened now; null as above.
  static std::shared_ptr<const TFolderHandle> Open(const std::string& folder);
  ~TFolderHandle();
  TFolderHandle(const TFolderHandle&) = delete;
  TFolderHandle& operator=(const TFolderHandle&) = delete;

  // The descriptor, for openat, linkat, renameat2, unlinkat and friends.
  int Get() const { return FHandle; }
  // The folder's path, as the entry named it.
  const std::string& Path() const { return FPath; }
  // Which folder it is.
  const TFileId& Id() const { return FId; }
  // True when `path` (a folder) leads to this folder now: for a library that
  // takes only paths, asked just before its call.
  bool IsAt(const std::string& path) const;

 private:
  TFolderHandle(int handle, std::string path, TFileId id) : FHandle(handle), FPath(std::move(path)), FId(id) {}
  int FHandle;
  std::string FPath;
  TFileId FId;
};
