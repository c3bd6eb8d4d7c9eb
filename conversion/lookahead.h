// A batch's look-ahead: while the batch works on one entry, the bitmaps of
// the entries after it are loaded and encoded by jobs of the executor, each into
// an unnamed file in its JPEG file's folder. The batch itself decides
// everything in its order (which entry, questions, errors, erase, what the
// window shows); at an entry's turn it takes what was made ahead only when
// the source is still the file that was loaded (same stamp) and, at the save,
// the quality is still the one it was encoded at. Anything else, an error
// met ahead included, is done again at the turn as if nothing had been made
// ahead, so the error is raised there. What the batch never takes (entries
// it skips, refuses, or never reaches) goes with the look-ahead, unnamed.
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

class TLookAhead {
 public:
  // For the bitmaps of `files` (the entries with the bitmap extension), with
  // up to one job fewer than the executor has threads at a time (the batch's
  // own thread is the last one); none for fewer than two bitmaps. The window
  // gives the quality to encode at and dispatches messages while the batch
  // waits for a worker.
  TLookAhead(TConversionWindow& window, const TStrings& files, TExecutor& executor);
  // Stops the jobs and drops everything not taken, unnamed.
  ~TLookAhead();
  TLookAhead(const TLookAhead&) = delete;
  TLookAhead& operator=(const TLookAhead&) = delete;

  // The turn of entry `entry` (an index into the files), to be encoded at
  // `quality`. When its bitmap was loaded ahead and is still its file's,
  // `bitmap` holds it and the result is its encoding, made or being made
  // ahead; null when the batch loads (and encodes) it itself. Waits for a
  // worker that is loading it, while the window goes on dispatching
  // messages.
  std::unique_ptr<TMadeAhead> Take(std::size_t entry, std::uint8_t quality, TBitmap& bitmap);

  // The jobs, the workers and their lock (lookahead.cpp), shared with the
  // encodings handed to the batch.
  struct TCore;
  struct TJob;

 private:
  std::shared_ptr<TCore> F;
  // The batch's own thread holds a core token while there are jobs: an
  // encoding of a job's leaves that core to the batch.
  std::unique_ptr<TCoreToken> FBatchBusy;
};

// The encoding of a turn's bitmap that a job made, or is making, at the
// quality the job began with. The batch either waits for it, and then names
// its file or drops it, or gives it up; one that goes without either is
// given up, without waiting. Used on the batch's thread only.
class TMadeAhead {
 public:
  ~TMadeAhead();
  TMadeAhead(const TMadeAhead&) = delete;
  TMadeAhead& operator=(const TMadeAhead&) = delete;

  std::uint8_t Quality() const { return FQuality; }
  // Waits for the encoding to end, passing on the percentages it reports;
  // meanwhile the batch's thread takes free jobs and the window dispatches
  // its messages. The compressed data in an unnamed file, or null when the
  // encoding failed or was given up.
  std::unique_ptr<TUnnamedFile> Wait(const std::function<void(std::uint8_t)>& onRunning);
  // After Wait gave a file: the picture it holds is not whole (see
  // TJPEGImage::PictureShort).
  bool PictureShort() const { return FPictureShort; }
  // Gives the encoding up and returns once it no longer reads the bitmap.
  void Abandon();

 private:
  friend class TLookAhead;
  TMadeAhead(std::shared_ptr<TLookAhead::TCore> core, std::shared_ptr<TLookAhead::TJob> job, std::uint8_t quality);

  std::shared_ptr<TLookAhead::TCore> FCore;
  std::shared_ptr<TLookAhead::TJob> FJob;
  std::uint8_t FQuality;
  bool FOpen = true;  // neither waited for nor given up
  bool FPictureShort = false;
};
