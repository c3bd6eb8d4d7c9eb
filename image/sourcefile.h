// A bitmap file held open for reading from its loading to the end of its
// encoding: the encoder takes its rows from it as it needs them, so the
// bitmap never has to be held in memory whole. Before the source is erased
// it must be shown to hold exactly the bytes that were encoded. Where the
// kernel sees every write to the file (local file systems, also through a
// FUSE driver of a disk or an image), a read lease
// taken before the first read and still unbroken shows it. For when there is
// no lease, or it was broken, it also keeps a checksum of every byte read,
// and where each was: then the file is read once more and compared (also
// after the encoding, where a rewrite may keep the stamp). Just before the
// erase a fresh lease is taken on the file under the name: refused, someone
// holds it open for writing, and it stays.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "image/filestamp.h"
#include "image/folderhandle.h"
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
  // The same, the file named `path` opened through its folder, held already.
  TSourceFile(std::shared_ptr<const TFolderHandle> folder, const std::string& path);
  ~TSourceFile();
  TSourceFile(const TSourceFile&) = delete;
  TSourceFile& operator=(const TSourceFile&) = delete;

  const std::string& Path() const { return FPath; }
  // The folder it was opened through, for the entry's other steps.
  const std::shared_ptr<const TFolderHandle>& Folder() const { return FFolder; }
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
  // file is still the picture that was read). Without the lease held since
  // it was opened, the bytes read are read once more and compared.
  void CheckUnchanged() const;

  // True when the file under the name is still this one, unchanged, and
  // holds now every byte that was read from it: the same bytes at the same
  // places.
  bool StillHolds() { return Proof() != TProof::Changed; }

  // How that is known: the lease held since the file was opened, or the
  // file read once more and its checksum compared; or it changed (a file
  // someone holds open for writing counts as changed: it is being written).
  // Unless it changed, the file under the name stays held, with a fresh
  // lease where the file system lends one, for StillErasable.
  enum class TProof { Leased, ReadAgain, Changed };
  TProof Proof();
  // Asked just before the erase, after Proof: the name still leads to the
  // file held by Proof, and its fresh lease (where there was one) is still
  // unbroken, so nobody has opened it for writing since. The lease is a
  // witness, not a lock (a break is let go at once, so nobody waits): a
  // writer that opens the file between this look and the erase, the moment
  // of one system call, still writes into an erased file.
  bool StillErasable() const;

  // The library installs no signal handler: the program's signal owner
  // (signals/signalowner.h) tells it the signal lease breaks are to come
  // with, 0 for none (then no file gets a lease), and calls LetLeaseGo
  // from that signal's handler with the descriptor the break is for. Set
  // before sources are opened on other threads; safe in a signal handler.
  static void UseLeaseSignal(int signal);
  static void LetLeaseGo(int fd) noexcept;

 private:
  struct TRead {
    std::uint64_t Offset = 0;
    std::uint64_t Count = 0;
  };
  bool HoldsWhatWasRead(int fd) const;

  std::string FPath;
  std::string FLeaf;  // its name in the folder
  std::shared_ptr<const TFolderHandle> FFolder;
  TFileHandle FHandle;
  TFileStamp FStamp;
  // What was read, in order: the checksum of the bytes and where they were.
  // Consecutive reads of adjacent bytes are one entry.
  std::unique_ptr<XXH3_state_s, void (*)(XXH3_state_s*)> FChecksum;
  std::vector<TRead> FReads;
  std::uint64_t FBytesRead = 0;
  // FBytesRead when CheckUnchanged last compared them all, the lease held.
  mutable std::uint64_t FComparedUpTo = ~std::uint64_t(0);
  // The file under the name as Proof found it, and whether it holds a lease.
  TFileHandle FErasing;
  bool FErasingLeased = false;
};
