// Huffman coding of strips and their join (see stripcoder.h).
#include "image/stripcoder.h"

#include <algorithm>
#include <bit>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace {

// Where the k-th coefficient in zigzag order is in a block.
constexpr std::array<std::uint8_t, 64> kNatural = {0,  1,  8,  16, 9,  2,  3,  10, 17, 24, 32, 25, 18, 11, 4,  5,
                                                   12, 19, 26, 33, 40, 48, 41, 34, 27, 20, 13, 6,  7,  14, 21, 28,
                                                   35, 42, 49, 56, 57, 50, 43, 36, 29, 22, 15, 23, 30, 37, 44, 51,
                                                   58, 59, 52, 45, 38, 31, 39, 46, 53, 60, 61, 54, 47, 55, 62, 63};

// A row of a block (8 coefficients, a bit each, set for those not zero) ->
// the same bits at the coefficients' places in zigzag order.
struct TZigzagBits {
  std::array<std::array<std::uint64_t, 256>, 8> Row{};
  constexpr TZigzagBits() {
    std::array<int, 64> zigzagOf{};
    for (int k = 0; k < 64; ++k) zigzagOf[kNatural[std::size_t(k)]] = k;
    for (int r = 0; r < 8; ++r)
      for (int bits = 0; bits < 256; ++bits)
        for (int c = 0; c < 8; ++c)
          if (bits & (1 << c))
            Row[std::size_t(r)][std::size_t(bits)] |= std::uint64_t(1) << zigzagOf[std::size_t(r * 8 + c)];
  }
};
constexpr TZigzagBits kZigzagBits;

// Which AC coefficients of a block are not zero, a bit each in zigzag order.
inline std::uint64_t NonZeroAc(const JCOEF* block) {
  std::uint64_t natural = 0;
#if defined(__SSE2__)
  const __m128i zero = _mm_setzero_si128();
  for (int r = 0; r < 8; r += 2) {
    const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(block + r * 8));
    const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(block + r * 8 + 8));
    const __m128i zeros = _mm_packs_epi16(_mm_cmpeq_epi16(a, zero), _mm_cmpeq_epi16(b, zero));
    natural |= std::uint64_t(static_cast<std::uint16_t>(~_mm_movemask_epi8(zeros))) << (r * 8);
  }
#else
  for (int n = 0; n < 64; ++n) natural |= std::uint64_t(block[n] != 0) << n;
#endif
  natural &= ~std::uint64_t(1);  // not the DC coefficient
  std::uint64_t zigzag = 0;
  for (int r = 0; r < 8; ++r) zigzag |= kZigzagBits.Row[std::size_t(r)][(natural >> (r * 8)) & 0xFF];
  return zigzag;
}

// The most bits an MCU's codes can take, in bytes, with room to spare: a
// block's DC code and value (27 bits), 63 AC codes and values (26 bits
// each), three runs of 16 zeros and an end of block (16 bits each).
constexpr std::size_t kMcuRoom = TStripCoder::kMaxBlocks * 230;

// Adds `count` bits (most significant first) to `word`, which has `free`
// bits left; a word that fills up goes to `full` (a strip's string keeps it,
// the join stuffs it) and the next one begins.
template <class TFull>
inline void PutBits(std::uint64_t& word, int& free, std::uint32_t bits, int count, TFull full) {
  if (count < free) {
    free -= count;
    word |= std::uint64_t(bits) << free;
    return;
  }
  const int rest = count - free;
  word |= std::uint64_t(bits) >> rest;
  full(word);
  free = 64 - rest;
  word = rest ? std::uint64_t(bits) << free : 0;
}

// A strip's bit string: whole 64-bit words, most significant bit first.
class TBitString {
 public:
  explicit TBitString(std::vector<std::uint8_t>& bytes) : FBytes(bytes) { FBytes.clear(); }
  void Reserve() {
    if (FBytes.size() < FUsed + kMcuRoom + 8) FBytes.resize(std::max(FBytes.size() * 2, FUsed + kMcuRoom + 8 + 4096));
  }
  void Put(std::uint32_t bits, int count) {
    PutBits(FWord, FFree, bits, count, [this](std::uint64_t word) { Store(word); });
  }
  std::uint64_t End() {
    const std::uint64_t bits = FUsed * 8 + std::uint64_t(64 - FFree);
    Store(FWord);
    FBytes.resize(FUsed);
    return bits;
  }

 private:
  void Store(std::uint64_t word) {
    word = __builtin_bswap64(word);
    std::memcpy(FBytes.data() + FUsed, &word, 8);
    FUsed += 8;
  }
  std::vector<std::uint8_t>& FBytes;
  std::size_t FUsed = 0;
  std::uint64_t FWord = 0;
  int FFree = 64;
};

// The bits of a magnitude category: a coefficient's length in bits, and the
// bits that follow its code (one's complement for a negative one).
inline int Category(int value) {
  const unsigned magnitude = static_cast<unsigned>(value < 0 ? -value : value);
  return magnitude ? 32 - std::countl_zero(magnitude) : 0;
}
inline std::uint32_t ValueBits(int value, int bits) {
  const unsigned v = static_cast<unsigned>(value < 0 ? value - 1 : value);
  return v & ((1u << bits) - 1);
}

// Whether any of a word's 8 bytes is 0xFF (a zero byte of its inverse).
inline bool HasFF(std::uint64_t word) {
  const std::uint64_t inverted = ~word;
  return ((inverted - 0x0101010101010101ull) & ~inverted & 0x8080808080808080ull) != 0;
}

}  // namespace

bool THuffmanCodes::Make(const JHUFF_TBL& table) {
  // The code lengths in symbol order, then the codes, counting up within a
  // length and doubling from one length to the next.
  std::array<std::uint8_t, 257> sizes{};
  int count = 0;
  for (int length = 1; length <= 16; ++length) {
    for (int i = 0; i < table.bits[length]; ++i) {
      if (count >= 256) return false;
      sizes[std::size_t(count++)] = static_cast<std::uint8_t>(length);
    }
  }
  std::uint32_t code = 0;
  int length = sizes[0];
  Code.fill(0);
  Size.fill(0);
  for (int p = 0; p < count;) {
    while (p < count && sizes[std::size_t(p)] == length) {
      // A code that does not fit its length: not a code.
      if (code >= (1u << length)) return false;
      const std::uint8_t symbol = table.huffval[p];
      Code[symbol] = static_cast<std::uint16_t>(code);
      Size[symbol] = static_cast<std::uint8_t>(length);
      ++code;
      ++p;
    }
    code <<= 1;
    ++length;
  }
  return true;
}

TStripCoder::TStripCoder(int blocksInMcu, const std::array<int, kMaxBlocks>& componentOf, int components,
                         const std::array<THuffmanCodes, kMaxComponents>& dc,
                         const std::array<THuffmanCodes, kMaxComponents>& ac)
    : FBlocksInMcu(blocksInMcu), FComponentOf(componentOf), FComponents(components), FDc(dc), FAc(ac) {}

bool TStripCoder::TablesWhole() const {
  for (int c = 0; c < FComponents; ++c) {
    const THuffmanCodes &dc = FDc[std::size_t(c)], &ac = FAc[std::size_t(c)];
    for (int bits = 0; bits <= 11; ++bits)
      if (dc.Size[std::size_t(bits)] == 0) return false;
    if (ac.Size[0x00] == 0 || ac.Size[0xF0] == 0) return false;
    for (int run = 0; run < 16; ++run)
      for (int bits = 1; bits <= 10; ++bits)
        if (ac.Size[std::size_t(run << 4 | bits)] == 0) return false;
  }
  return true;
}

template <typename TWriter>
void TStripCoder::CodeMcu(TWriter& writer, const JBLOCK* mcu, std::array<int, kMaxComponents>& lastDc) const {
  for (int b = 0; b < FBlocksInMcu; ++b) {
    const JCOEF* block = mcu[b];
    const int c = FComponentOf[std::size_t(b)];
    const THuffmanCodes &dc = FDc[std::size_t(c)], &ac = FAc[std::size_t(c)];
    const int diff = block[0] - lastDc[std::size_t(c)];
    lastDc[std::size_t(c)] = block[0];
    int bits = Category(diff);
    writer.Put((std::uint32_t(dc.Code[std::size_t(bits)]) << bits) | ValueBits(diff, bits),
               dc.Size[std::size_t(bits)] + bits);

    std::uint64_t nonZero = NonZeroAc(block);
    int last = 0;
    while (nonZero) {
      const int k = std::countr_zero(nonZero);
      nonZero &= nonZero - 1;
      int run = k - last - 1;
      last = k;
      while (run > 15) {
        writer.Put(ac.Code[0xF0], ac.Size[0xF0]);
        run -= 16;
      }
      const int value = block[kNatural[std::size_t(k)]];
      // Not zero: its category is its magnitude's length.
      const int sign = value >> 31;
      const auto magnitude = static_cast<std::uint32_t>((value ^ sign) - sign);
      bits = 32 - __builtin_clz(magnitude);
      const std::size_t symbol = std::size_t(run << 4 | bits);
      const std::uint32_t valueBits = static_cast<std::uint32_t>(value + sign) & ((1u << bits) - 1);
      writer.Put((std::uint32_t(ac.Code[symbol]) << bits) | valueBits, ac.Size[symbol] + bits);
    }
    if (last != 63) writer.Put(ac.Code[0], ac.Size[0]);
  }
}

void TStripCoder::CodeStrip(const JBLOCK* blocks, std::size_t mcus, TStripBits& out) const {
  // The predictions the second MCU starts from: the first one's DC values.
  std::array<int, kMaxComponents> lastDc{};
  for (int b = 0; b < FBlocksInMcu; ++b) lastDc[std::size_t(FComponentOf[std::size_t(b)])] = blocks[b][0];
  TBitString writer(out.Bytes);
  for (std::size_t m = 1; m < mcus; ++m) {
    writer.Reserve();
    CodeMcu(writer, blocks + m * std::size_t(FBlocksInMcu), lastDc);
  }
  writer.Reserve();
  out.BitCount = writer.End();
  out.EndDc = lastDc;
}

std::uint64_t TStripCoder::McuBits(const JBLOCK* mcu, std::array<int, kMaxComponents> lastDc,
                                   std::vector<std::uint8_t>& out) const {
  TBitString writer(out);
  writer.Reserve();
  CodeMcu(writer, mcu, lastDc);
  writer.Reserve();
  return writer.End();
}

bool TStripCoder::EndOfBlockEndsWithZero() const {
  const THuffmanCodes& ac = FAc[std::size_t(FComponentOf[std::size_t(FBlocksInMcu - 1)])];
  return ac.Size[0] > 0 && (ac.Code[0] & 1) == 0;
}

TStripCoder::TJoin::TJoin(const TStripCoder& coder, TSink sink) : FCoder(coder), FSink(std::move(sink)) {
  FOut.resize(std::size_t(64) << 10);
}

// A full word of the scan: its 8 bytes as they are where none is 0xFF (the
// usual case), else each 0xFF byte followed by a stuffed zero.
inline void TStripCoder::TJoin::Flush(std::uint64_t word) {
  if (FUsed + 8 <= FOut.size() && !HasFF(word)) {
    const std::uint64_t bytes = __builtin_bswap64(word);
    std::memcpy(FOut.data() + FUsed, &bytes, 8);
    FUsed += 8;
    return;
  }
  Stuff(word);
}

void TStripCoder::TJoin::Stuff(std::uint64_t word) {
  if (FUsed + 16 > FOut.size()) Drain();
  for (int shift = 56; shift >= 0; shift -= 8) {
    const auto byte = static_cast<std::uint8_t>(word >> shift);
    FOut[FUsed++] = byte;
    if (byte == 0xFF) FOut[FUsed++] = 0;
  }
}

void TStripCoder::TJoin::Drain() {
  if (FUsed) FSink(FOut.data(), FUsed);
  FUsed = 0;
}

inline void TStripCoder::TJoin::Put(std::uint32_t bits, int count) {
  PutBits(FWord, FFree, bits, count, [this](std::uint64_t word) { Flush(word); });
}

void TStripCoder::TJoin::Add(const JBLOCK* firstMcu, const TStripBits& bits) {
  FCoder.CodeMcu(*this, firstMcu, FLastDc);
  // The strip's bits at whatever offset the scan is at: the rest of a first
  // byte they begin inside, then 64 at a time while 8 bytes are there to
  // load, then 8 at a time.
  const std::uint8_t* const data = bits.Bytes.data();
  const std::uint64_t size = bits.Bytes.size();
  std::uint64_t at = bits.StartBit;
  const std::uint64_t end = at + bits.BitCount;
  if (at % 8 != 0 && at < end) {
    const int count = static_cast<int>(std::min<std::uint64_t>(end - at, 8 - at % 8));
    const std::uint32_t byte = data[at / 8];
    Put((byte >> (8 - at % 8 - std::uint64_t(count))) & ((1u << count) - 1), count);
    at += std::uint64_t(count);
  }
  {
    // The scan's bit offset stays the same from one 64 bits to the next:
    // each of them completes the word begun and begins the next one as far.
    // The state is kept in locals here, as the bytes stored could otherwise
    // be this object's own.
    const int free = FFree;
    const int shift = free & 63;
    const std::uint64_t keep = free == 64 ? 0 : ~std::uint64_t(0);
    std::uint64_t word = FWord;
    std::size_t used = FUsed;
    std::uint8_t* const out = FOut.data();
    const std::size_t room = FOut.size();
    for (; end - at >= 64 && at / 8 + 8 <= size; at += 64) {
      std::uint64_t bits;
      std::memcpy(&bits, data + at / 8, 8);
      bits = __builtin_bswap64(bits);
      const std::uint64_t full = word | bits >> (64 - free);
      word = (bits << shift) & keep;
      if (used + 8 <= room && !HasFF(full)) {
        const std::uint64_t bytes = __builtin_bswap64(full);
        std::memcpy(out + used, &bytes, 8);
        used += 8;
      } else {
        FUsed = used;
        Stuff(full);
        used = FUsed;
      }
    }
    FWord = word;
    FUsed = used;
  }
  for (; end - at >= 8; at += 8) Put(data[at / 8], 8);
  if (at < end) {
    const int count = static_cast<int>(end - at);
    Put(std::uint32_t(data[at / 8]) >> (8 - count), count);
  }
  FLastDc = bits.EndDc;
}

void TStripCoder::TJoin::Finish() {
  // The last byte filled up with 1-bits, then the whole bytes of the word.
  const int used = 64 - FFree;
  if (used % 8) Put((1u << (8 - used % 8)) - 1, 8 - used % 8);
  const int bytes = (64 - FFree) / 8;
  if (FUsed + 16 > FOut.size()) Drain();
  for (int i = 0; i < bytes; ++i) {
    const auto byte = static_cast<std::uint8_t>(FWord >> (56 - 8 * i));
    FOut[FUsed++] = byte;
    if (byte == 0xFF) FOut[FUsed++] = 0;
  }
  FWord = 0;
  FFree = 64;
  Drain();
}
