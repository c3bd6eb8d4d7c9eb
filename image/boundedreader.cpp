// The checked reading cursor (see boundedreader.h).
#include "image/boundedreader.h"

#include "image/imageerrors.h"

// Need is the one bounds check: U16, U32 and Skip call it before FPosition moves, so a failed read
// leaves the cursor in place.
void TBoundedReader::Need(std::size_t count) const {
  // Compared with Left(), not as FPosition + count, which could wrap.
  if (count > Left()) throw EReadError(Messages::SReadError);
}

std::uint16_t TBoundedReader::U16() {
  Need(2);
  const std::uint8_t* p = FData + FPosition;
  FPosition += 2;
  return static_cast<std::uint16_t>(p[0] | (p[1] << 8));
}

std::uint32_t TBoundedReader::U32() {
  Need(4);
  const std::uint8_t* p = FData + FPosition;
  FPosition += 4;
  return std::uint32_t(p[0]) | (std::uint32_t(p[1]) << 8) | (std::uint32_t(p[2]) << 16) | (std::uint32_t(p[3]) << 24);
}

void TBoundedReader::Skip(std::size_t count) {
  Need(count);
  FPosition += count;
}
