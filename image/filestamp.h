// What a file was when it was read: which file (device and inode) and its
// size and modification time. The batch compares it before it erases a
// source, so that a file changed or replaced after its conversion (while the
// overwrite question waited, for example) is never erased unconverted.
#pragma once

#include <cstdint>
#include <string>

struct stat;

struct TFileStamp {
  bool Known = false;
  std::uint64_t Device = 0;
  std::uint64_t Inode = 0;
  std::uint64_t Size = 0;
  std::int64_t ModifiedSeconds = 0;
  std::int64_t ModifiedNanoseconds = 0;
  // When the file was last read, as the stamp found it. Not part of what
  // makes two stamps the same file: reading a file moves it.
  std::int64_t AccessedSeconds = 0;
  std::int64_t AccessedNanoseconds = 0;

  bool operator==(const TFileStamp& other) const {
    return Known == other.Known && Device == other.Device && Inode == other.Inode && Size == other.Size &&
           ModifiedSeconds == other.ModifiedSeconds && ModifiedNanoseconds == other.ModifiedNanoseconds;
  }
};

TFileStamp StampOf(const struct stat& st);
// The stamp of the file under `path` now (not Known when there is none).
TFileStamp CurrentStamp(const std::string& path);
