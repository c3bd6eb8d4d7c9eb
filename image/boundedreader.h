// A reading cursor over bytes already in memory. Every read is checked
// against what is left; running out is the stream's read error, never an
// out-of-bounds access.
#pragma once

#include <cstddef>
#include <cstdint>

class TBoundedReader {
 public:
  TBoundedReader(const std::uint8_t* data, std::size_t size) : FData(data), FSize(size) {}

  // Little-endian reads; each raises EReadError when the bytes are not there.
  std::uint16_t U16();
  std::uint32_t U32();
  std::int32_t I32() { return static_cast<std::int32_t>(U32()); }
  void Skip(std::size_t count);
  // Makes sure `count` more bytes are there without moving.
  void Need(std::size_t count) const;

  std::size_t Position() const { return FPosition; }
  std::size_t Left() const { return FSize - FPosition; }
  const std::uint8_t* Here() const { return FData + FPosition; }

 private:
  const std::uint8_t* FData;
  std::size_t FSize;
  std::size_t FPosition = 0;
};
