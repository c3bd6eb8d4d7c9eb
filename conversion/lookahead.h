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
#include <memory>

#include "conversion/conversionwindow.h"
#include "image/bitmap.h"
#include "image/jpegimage.h"
#include "platform/strings.h"

class TCoreToken;
class TExecutor;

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

  // The turn of entry `entry` (an index into the files), whose quality is
  // the image's now. True when its bitmap was loaded ahead and is still its
  // file's: `bitmap` then holds it, and `jpeg` has it assigned with its
  // encoding ahead. False when the batch loads (and encodes) it itself.
  // Waits for a worker that is loading it, while the window goes on
  // dispatching messages.
  bool Take(std::size_t entry, TBitmap& bitmap, TJPEGImage& jpeg);

  // The jobs, the workers and their lock (lookahead.cpp), shared with the
  // encodings handed to the image.
  struct TCore;

 private:
  std::shared_ptr<TCore> F;
  // The batch's own thread holds a core token while there are jobs: an
  // encoding of a job's leaves that core to the batch.
  std::unique_ptr<TCoreToken> FBatchBusy;
};
