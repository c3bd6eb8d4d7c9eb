// The encoder's view of a loaded bitmap: its picture at 24 bits per pixel
// (blue, green, red), line by line, top line first, whatever the file's
// layout and row order.
#pragma once

#include <cstdint>
#include <memory>

#include "image/rowreaders.h"

class TDibPixels;

// How the encoder takes a picture's lines: 24-bit (blue, green, red), or as
// the layout stores them (its own pixels, or decoded colour indexes for
// run-length data), which the encoder then makes into its samples itself as
// StoredFormat() says, with no 24-bit line between.
enum TLineForm { lfBgr, lfStored };

class TBgrPicture {
 public:
  virtual ~TBgrPicture() = default;
  // The picture line y (0 = top line) in `form`: width * 3 bytes, or the
  // stored row's, valid until the next call. Lines asked for in order, top
  // to bottom, cost one read of the file per block of lines; any order
  // works. Raises EReadError when the file cannot be read, EOutOfResources
  // when the memory for a block of lines cannot be had.
  virtual const std::uint8_t* Line(std::uint32_t y, TLineForm form) = 0;
  const std::uint8_t* Line(std::uint32_t y) { return Line(y, lfBgr); }
  // The layout of the stored lines and the colours of their pixels; null
  // when the picture gives 24-bit lines only (its stored lines are those),
  // and lfStored then means lfBgr.
  virtual const TRowFormat* StoredFormat() const { return nullptr; }
  // The room FetchLines and FinishLines need for `count` lines in `form`.
  virtual std::uint64_t LinesRoom(std::uint32_t count, TLineForm form) const = 0;
  // Lines [first, first + count) in two steps, for threads that share the
  // work. FetchLines reads what the file holds for them into `into`
  // (LinesRoom(count, form) bytes); calls come in line order, one at a time, as
  // for Line, and raise Line's errors. FinishLines, on any thread once that
  // call has returned, makes them lines in `into`, top to bottom: rows[i]
  // is where line first + i is, in `form`. The same lines Line
  // gives, with no copy between the file's bytes and `into` that the layout
  // does not need. Both calls of a set of lines name the same form.
  virtual void FetchLines(std::uint32_t first, std::uint32_t count, std::uint8_t* into, TLineForm form) = 0;
  virtual void FinishLines(std::uint32_t first, std::uint32_t count, std::uint8_t* into, const std::uint8_t** rows,
                           TLineForm form) const = 0;
  // Once every line was read: the file held fewer pixel bytes, or run-length
  // codes, than the picture needs (what it lacked read as zero). Run-length
  // codes tell only as they are decoded, so the picture says it, not the
  // loaded bitmap. A picture with no file behind it is whole.
  virtual bool PictureShort() const { return false; }
};

// The picture of a loaded bitmap (null for none). Nothing is allocated or
// read until the first line is asked for, so a picture that the encoder
// refuses for its size costs nothing.
std::unique_ptr<TBgrPicture> MakeBgrPicture(const std::shared_ptr<TDibPixels>& pixels);
