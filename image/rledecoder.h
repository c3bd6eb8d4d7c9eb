// Run-length bitmaps (RLE8 and RLE4), decoded a band of rows at a time as
// the encoder asks for them, straight from the open file. Rows come out as
// plain 8-bit colour indexes, so run-length bitmaps then take the indexed
// path. Memory is a look-up of one entry per row and a window of the coded
// bytes, whatever the picture's area or the file's size.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "image/pixelbuffer.h"

class TSourceFile;

class TRleRows {
 public:
  // The coded data are up to `size` bytes from `offset` in `file` (which
  // must outlive this object). Nothing is read or set up yet.
  TRleRows(TSourceFile& file, std::uint64_t offset, std::uint64_t size, bool rle4, std::uint32_t width,
           std::uint32_t height);

  // Decodes stored rows [first, end) (row 0 is the bottom line) into `out`,
  // `stride` bytes apart, `width` indexes each. Pixels that the codes skip
  // (delta and end-of-line codes) or never reach are index 0; pixels beyond
  // the right edge and rows beyond the last are dropped; codes that end
  // early or are cut off simply stop. The first call reads all the codes
  // once to find where each row's codes begin, so it must come only once the
  // picture's size is accepted (the look-up has an entry per row). Rows may
  // be asked for in any order; asked for from the top down, as the encoder
  // does, every coded byte is read once more. Raises EReadError when the file
  // cannot be read; never fails on the codes.
  void Decode(std::uint32_t first, std::uint32_t end, std::uint8_t* out, std::size_t stride);

  // After the first Decode: the codes stop before the picture is whole, with
  // no end-of-bitmap code (a file cut short, say). A stream may end the
  // bitmap early on purpose; only one that runs out of bytes, or whose last
  // code is cut, is short.
  bool CutShort() const { return FCutShort; }

 private:
  // Where the decoder is: the next code (from the start of the data), the
  // column and the stored row.
  struct TState {
    std::uint64_t Pos = 0;
    std::uint64_t X = 0;
    std::uint64_t Y = 0;
    bool EndOfBitmap = false;  // the codes said so
    bool CodeCut = false;      // the last code lacks bytes
  };
  // Where a row's codes begin. A row the codes never reach holds the
  // beginning of the next row they do reach (or the end of the codes), so
  // that the entry of the row past a band always says where the band's
  // codes end.
  struct TRowStart {
    std::uint64_t Pos = 0;
    std::uint32_t X = 0;  // at most the width: further right is all the same
    bool Reached = false;
  };

  void Index();
  // Runs the codes from `state` until the row reaches `yEnd` or the codes
  // stop, reading no further than `limit`. Decoding, it writes rows
  // [first, yEnd) into `out`; otherwise it notes where each row begins.
  template <bool kDecode>
  TState Walk(TState state, std::uint64_t limit, std::uint64_t yEnd, std::uint8_t* out, std::uint32_t first,
              std::size_t stride);
  // Makes the window hold the coded bytes from `pos` on, as many as it
  // takes, up to `limit` and the end of the data.
  void Load(std::uint64_t pos, std::uint64_t limit);

  TSourceFile& FFile;
  std::uint64_t FOffset;
  std::uint64_t FSize;  // lowered when the file turns out shorter
  bool FRle4;
  std::uint32_t FWidth;
  std::uint32_t FHeight;

  bool FIndexed = false;
  bool FCutShort = false;
  std::vector<TRowStart> FStarts;
  std::uint64_t FCodesEnd = 0;  // no code past this is ever looked at

  TPixelBuffer FWindow;
  std::uint64_t FWindowPos = 0;  // the coded bytes [FWindowPos, + FWindowBytes) are in it
  std::size_t FWindowBytes = 0;
};
