// The folder of one entry, held open from the moment its bitmap is opened to
// the erase of that bitmap. Every step of the entry (open the source, make and
// name the JPEG file, read and write its record, give it times, flush it,
// erase the source) names its file relative to this descriptor, never by a
// path walked again: a folder renamed, or swapped for a link to another
// folder while the entry is at work, cannot move a write or an erase to
// another place.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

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
  // The same folder (device and inode) as `other`.
  bool SameAs(const TFolderHandle& other) const { return FDevice == other.FDevice && FInode == other.FInode; }
  // True when `path` (a folder) leads to this folder now: for a library that
  // takes only paths, asked just before its call.
  bool IsAt(const std::string& path) const;

 private:
  TFolderHandle(int handle, std::string path, std::uint64_t device, std::uint64_t inode)
      : FHandle(handle), FPath(std::move(path)), FDevice(device), FInode(inode) {}
  int FHandle;
  std::string FPath;
  std::uint64_t FDevice, FInode;
};
