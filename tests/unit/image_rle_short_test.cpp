// Run-length codes that stop before the picture is whole, with no code to
// end the bitmap, mark a file that was cut short (a copy still running, a
// full disk): its picture converts, but the file is no picture to erase.
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "image/rledecoder.h"
#include "image/sourcefile.h"
#include "tests/support/testenv.h"

namespace {

using Bytes = std::vector<std::uint8_t>;

// A picture of `width` x 2 whose coded data are `codes`, in a file of their
// own in `dir`, and its decoder.
struct TCoded {
  TCoded(const testenv::TempDir& dir, bool rle4, const Bytes& codes, std::uint32_t width)
      : File(Written(dir, codes)), Rows(File, 0, codes.size(), rle4, width, 2), Width(width) {}
  static std::string Written(const testenv::TempDir& dir, const Bytes& codes) {
    testenv::WriteBytes(dir / "codes", codes);
    return dir / "codes";
  }
  // Stored rows [first, end), each byte the decoder leaves alone 0xEE.
  Bytes Band(std::uint32_t first, std::uint32_t end) {
    Bytes out(std::size_t(end - first) * Width, 0xEE);
    Rows.Decode(first, end, out.data(), Width);
    return out;
  }
  TSourceFile File;
  TRleRows Rows;
  std::uint32_t Width;
};

TEST(RunLengthShort, OnlyCodesThatRunOutAreShort) {
  // A picture of 4 x 2.
  const struct {
    const char* name;
    bool rle4;
    Bytes codes;
    bool cutShort;
  } cases[] = {
      {"ended by its code", false, {4, 1, 0, 0, 4, 2, 0, 1}, false},
      {"ended early on purpose", false, {4, 1, 0, 1}, false},
      {"a delta past the top", false, {4, 1, 0, 2, 0, 5}, false},
      {"top row filled, no end code", false, {4, 1, 0, 0, 4, 2}, false},
      {"top row ended by its line, no end code", false, {4, 1, 0, 0, 4, 2, 0, 0}, false},
      {"RLE4 ended by its code", true, {4, 0x12, 0, 0, 4, 0x34, 0, 1}, false},
      {"no codes at all", false, {}, true},
      {"cut after the first row", false, {4, 1, 0, 0}, true},
      {"cut inside the top row", false, {4, 1, 0, 0, 2, 2}, true},
      {"cut inside literal pixels", false, {4, 1, 0, 0, 0, 4, 7, 8}, true},
      {"cut inside a delta", false, {4, 1, 0, 2, 1}, true},
      {"end code cut in half", false, {4, 1, 0, 0, 4, 2, 0}, true},
      {"RLE4 cut after the first row", true, {4, 0x12, 0, 0}, true},
  };
  testenv::TempDir dir;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TCoded coded(dir, c.rle4, c.codes, 4);
    coded.Band(0, 2);
    EXPECT_EQ(coded.Rows.CutShort(), c.cutShort);
  }
}

// Runs are stored a word at a time, reaching past short runs: the pixels a
// run's word reaches but no later code writes (the line ends, a delta jumps
// over them, the bitmap ends, the codes stop) stay index 0, and the runs the
// row's right edge cuts stop there.
TEST(RunLengthShort, ShortRunsLeaveNoStrayPixels) {
  // A picture of 20 x 2: the stored rows, bottom first.
  const struct {
    const char* name;
    bool rle4;
    Bytes codes;
    std::vector<std::uint8_t> rows;
  } cases[] = {
      {"a run of 2, then the line ends", false, {2, 7, 0, 0, 3, 9, 0, 1}, {7, 7, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,
                                                                           0, 0, 0, 0, 0, 0, 9, 9, 9, 0, 0, 0, 0, 0,
                                                                           0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}},
      {"runs of 1 and 3 around a delta",
       false,
       {1, 5, 0, 2, 4, 0, 3, 6, 0, 2, 0, 1, 1, 8},
       {5, 0, 0, 0, 0, 6, 6, 6, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,
        0, 0, 0, 0, 0, 0, 0, 0, 8, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}},
      {"a run cut by the right edge, a literal after a short run",
       false,
       {18, 4, 30, 3, 0, 0, 2, 1, 0, 3, 9, 9, 9, 0},
       {4, 4, 4, 4, 4, 4, 4, 4, 4, 4, 4, 4, 4, 4, 4, 4, 4, 4, 3, 3,
        1, 1, 9, 9, 9, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}},
      {"codes that stop after a short run", false, {2, 7}, {7, 7, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,
                                                            0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,
                                                            0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}},
      {"RLE4 runs of 3 and 9, RLE4 literals, odd and even",
       true,
       {3, 0x12, 9, 0x34, 0, 0, 0, 5, 0x56, 0x78, 0x90, 0, 0, 4, 0xAB, 0xCD, 0, 1},
       {1, 2, 1, 3, 4, 3,   4,   3,   4,   3, 4, 3, 0, 0, 0, 0, 0, 0, 0, 0,
        5, 6, 7, 8, 9, 0xA, 0xB, 0xC, 0xD, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}},
  };
  testenv::TempDir dir;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TCoded coded(dir, c.rle4, c.codes, 20);
    EXPECT_EQ(coded.Band(0, 2), c.rows);
    // The top row alone, as a band of its own.
    EXPECT_EQ(coded.Band(1, 2), Bytes(c.rows.begin() + 20, c.rows.end()));
  }
}

}  // namespace
