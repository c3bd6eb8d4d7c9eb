// The plan of a batch's look-ahead: the entries after the turn that are made
// ahead, each with the one state it is in, under one lock that the batch's
// thread and the workers share. It decides which entry is worked on next;
// running one (lookaheadrun.h) and the batch's wait (lookahead.h) are the
// other units.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "image/atomicfile.h"
#include "image/bitmap.h"
#include "platform/strings.h"

// What an entry made ahead is at. Planned goes to Loading (a worker) or
// Batch (the batch at its turn); Loading to LoadFailed or Encoding; Encoding
// to Ended. Any state goes to Dropped when the batch will not take the
// entry, through Dropping while a worker still holds it.
enum class TEntryState {
  Planned,     // within reach; nobody has begun it
  Loading,     // a worker loads its bitmap
  LoadFailed,  // the load failed (or no image could be had): the batch loads it at its turn
  Encoding,    // loaded (Stamp and Folder published); the worker encodes it
  Ended,       // encoded: File holds the unnamed file, or null when the encoding failed
  Batch,       // the batch's own at its turn: nobody works on it
  Dropping,    // the batch will not take it; its worker stops at its next report
  Dropped,     // nobody holds it; its bitmap and file are gone
};

// One entry of the plan. Every field but Index and Path is under the plan's
// lock.
struct TPlannedEntry {
  TPlannedEntry(std::size_t index, const std::string& path) : Index(index), Path(path) {}
  const std::size_t Index;  // in the batch's list
  const std::string& Path;  // the list's own, which outlives the look-ahead

  TEntryState State = TEntryState::Planned;
  std::uint8_t Quality = 0;   // of its encoding, from Loading on
  int Percent = -1;           // the last progress its encoding reported
  bool PictureShort = false;  // of the picture in File
  // The loaded file's description (which file, its folder; no reader):
  // from Encoding on.
  TBitmap Loaded;
  // The loaded bitmap, reader and all: the worker's until it no longer
  // reads it, then the entry's, from Ended (or Dropped after Dropping) on.
  TBitmap Bitmap;
  std::unique_ptr<TUnnamedFile> File;

  // A worker holds it.
  bool WorkedOn() const {
    return State == TEntryState::Loading || State == TEntryState::Encoding || State == TEntryState::Dropping;
  }
};

class TLookAheadPlan {
 public:
  // For the entries of `files` that are bitmaps; `first` is the batch's own
  // from the start, and at most `depth` entries after the turn are begun.
  TLookAheadPlan(const TStrings& files, std::size_t first, std::size_t depth, std::uint8_t quality);

  // Held by whoever reads or changes an entry or the turn.
  std::mutex Lock;
  // Told of every change of an entry's state or progress, and of the turn.
  std::condition_variable Changed;

  // With the lock held: the first entry after the turn that nobody has
  // begun, within reach, given to the caller (Loading, at the quality now);
  // null when none is.
  std::shared_ptr<TPlannedEntry> Claim();
  // With the lock held: the turn moves to the entry `index`, to be encoded
  // at `quality` (and the entries begun from now on); the entries before it
  // are dropped, their files into `spent` (closed once the lock is let go).
  // The turn's entry, when one was planned for it.
  std::shared_ptr<TPlannedEntry> MoveTurn(std::size_t index, std::uint8_t quality,
                                          std::vector<std::unique_ptr<TUnnamedFile>>& spent);
  // With the lock held: the batch will not take `entry`. Its file is
  // returned, to be closed once the lock is let go.
  static std::unique_ptr<TUnnamedFile> Drop(TPlannedEntry& entry);
  // With the lock held: every entry is dropped and none is begun again.
  void Stop(std::vector<std::unique_ptr<TUnnamedFile>>& spent);
  bool Stopped() const { return FStopped; }
  // With the lock held: the quality the entries begun from now on get.
  void SetQuality(std::uint8_t quality) { FQuality = quality; }

 private:
  const TStrings& FFiles;
  const std::size_t FDepth;
  // The entries from the turn's on, in list order: made as they come within
  // reach, let go once the batch is past them, so a list of any length costs
  // only these.
  std::deque<std::shared_ptr<TPlannedEntry>> FEntries;
  std::size_t FTurn;      // the entry whose turn it is
  std::size_t FNext;      // the first entry after the last one planned
  std::uint8_t FQuality;  // for the entries begun now
  bool FStopped = false;
};
