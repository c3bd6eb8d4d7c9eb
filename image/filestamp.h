// What a file was when it was read: which file (device and inode), its size,
// its modification time and its change time. The change time is the one no
// program can set (utime puts back the modification time, and moves the
// change time), so a file rewritten in place with its old size and date
// still shows as changed. The batch compares stamps before it encodes and
// before it erases a source.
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
  std::int64_t ChangedSeconds = 0;
  std::int64_t ChangedNanoseconds = 0;
  // When the file was last read, as the stamp found it. Not part of what
  // makes two stamps the same file: reading a file moves it.
  std::int64_t AccessedSeconds = 0;
  std::int64_t AccessedNanoseconds = 0;

  bool operator==(const TFileStamp& other) const {
    return Known == other.Known && Device == other.Device && Inode == other.Inode && Size == other.Size &&
           ModifiedSeconds == other.ModifiedSeconds && ModifiedNanoseconds == other.ModifiedNanoseconds &&
           ChangedSeconds == other.ChangedSeconds && ChangedNanoseconds == other.ChangedNanoseconds;
  }
};

TFileStamp StampOf(const struct stat& st);
// The stamp of the file under `path` now (not Known when there is none).
TFileStamp CurrentStamp(const std::string& path);
