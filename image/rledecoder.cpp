// Run-length decoding of bitmap pixel data, a band of rows at a time (see
// rledecoder.h).
//
// The stream is pairs of bytes. A first byte n > 0 is a run of n pixels: the
// second byte is the index (RLE8) or two indexes that alternate, high nibble
// first (RLE4). A first byte 0 is an escape: 0 ends the line, 1 ends the
// bitmap, 2 moves right and up by the next two bytes, and n >= 3 is n literal
// pixels, padded to a 16-bit boundary.
//
// Rows are stored bottom-up and the encoder wants the top line first, so one
// pass over the codes notes where each row's codes begin (the offset and the
// column: a delta can move into a later row at any column, and rows it jumps
// over are never reached). The decoder's whole state is the offset, the
// column and the row, so a band of rows is then decoded from its first
// reached row's entry, reading only that band's codes.
#include "image/rledecoder.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstring>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "image/sourcefile.h"

namespace {

// The coded bytes held at once; a file that has no more is held whole after
// the first pass and never read again.
constexpr std::size_t kWindowBytes = std::size_t(256) << 10;
// The longest code: an escape, 255 literal pixels and a pad byte.
constexpr std::size_t kLongestCode = 2 + 255 + 1;

}  // namespace

TRleRows::TRleRows(TSourceFile& file, std::uint64_t offset, std::uint64_t size, bool rle4, std::uint32_t width,
                   std::uint32_t height)
    : FFile(file), FOffset(offset), FSize(size), FRle4(rle4), FWidth(width), FHeight(height) {}

void TRleRows::Load(std::uint64_t pos, std::uint64_t limit) {
  if (!FWindow.Data()) FWindow = TPixelBuffer(kWindowBytes, TPixelBuffer::pfUninitialised);
  // What the window holds from `pos` on stays; only the rest is read.
  std::size_t kept = 0;
  if (pos >= FWindowPos && pos < FWindowPos + FWindowBytes) {
    kept = static_cast<std::size_t>(FWindowPos + FWindowBytes - pos);
    std::memmove(FWindow.Data(), FWindow.Data() + (pos - FWindowPos), kept);
  }
  FWindowPos = pos;
  FWindowBytes = kept;
  const std::uint64_t from = pos + kept;
  const std::uint64_t end = std::min(limit, FSize);
  if (from >= end) return;
  const auto wanted = static_cast<std::size_t>(std::min<std::uint64_t>(end - from, kWindowBytes - kept));
  const std::size_t got = FFile.ReadAt(FOffset + from, FWindow.Data() + kept, wanted);
  FWindowBytes += got;
  if (got < wanted) FSize = from + got;  // the file has become shorter
}

namespace {

// A byte of two 4-bit indexes as the two 8-bit ones, in memory order.
constexpr std::array<std::uint16_t, 256> MakeNibblePairs() {
  std::array<std::uint16_t, 256> pairs{};
  for (unsigned v = 0; v < 256; ++v) pairs[v] = static_cast<std::uint16_t>((v >> 4) | ((v & 0x0F) << 8));
  return pairs;
}
constexpr std::array<std::uint16_t, 256> kNibblePairs = MakeNibblePairs();

#if defined(__SSE2__)
// Eight codes as 16 bytes: their first bytes (the run lengths, or 0 for an
// escape) are the low bytes of the 16-bit lanes, their second ones (the
// indexes) the high bytes.
inline __m128i Lengths(__m128i codes) { return _mm_and_si128(codes, _mm_set1_epi16(0x00FF)); }
#endif

// The bytes of a literal's `pixels` indexes, without the pad byte.
inline std::size_t LiteralData(bool rle4, std::uint32_t pixels) { return rle4 ? (pixels + 1) / 2 : pixels; }

// The size of the literal code at `p` (an escape with a count of 3 or
// more), its pad byte included.
template <bool kRle4>
std::size_t LiteralBytes(const std::uint8_t* p) {
  const std::size_t bytes = LiteralData(kRle4, p[1]);
  return 2 + bytes + (bytes & 1);
}

// A literal's indexes from `literal` into row[x, end), exactly.
inline void CopyLiteral(bool rle4, const std::uint8_t* literal, std::uint8_t* row, std::uint64_t x, std::uint64_t end) {
  if (!rle4) {
    std::memcpy(row + x, literal, end - x);
    return;
  }
  // Two indexes a byte, as long as both fit; the last one alone.
  const std::uint64_t pairs = (end - x) / 2;
  for (std::uint64_t i = 0; i < pairs; ++i) std::memcpy(row + x + 2 * i, &kNibblePairs[literal[i]], 2);
  if ((end - x) & 1) row[end - 1] = literal[pairs] >> 4;
}

// Decodes the runs and whole literal codes from `p` on, up to the first
// other code (end of line, end of bitmap, delta), a literal that the bytes
// up to `stop` (an even number on) do not hold whole, or `stop`, into `row`
// from column `x`, which it moves on; returns where it stopped. A short run
// or literal is one 8- or 16-byte store, which may reach past it (up to
// `dirty`, which the caller clears) but never past the width.
template <bool kRle4>
const std::uint8_t* DecodeCodes(const std::uint8_t* p, const std::uint8_t* stop, std::uint64_t& column,
                                std::uint64_t width, std::uint8_t* row, std::uint64_t& dirtyEnd) {
  std::uint64_t x = column, dirty = dirtyEnd;
  for (;;) {
#if defined(__SSE2__)
    if constexpr (!kRle4) {
      // Some writers code every pixel that does not repeat as a run of one:
      // eight codes' indexes at a time, as many of them as are runs of one.
      while (stop - p >= 16 && x + 8 <= width) {
        const __m128i codes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
        const __m128i indexes = _mm_srli_epi16(codes, 8);
        _mm_storel_epi64(reinterpret_cast<__m128i*>(row + x), _mm_packus_epi16(indexes, indexes));
        dirty = std::max(dirty, x + 8);
        const auto ones = static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi16(Lengths(codes), _mm_set1_epi16(1))));
        const auto singles = static_cast<unsigned>(std::countr_one(ones)) / 2;
        x += singles;
        p += 2 * singles;
        if (singles < 8) break;
      }
    }
#endif
    if (stop - p < 2) break;
    const std::uint32_t count = p[0];
    if (count == 0) {
      const std::uint32_t pixels = p[1];
      if (pixels < 3) break;
      const std::size_t size = LiteralBytes<kRle4>(p);
      if (static_cast<std::size_t>(stop - p) < size) break;
      if (x < width) {
        const std::uint8_t* literal = p + 2;
        const std::uint64_t end = std::min<std::uint64_t>(x + pixels, width);
        std::uint64_t at = x;
#if defined(__SSE2__)
        if constexpr (kRle4) {
          // Sixteen indexes from eight bytes a store: most literals are one.
          while (at < end && at + 16 <= width && stop - literal >= 8) {
            const __m128i bytes = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(literal));
            const __m128i low = _mm_and_si128(bytes, _mm_set1_epi8(0x0F));
            const __m128i high = _mm_and_si128(_mm_srli_epi16(bytes, 4), _mm_set1_epi8(0x0F));
            _mm_storeu_si128(reinterpret_cast<__m128i*>(row + at), _mm_unpacklo_epi8(high, low));
            dirty = std::max(dirty, at + 16);
            at += 16;
            literal += 8;
          }
        }
#endif
        if (at < end) CopyLiteral(kRle4, literal, row, at, end);
      }
      x = std::min<std::uint64_t>(x + pixels, width);
      p += size;
      continue;
    }
    p += 2;
    if (x >= width) continue;
    // The run's pattern, 8 bytes of it from x on.
    const std::uint64_t word = kRle4 ? 0x0001000100010001ull * kNibblePairs[p[-1]] : 0x0101010101010101ull * p[-1];
    const std::uint64_t end = std::min<std::uint64_t>(x + count, width);
    if (x + 8 <= width) {
      std::memcpy(row + x, &word, 8);
      dirty = std::max(dirty, x + 8);
      for (std::uint64_t at = x + 8; at < end; at += 8) {
        if (at + 8 <= width) {
          std::memcpy(row + at, &word, 8);
          dirty = std::max(dirty, at + 8);
        } else {
          std::memcpy(row + at, &word, end - at);
        }
      }
    } else {
      std::memcpy(row + x, &word, end - x);
    }
    x = end;
  }
  column = x;
  dirtyEnd = dirty;
  return p;
}

// As DecodeCodes, only moving the column.
template <bool kRle4>
const std::uint8_t* SkipCodes(const std::uint8_t* p, const std::uint8_t* stop, std::uint64_t& column,
                              std::uint64_t width) {
  std::uint64_t x = column;
  for (;;) {
#if defined(__SSE2__)
    // Eight codes at a time while none of them is an escape.
    while (stop - p >= 16) {
      const __m128i lengths = Lengths(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p)));
      if (_mm_movemask_epi8(_mm_cmpeq_epi16(lengths, _mm_setzero_si128())) != 0) break;
      const __m128i sums = _mm_sad_epu8(lengths, _mm_setzero_si128());
      x += static_cast<std::uint32_t>(_mm_cvtsi128_si32(sums)) +
           static_cast<std::uint32_t>(_mm_cvtsi128_si32(_mm_srli_si128(sums, 8)));
      p += 16;
    }
#endif
    if (stop - p < 2) break;
    if (p[0] > 0) {
      x += p[0];
      p += 2;
      continue;
    }
    if (p[1] < 3) break;
    const std::size_t size = LiteralBytes<kRle4>(p);
    if (static_cast<std::size_t>(stop - p) < size) break;
    x += p[1];
    p += size;
  }
  column = std::min(x, width);
  return p;
}

}  // namespace

template <bool kDecode>
TRleRows::TState TRleRows::Walk(TState s, std::uint64_t limit, std::uint64_t yEnd, std::uint8_t* out,
                                std::uint32_t first, std::size_t stride) {
  const std::uint64_t width = FWidth;
  std::uint8_t* row = nullptr;
  // Short runs are stored as a whole 8-byte word, which may reach past the
  // run: the row holds stale indexes up to `dirty`, which the next codes of
  // the row overwrite, or which are cleared when the column jumps or the row
  // is left (the pixels no code reaches are 0).
  std::uint64_t dirty = 0;
  auto clearDirty = [&] {
    if constexpr (kDecode) {
      if (dirty > s.X && s.Y < yEnd) std::memset(row + s.X, 0, dirty - s.X);
    }
    dirty = 0;
  };
  // Enters row s.Y, whose codes begin at s.Pos.
  auto enterRow = [&] {
    if (s.Y >= yEnd) return;
    if constexpr (kDecode) {
      row = out + (s.Y - first) * stride;
    } else {
      FStarts[s.Y] = TRowStart{s.Pos, static_cast<std::uint32_t>(std::min(s.X, width)), true};
    }
  };
  if constexpr (kDecode) row = out + (s.Y - first) * stride;

  const std::uint8_t* p = nullptr;
  std::size_t left = 0;  // bytes at p
  if (s.Pos >= FWindowPos && s.Pos < FWindowPos + FWindowBytes) {
    p = FWindow.Data() + (s.Pos - FWindowPos);
    left = static_cast<std::size_t>(FWindowPos + FWindowBytes - s.Pos);
  }
  auto advance = [&](std::size_t n) {
    p += n;
    left -= n;
    s.Pos += n;
  };
  while (s.Y < yEnd) {
    if (left < kLongestCode && s.Pos + left < std::min(limit, FSize)) {
      Load(s.Pos, limit);
      p = FWindow.Data();
      left = FWindowBytes;
    }
    if (left < 2) {
      if (left == 1) s.CodeCut = true;
      break;
    }
    if (p[0] > 0 || p[1] > 2) {
      // Runs and literals, as many as follow one another in the window: the
      // most common codes by far, and some writers' only ones. A literal the
      // window does not hold whole is left to the code below.
      const std::uint8_t* const stop = p + (left & ~std::size_t(1));
      const std::uint8_t* next = nullptr;
      if constexpr (kDecode) {
        next = FRle4 ? DecodeCodes<true>(p, stop, s.X, width, row, dirty)
                     : DecodeCodes<false>(p, stop, s.X, width, row, dirty);
      } else {
        next = FRle4 ? SkipCodes<true>(p, stop, s.X, width) : SkipCodes<false>(p, stop, s.X, width);
      }
      const auto used = static_cast<std::size_t>(next - p);
      if (used > 0) {
        advance(used);
        continue;
      }
    }
    const std::uint8_t second = p[1];
    switch (second) {
      case 0:  // end of line
        clearDirty();
        advance(2);
        s.X = 0;
        ++s.Y;
        enterRow();
        break;
      case 1:  // end of bitmap
        clearDirty();
        s.EndOfBitmap = true;
        return s;
      case 2: {  // delta
        clearDirty();
        if (left < 4) {
          s.CodeCut = true;
          return s;
        }
        const std::uint8_t dx = p[2], dy = p[3];
        advance(4);
        s.X = std::min<std::uint64_t>(s.X + dx, width);
        if (dy > 0) {
          s.Y += dy;
          enterRow();
        }
        break;
      }
      default: {  // literal pixels, as many as the data still hold
        const std::size_t bytes = LiteralData(FRle4, second);
        const std::size_t there = std::min(bytes, left - 2);
        if (there < bytes) s.CodeCut = true;
        if (kDecode && s.X < width) {
          const std::uint64_t pixels = std::min<std::uint64_t>(second, FRle4 ? there * 2 : there);
          CopyLiteral(FRle4, p + 2, row, s.X, std::min<std::uint64_t>(s.X + pixels, width));
        }
        s.X = std::min<std::uint64_t>(s.X + second, width);
        advance(2 + std::min(bytes + (bytes & 1), left - 2));
        break;
      }
    }
  }
  clearDirty();
  return s;
}

void TRleRows::Index() {
  FStarts.assign(FHeight, TRowStart{});
  FStarts[0].Reached = true;
  const TState stop = Walk<false>(TState{}, FSize, FHeight, nullptr, 0, 0);
  // The code the pass stopped at, whatever it is, lies within this.
  FCodesEnd = std::min(FSize, stop.Pos + kLongestCode);
  // Whole: ended by its code, every row reached, or the top row filled.
  const bool whole =
      stop.EndOfBitmap || stop.Y >= FHeight || (stop.Y + 1 == FHeight && stop.X >= FWidth && !stop.CodeCut);
  FCutShort = !whole;
  std::uint64_t next = FCodesEnd;
  for (std::uint32_t y = FHeight; y-- > 0;) {
    if (FStarts[y].Reached) next = FStarts[y].Pos;
    else FStarts[y].Pos = next;
  }
  FIndexed = true;
}

void TRleRows::Decode(std::uint32_t first, std::uint32_t end, std::uint8_t* out, std::size_t stride) {
  if (!FIndexed) Index();
  for (std::uint32_t y = first; y < end; ++y) std::memset(out + std::size_t(y - first) * stride, 0, FWidth);
  std::uint32_t start = first;
  while (start < end && !FStarts[start].Reached) ++start;
  if (start == end) return;
  // The band's codes end where the next row's begin.
  const std::uint64_t limit = end < FHeight ? FStarts[end].Pos : FCodesEnd;
  Walk<true>(TState{FStarts[start].Pos, FStarts[start].X, start}, limit, end, out, first, stride);
}
