// A bitmap file held open for reading from its loading to the end of its
// encoding: the encoder takes its rows from it as it needs them, so the
// bitmap never has to be held in memory whole.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "image/filestamp.h"
#include "image/posixfile.h"

class TSourceFile {
 public:
  // Opens a regular file. EFOpenError with `path` when it cannot be opened,
  // is a folder or is not a regular file.
  explicit TSourceFile(const std::string& path);
  TSourceFile(const TSourceFile&) = delete;
  TSourceFile& operator=(const TSourceFile&) = delete;

  const std::string& Path() const { return FPath; }
  // Its size and stamp when it was opened.
  std::uint64_t Size() const { return FStamp.Size; }
  const TFileStamp& Stamp() const { return FStamp; }

  // Reads up to `count` bytes at `offset`; returns how many there were (a
  // file that shrinks under us gives fewer). A failing read is EReadError.
  std::size_t ReadAt(std::uint64_t offset, std::uint8_t* into, std::size_t count) const;

  // Raises EReadError naming the file when it is no longer what it was
  // when opened (written to, cut or grown since): what was read from it may
  // then mix two versions of the file.
  void CheckUnchanged() const;

 private:
  std::string FPath;
  TFileHandle FHandle;
  TFileStamp FStamp;
};

// "ﾌｧｲﾙ %s は読み込みの後に変更されました"
std::string SourceChangedError(const std::string& path);
