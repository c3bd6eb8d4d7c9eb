// Which file a name or a descriptor leads to (TFileId), and what a file was
// when it was read (TFileStamp): which file, its size, its modification time
// and its change time. The change time is the one no program can set (utime
// puts back the modification time, and moves the change time), so a file
// rewritten in place with its old size and date still shows as changed. The
// batch compares stamps before it encodes and before it erases a source.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

class TFolderHandle;
struct stat;

// A file's identity: its device and inode. Two names, a name and an open
// descriptor, or two descriptors lead to the same file when theirs are equal.
struct TFileId {
  std::uint64_t Device = 0;
  std::uint64_t Inode = 0;
  bool operator==(const TFileId&) const = default;
  auto operator<=>(const TFileId&) const = default;
};

template <>
struct std::hash<TFileId> {
  std::size_t operator()(const TFileId& id) const noexcept {
    return static_cast<std::size_t>(id.Inode * 0x9E3779B97F4A7C15ull ^ id.Device);
  }
};

TFileId IdOf(const struct stat& st);

struct TFileStamp {
  bool Known = false;
  TFileId Id;
  std::uint64_t Size = 0;
  std::int64_t ModifiedSeconds = 0;
  std::int64_t ModifiedNanoseconds = 0;
  std::int64_t ChangedSeconds = 0;
  std::int64_t ChangedNanoseconds = 0;
  // When the file was last read, as the stamp found it. Not part of what
  // makes two stamps the same file: reading a file moves it.
  std::int64_t AccessedSeconds = 0;
  std::int64_t AccessedNanoseconds = 0;

  bool operator==(const TFileStamp& other) const {
    return Known == other.Known && Id == other.Id && Size == other.Size && ModifiedSeconds == other.ModifiedSeconds &&
           ModifiedNanoseconds == other.ModifiedNanoseconds && ChangedSeconds == other.ChangedSeconds &&
           ChangedNanoseconds == other.ChangedNanoseconds;
  }
};

TFileStamp StampOf(const struct stat& st);
// The stamp of the file under the name `name` (its last part, a link
// followed) in `folder` now; not Known when there is none.
TFileStamp StampIn(const TFolderHandle& folder, const std::string& name);
