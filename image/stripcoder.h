// The Huffman coding of one picture's strips, each on the thread that made
// its blocks, and the join of the coded strips into the scan a single
// compressor writes, byte for byte.
//
// A strip's first MCU is coded at the join, where the DC values the strip
// before it ended with are known; the rest of the strip is coded on its own,
// starting from its first MCU's DC values, into a bit string of its own with
// no byte stuffing. The join appends the strips' bit strings at whatever bit
// offset the scan has reached, stuffs a zero byte after every 0xFF byte and
// pads the end with 1-bits, as libjpeg's Huffman encoder does. Only a
// baseline scan of every component with no restart markers is coded so
// (the encoding compressor checks that, and leaves every other scan to the
// library).
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <vector>

#include <jpeglib.h>

// One Huffman table as the encoder uses it: a symbol's code and its length
// in bits (0 for a symbol the table does not hold).
struct THuffmanCodes {
  std::array<std::uint16_t, 256> Code{};
  std::array<std::uint8_t, 256> Size{};
  // Made as libjpeg makes its encoding tables from the table's counts and
  // symbols; false for a table that does not describe a code.
  bool Make(const JHUFF_TBL& table);
  bool operator==(const THuffmanCodes&) const = default;
};

// A strip's coded MCUs after its first, and the DC values it ends with.
struct TStripBits {
  std::vector<std::uint8_t> Bytes;  // the bits from StartBit on (bit 0: the first byte's top bit)
  std::uint64_t StartBit = 0;
  std::uint64_t BitCount = 0;
  std::array<int, 4> EndDc{};  // of each component of the scan
};

class TStripCoder {
 public:
  static constexpr int kMaxComponents = 4;
  static constexpr int kMaxBlocks = 10;  // in an MCU

  // The scan's shape: the component (of the scan) of each block in the MCU,
  // and each component's DC and AC tables.
  TStripCoder(int blocksInMcu, const std::array<int, kMaxBlocks>& componentOf, int components,
              const std::array<THuffmanCodes, kMaxComponents>& dc, const std::array<THuffmanCodes, kMaxComponents>& ac);

  // Whether the tables hold every symbol that 8-bit baseline coefficients
  // can need, so that no block can need one they lack.
  bool TablesWhole() const;

  // Codes MCUs [1, mcus) of `blocks` (each MCU's blocks in the scan's order)
  // into `out`, and notes the DC values the strip ends with.
  void CodeStrip(const JBLOCK* blocks, std::size_t mcus, TStripBits& out) const;
  // Codes the one MCU `mcu`, predicted from `lastDc`, into `out` (bits from
  // the first byte's top bit, whole 64-bit words); returns its bit count.
  std::uint64_t McuBits(const JBLOCK* mcu, std::array<int, kMaxComponents> lastDc,
                        std::vector<std::uint8_t>& out) const;

  int BlocksInMcu() const { return FBlocksInMcu; }
  int ComponentOf(int block) const { return FComponentOf[std::size_t(block)]; }
  // Whether the code that ends a block with no AC coefficient, in the table
  // of the MCU's last block, ends with a 0-bit: then the 1-bits that pad a
  // scan ended by such a block are told from its code.
  bool EndOfBlockEndsWithZero() const;
  // The same scan shape and the same codes.
  bool operator==(const TStripCoder&) const = default;

  // The scan, strip after strip, into `sink` (called with runs of the
  // scan's bytes, in order).
  class TJoin {
   public:
    using TSink = std::function<void(const std::uint8_t* bytes, std::size_t count)>;
    TJoin(const TStripCoder& coder, TSink sink);
    // The next strip: its first MCU's blocks and the rest's bits.
    void Add(const JBLOCK* firstMcu, const TStripBits& bits);
    // Pads the last byte with 1-bits and hands over what is left.
    void Finish();

   private:
    void Put(std::uint32_t bits, int count);
    void Flush(std::uint64_t word);
    void Stuff(std::uint64_t word);
    void Drain();

    const TStripCoder& FCoder;
    TSink FSink;
    std::array<int, kMaxComponents> FLastDc{};
    std::uint64_t FWord = 0;  // bits from the top, FFree low bits unused
    int FFree = 64;
    std::vector<std::uint8_t> FOut;  // stuffed bytes not yet handed over
    std::size_t FUsed = 0;
    friend class TStripCoder;
  };

 private:
  template <typename TWriter>
  void CodeMcu(TWriter& writer, const JBLOCK* mcu, std::array<int, kMaxComponents>& lastDc) const;

  int FBlocksInMcu;
  std::array<int, kMaxBlocks> FComponentOf;
  int FComponents;
  std::array<THuffmanCodes, kMaxComponents> FDc, FAc;
};
