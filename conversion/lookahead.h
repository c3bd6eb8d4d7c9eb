// A batch's look-ahead: while the batch works on one entry, the bitmaps of
// the entries after it are loaded and encoded by workers, jobs of the
// executor, each into an unnamed file in its JPEG file's folder. The batch
// itself decides everything in its order (which entry, questions, errors,
// erase, what the window shows); at an entry's turn it takes what was made
// ahead only when the source is still the file that was loaded (same stamp)
// and, at the save, the quality is still the one it was encoded at.
// Anything else, an error met ahead included, is done again at the turn as
// if nothing had been made ahead, so the error is raised there. What the
// batch never takes (entries it skips, refuses, or never reaches) goes with
// the look-ahead, unnamed.
//
// Three units: the plan of entries and the state of each
// (lookaheadplan.h), running one entry and the workers (lookaheadrun.h),
// and here the batch's side: its turn, and its wait for an entry a worker
// makes, during which the window dispatches its messages and the batch's
// thread runs free entries itself.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>

#include "conversion/conversionwindow.h"
#include "image/bitmap.h"
#include "platform/strings.h"

class TCoreToken;
class TExecutor;
class TMadeAhead;
class TUnnamedFile;
struct TPlannedEntry;

class TLookAhead {
 public:
  // For the bitmaps of `files` (the entries with the bitmap extension), with
  // up to one worker fewer than the executor has threads at a time (the
  // batch's own thread is the last one); none for fewer than two bitmaps.
  // The window gives the quality to encode at and dispatches messages while
  // the batch waits for a worker.
  TLookAhead(TConversionWindow& window, const TStrings& files, TExecutor& executor);
  // Stops the workers and drops everything not taken, unnamed.
  ~TLookAhead();
  TLookAhead(const TLookAhead&) = delete;
  TLookAhead& operator=(const TLookAhead&) = delete;

  // The turn of entry `entry` (an index into the files), to be encoded at
  // `quality`: its encoding made, or being made, ahead, when its bitmap was
  // loaded ahead and is still its file's; null when the batch loads (and
  // encodes) it itself. Waits for a worker that is loading it, while the
  // window goes on dispatching messages.
  std::unique_ptr<TMadeAhead> Take(std::size_t entry, std::uint8_t quality);

  // The plan, the workers and the window, shared with the entries handed to
  // the batch.
  struct TState;

 private:
  std::shared_ptr<TState> F;
  // The batch's own thread holds a core token while there are workers: an
  // encoding of a worker's leaves that core to the batch.
  std::unique_ptr<TCoreToken> FBatchBusy;
};

// What the batch gets of a made-ahead entry when it waits for it: the
// loaded bitmap, whose reader no worker holds any more, and the encoding.
struct TMadeAheadResult {
  TBitmap Bitmap;                      // empty when the look-ahead stopped first: the batch loads it
  std::unique_ptr<TUnnamedFile> File;  // null when the encoding failed or was given up
  bool PictureShort = false;           // of the picture in File (see TJPEGImage::PictureShort)
};

// The entry of the batch's turn that a worker made, or is making, at the
// quality it began with. The batch either waits for it, and then names its
// file or drops it, or gives it up; one that goes without either is given
// up without waiting. Used on the batch's thread only, and never outlives
// its look-ahead.
class TMadeAhead {
 public:
  ~TMadeAhead();
  TMadeAhead(const TMadeAhead&) = delete;
  TMadeAhead& operator=(const TMadeAhead&) = delete;

  std::uint8_t Quality() const { return FQuality; }
  // The loaded file's description (its stamp and folder; no reader).
  const TBitmap& Loaded() const { return FLoaded; }
  // Waits for the encoding to end, passing on the percentages it reports;
  // meanwhile the batch's thread runs free entries and the window
  // dispatches its messages. Hands the bitmap and the encoding over.
  TMadeAheadResult Wait(const std::function<void(std::uint8_t)>& onRunning);
  // Gives the encoding up and hands the bitmap over once no worker reads
  // it (empty when the look-ahead stopped first).
  TBitmap Abandon();

 private:
  friend class TLookAhead;
  TMadeAhead(std::shared_ptr<TLookAhead::TState> state, std::shared_ptr<TPlannedEntry> entry, std::uint8_t quality,
             TBitmap loaded);

  std::shared_ptr<TLookAhead::TState> FState;
  std::shared_ptr<TPlannedEntry> FEntry;
  std::uint8_t FQuality;
  TBitmap FLoaded;
  bool FOpen = true;  // neither waited for nor given up
};
