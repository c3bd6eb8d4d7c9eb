// A bitmap file held open for reading from its loading to the end of its
// encoding: the encoder takes its rows from it as it needs them, so the
// bitmap never has to be held in memory whole. Before the source is erased
// it must be shown to hold exactly the bytes that were encoded. Where the
// kernel sees every write to the file (local file systems), a read lease
// taken before the first read and still unbroken shows it. For when there is
// no lease, or it was broken, it also keeps a checksum of every byte read,
// and where each was: then the file is read once more and compared.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "image/filestamp.h"
#include "image/imageerrors.h"
#include "image/posixfile.h"

struct XXH3_state_s;

// The source changed while it was read (written to, cut, grown, or another
// file renamed over its name): what was read may mix two versions of it.
class ESourceChanged : public EReadError {
  using EReadError::EReadError;
};

// Threads: one thread at a time reads (ReadAt: the loading thread, then the
// picture's reader: the encoding thread, the picture's read-ahead, or the
// strip whose turn it is, see bgrpicture.cpp and jpegstrips.h);
// the checks (CheckUnchanged, StillHolds, Proof) run once the reading has
// ended, on the thread that then holds the bitmap. Path, Size and Stamp never
// change after opening and may be read from any thread.
class TSourceFile {
 public:
  // Opens a regular file. EFOpenError with `path` when it cannot be opened,
  // is a folder or is not a regular file.
  explicit TSourceFile(const std::string& path);
  ~TSourceFile();
  TSourceFile(const TSourceFile&) = delete;
  TSourceFile& operator=(const TSourceFile&) = delete;

  const std::string& Path() const { return FPath; }
  // Its size and stamp when it was opened.
  std::uint64_t Size() const { return FStamp.Size; }
  const TFileStamp& Stamp() const { return FStamp; }

  // Reads up to `count` bytes at `offset`; returns how many there were (a
  // file that shrinks under us gives fewer). A failing read is EReadError.
  //
  // Every byte of the picture (headers, colour table, pixel rows, run-length
  // codes) must be read through here and nowhere else: the lease or the
  // checksum of what was read is what proves, before the source is erased,
  // that the JPEG file holds what the bitmap file holds.
  std::size_t ReadAt(std::uint64_t offset, std::uint8_t* into, std::size_t count);

  // Raises ESourceChanged naming the file when it is no longer what it was
  // when opened: the open file written to, cut or grown since, or another
  // file now under its name (a name that is gone is no change: the open
  // file is still the picture that was read).
  void CheckUnchanged() const;

  // True when the file under the name is still this one, unchanged, and
  // holds now every byte that was read from it: the same bytes at the same
  // places.
  bool StillHolds() const { return Proof() != TProof::Changed; }

  // How that is known: the lease held since the file was opened, or the
  // file read once more and its checksum compared; or it changed.
  enum class TProof { Leased, ReadAgain, Changed };
  TProof Proof() const;

 private:
  struct TRead {
    std::uint64_t Offset = 0;
    std::uint64_t Count = 0;
  };
  std::string FPath;
  TFileHandle FHandle;
  TFileStamp FStamp;
  // What was read, in order: the checksum of the bytes and where they were.
  // Consecutive reads of adjacent bytes are one entry.
  std::unique_ptr<XXH3_state_s, void (*)(XXH3_state_s*)> FChecksum;
  std::vector<TRead> FReads;
};
