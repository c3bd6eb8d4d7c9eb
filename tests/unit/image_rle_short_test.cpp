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
    testenv::WriteBytes(dir / "codes", c.codes);
    TSourceFile file(dir / "codes");
    TRleRows rows(file, 0, c.codes.size(), c.rle4, 4, 2);
    std::vector<std::uint8_t> out(8, 0xEE);
    rows.Decode(0, 2, out.data(), 4);
    EXPECT_EQ(rows.CutShort(), c.cutShort);
  }
}

}  // namespace
