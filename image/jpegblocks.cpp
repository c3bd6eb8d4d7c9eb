// The compressor's side of an encoding made in strips (see jpegstrips.h):
// a strip's compressor keeps its blocks instead of coding them, and the
// encoding compressor codes blocks made elsewhere instead of making its own.
// Both reach into libjpeg's internal modules, so this file is built only
// where libjpeg's internal header is installed, and every assumption it
// makes about how the library is set up is checked once it has set up.
#include "image/jpegcompressor.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <optional>

#include <jerror.h>
// The coefficient controller's and the entropy encoder's entry points.
#include <jpegint.h>

#include "image/imageerrors.h"

bool TJpegCompressor::BlocksHold() const {
  const jpeg_compress_struct& info = FInfo;
  // One pass, one scan of all components, Huffman coded: the coefficient
  // controller is asked for each row of MCUs once, and the entropy encoder
  // takes each MCU's blocks as they come.
  if (info.progressive_mode || info.optimize_coding || info.arith_code || info.num_scans != 1 ||
      info.comps_in_scan != info.num_components)
    return false;
#if defined(LIBJPEG_TURBO_VERSION_NUMBER) && LIBJPEG_TURBO_VERSION_NUMBER >= 3000000
  if (!info.master || info.master->lossless) return false;
#endif
  // Nothing carried from one row of MCUs to the next before the entropy
  // coding: no smoothing (which reads the lines around), 8-bit samples.
  if (info.smoothing_factor != 0 || info.CCIR601_sampling || info.data_precision != 8) return false;
  // Rows of MCUs of the height the strips are cut to, with blocks that fit
  // the encoder's MCU.
  if (info.max_v_samp_factor * DCTSIZE != static_cast<int>(kMcuLines) || info.blocks_in_MCU < 1 ||
      info.blocks_in_MCU > C_MAX_BLOCKS_IN_MCU)
    return false;
  return info.coef && info.entropy && info.coef->compress_data && info.entropy->encode_mcu;
}

std::unique_ptr<TStripCoder> TJpegCompressor::MakeStripCoder() const {
  const jpeg_compress_struct& info = FInfo;
  // One sequential scan of every coefficient, no restart markers (which
  // reset the predictions and put markers between MCUs).
  if (info.dest != &FDestination || info.restart_interval != 0 || info.restart_in_rows != 0 ||
      info.comps_in_scan > TStripCoder::kMaxComponents || info.blocks_in_MCU > TStripCoder::kMaxBlocks ||
      info.Ss != 0 || info.Se != DCTSIZE2 - 1 || info.Ah != 0 || info.Al != 0)
    return nullptr;
  std::array<THuffmanCodes, TStripCoder::kMaxComponents> dc{}, ac{};
  for (int c = 0; c < info.comps_in_scan; ++c) {
    const jpeg_component_info* component = info.cur_comp_info[c];
    if (!component || component->dc_tbl_no < 0 || component->dc_tbl_no >= NUM_HUFF_TBLS || component->ac_tbl_no < 0 ||
        component->ac_tbl_no >= NUM_HUFF_TBLS)
      return nullptr;
    const JHUFF_TBL* dcTable = info.dc_huff_tbl_ptrs[component->dc_tbl_no];
    const JHUFF_TBL* acTable = info.ac_huff_tbl_ptrs[component->ac_tbl_no];
    if (!dcTable || !acTable || !dc[std::size_t(c)].Make(*dcTable) || !ac[std::size_t(c)].Make(*acTable))
      return nullptr;
  }
  std::array<int, TStripCoder::kMaxBlocks> componentOf{};
  for (int b = 0; b < info.blocks_in_MCU; ++b) componentOf[std::size_t(b)] = info.MCU_membership[b];
  auto coder = std::make_unique<TStripCoder>(info.blocks_in_MCU, componentOf, info.comps_in_scan, dc, ac);
  if (!coder->TablesWhole()) return nullptr;
  return coder;
}

void TJpegCompressor::WriteScan(const std::uint8_t* bytes, std::size_t count) {
  // What the library has put in the block so far goes first, then the
  // scan's bytes straight after it; the block starts empty again.
  jpeg_destination_mgr& dest = *FInfo.dest;
  try {
    FOutput.insert(FOutput.end(), FBlock, FBlock + (kBlockSize - dest.free_in_buffer));
    FOutput.insert(FOutput.end(), bytes, bytes + count);
  } catch (...) {
    throw EStreamError(Messages::SMemoryStreamError);
  }
  dest.next_output_byte = FBlock;
  dest.free_in_buffer = kBlockSize;
}

bool TJpegCompressor::CompressBlocks(TBlockRows& rows, bool codeInStrips) {
  StartProgress();
  const std::size_t written = FOutput.size();
  bool hold = false;
  FRows = &rows;
  FNextRow = 0;
  // Made before the library's frames: nothing with a destructor lives
  // between the guard and the library.
  std::unique_ptr<TStripCoder> coder;
  std::optional<TStripCoder::TJoin> join;
  bool begun = false;
  auto end = [this, &rows, &begun] {
    // The helpers stop before the coder they may still use goes.
    if (begun) rows.End();
    FRows = nullptr;
    FJoin = nullptr;
    FInfo.raw_data_in = FALSE;
  };
  try {
    Guarded([this, &rows, &hold, written, codeInStrips, &coder, &join, &begun] {
      // No samples go in: the blocks come from `rows`, and this compressor
      // only codes them.
      FInfo.raw_data_in = TRUE;
      jpeg_start_compress(&FInfo, TRUE);
      hold = BlocksHold();
      if (!hold) {
        // Back to the state after SetQuality, with the tables kept: the
        // headers written so far are dropped.
        jpeg_abort_compress(&FInfo);
        FInfo.raw_data_in = FALSE;
        FOutput.resize(written);
        return;
      }
      if (codeInStrips) coder = MakeStripCoder();
      if (coder) {
        // The scan's bytes go where the library's encoder would put them,
        // between the headers it has written and the end it writes.
        join.emplace(*coder, [this](const std::uint8_t* bytes, std::size_t count) { WriteScan(bytes, count); });
        FJoin = &*join;
      }
      begun = true;
      rows.Begin(FInfo.MCUs_per_row, FInfo.blocks_in_MCU, coder.get());
      FInfo.coef->compress_data = EncodeRow;
      JSAMPARRAY none[MAX_COMPONENTS] = {};
      const JDIMENSION rowLines = static_cast<JDIMENSION>(FInfo.max_v_samp_factor * DCTSIZE);
      while (FInfo.next_scanline < FInfo.image_height) jpeg_write_raw_data(&FInfo, none, rowLines);
      // The library's encoder coded nothing, so its end adds nothing: the
      // joined scan's end is written first.
      if (FJoin) FJoin->Finish();
      jpeg_finish_compress(&FInfo);
    });
  } catch (...) {
    end();
    throw;
  }
  end();
  return hold;
}

void TJpegCompressor::BeginBlocks(const TRowFormat* stored) {
  bool hold = false;
  TLineForm form = lfBgr;
  Guarded([this, &hold, &form, stored] {
    form = Start(stored);
    hold = BlocksHold();
    if (hold) {
      FLibraryEncode = FInfo.entropy->encode_mcu;
      FInfo.entropy->encode_mcu = KeepBlocks;
    }
  });
  // Set up as the encoding compressor, which passed the same check, and by
  // SetImage and SetQuality alone, as TakesStored expects: only a library
  // that sets up differently for another height gets here.
  if (!hold || (form == lfStored) != TakesStored(stored)) throw EJPEG(Messages::JPEGError(JERR_NOTIMPL));
}

void TJpegCompressor::MakeBlocks(const std::uint8_t* const* lines, std::uint32_t count, JBLOCK* blocks) {
  FBlocksOut = blocks;
  Guarded([this, lines, count] {
    // The library only reads the lines. It takes them all in one call: the
    // destination never suspends, and the picture's bottom is never passed.
    jpeg_write_scanlines(&FInfo, const_cast<JSAMPARRAY>(lines), count);
  });
}

namespace {

// The most bytes a block's codes can take (its DC and 63 AC codes with
// their values, runs of 16 zeros, an end of block: about 1,700 bits), every
// byte of them stuffed.
constexpr std::size_t kBlockRoom = 2 * 230;
// The room a strip's code is given, a block's worth: half its coefficients'
// bytes. Real pictures take a tenth of that or less; a strip that needs more
// (noise at the highest qualities) is coded by the program's coder instead.
constexpr std::size_t kBlockShare = sizeof(JBLOCK) / 2;

// Drops the zero byte the library writes after every 0xFF byte of a scan;
// returns the bytes left.
std::size_t Unstuff(const std::uint8_t* in, std::size_t count, std::uint8_t* out) {
  const std::uint8_t* const end = in + count;
  std::uint8_t* const start = out;
  while (in < end) {
    const auto* marker = static_cast<const std::uint8_t*>(std::memchr(in, 0xFF, static_cast<std::size_t>(end - in)));
    const std::uint8_t* const upTo = marker ? marker + 1 : end;
    std::memcpy(out, in, static_cast<std::size_t>(upTo - in));
    out += upTo - in;
    in = upTo;
    if (marker && in < end && *in == 0) ++in;
  }
  return static_cast<std::size_t>(out - start);
}

bool Bit(const std::uint8_t* bytes, std::uint64_t at) { return (bytes[at / 8] >> (7 - at % 8)) & 1; }

// Whether `count` bits of `bytes` from bit `at` on are those of `bits` from
// its bit 0 on.
bool SameBits(const std::uint8_t* bytes, std::uint64_t at, const std::uint8_t* bits, std::uint64_t count) {
  for (std::uint64_t i = 0; i < count; ++i)
    if (Bit(bytes, at + i) != Bit(bits, i)) return false;
  return true;
}

}  // namespace

void TJpegCompressor::CodeStrip(const JBLOCK* blocks, std::size_t mcus, const TStripCoder& coder, TStripBits& out) {
  if (FLibraryCodes == TLibraryCodes::Unknown) {
    // The library codes with this compressor's tables, the coder with the
    // encoding compressor's: only the same codes give the same bits.
    const std::unique_ptr<TStripCoder> own = MakeStripCoder();
    FLibraryCodes = own && *own == coder ? TLibraryCodes::Yes : TLibraryCodes::No;
  }
  if (FLibraryCodes == TLibraryCodes::Yes && LibraryCodesStrip(blocks, mcus, coder, out)) return;
  out.StartBit = 0;
  coder.CodeStrip(blocks, mcus, out);
}

// The library's encoder starts from predictions of zero, keeps its own bit
// count and pads its end with 1-bits. So it codes the strip's first MCU too
// (whose bits the join writes itself: they are skipped), and after the last
// one MCU more, whose blocks repeat the DC values the strip ends with and
// have no AC coefficient: an end-of-block code that ends with a 0-bit, so
// that the padding is told from the code. The bits of both are the coder's
// too, and are checked against it: a library that starts, pads or predicts
// otherwise is caught there.
bool TJpegCompressor::LibraryCodesStrip(const JBLOCK* blocks, std::size_t mcus, const TStripCoder& coder,
                                        TStripBits& out) {
  const int perMcu = coder.BlocksInMcu();
  if (!FLibraryEncode || !FInfo.entropy->start_pass || !FInfo.entropy->finish_pass || mcus == 0 ||
      perMcu != FInfo.blocks_in_MCU || FInfo.dest != &FDestination || !coder.EndOfBlockEndsWithZero())
    return false;
  std::array<int, TStripCoder::kMaxComponents> endDc{};
  const JBLOCK* last = blocks + (mcus - 1) * std::size_t(perMcu);
  for (int b = 0; b < perMcu; ++b) endDc[std::size_t(coder.ComponentOf(b))] = last[b][0];
  JBLOCK closing[TStripCoder::kMaxBlocks] = {};
  for (int b = 0; b < perMcu; ++b) closing[b][0] = static_cast<JCOEF>(endDc[std::size_t(coder.ComponentOf(b))]);

  const std::size_t mcuRoom = std::size_t(perMcu) * kBlockRoom;
  const std::size_t room = mcus * std::size_t(perMcu) * kBlockShare + 2 * mcuRoom;
  if (FStripCode.Size() < room) FStripCode = TPixelBuffer(room, TPixelBuffer::pfUninitialised);
  JOCTET* const start = FStripCode.Data();
  JOCTET* const savedNext = FDestination.next_output_byte;
  const std::size_t savedFree = FDestination.free_in_buffer;
  FDestination.next_output_byte = start;
  FDestination.free_in_buffer = room;
  bool coded = false;
  auto restore = [this, savedNext, savedFree] {
    FDestination.next_output_byte = savedNext;
    FDestination.free_in_buffer = savedFree;
  };
  try {
    Guarded([this, blocks, mcus, perMcu, mcuRoom, &closing, &coded] {
      // Starting a pass sets the library's encoder up afresh, its entry point
      // included, which this compressor's blocks must not reach.
      (*FInfo.entropy->start_pass)(&FInfo, FALSE);
      FLibraryEncode = FInfo.entropy->encode_mcu;
      FInfo.entropy->encode_mcu = KeepBlocks;
      JBLOCKROW mcu[TStripCoder::kMaxBlocks];
      for (std::size_t m = 0; m <= mcus; ++m) {
        // Room for the most an MCU can take, so the library never finds the
        // buffer full (it would hand it to the destination's own).
        if (FDestination.free_in_buffer < mcuRoom) return;
        for (int b = 0; b < perMcu; ++b)
          mcu[b] = m < mcus ? const_cast<JBLOCKROW>(blocks + m * std::size_t(perMcu) + std::size_t(b)) : &closing[b];
        if (!(*FLibraryEncode)(&FInfo, mcu)) return;
      }
      (*FInfo.entropy->finish_pass)(&FInfo);
      coded = true;
    });
  } catch (...) {
    restore();
    throw;
  }
  const JOCTET* const end = FDestination.next_output_byte;
  restore();
  // Out of room: this strip only is left to the coder.
  if (!coded) return false;
  // From here on, a failure is the library's way of coding, which holds for
  // every later strip too. The bytes are all in the room, unless the
  // destination moved to its own buffer after all.
  FLibraryCodes = TLibraryCodes::No;
  if (end <= start || end > start + room) return false;
  out.Bytes.resize(static_cast<std::size_t>(end - start) + 8);
  const std::size_t bytes = Unstuff(start, static_cast<std::size_t>(end - start), out.Bytes.data());
  const int padding = std::countr_one(out.Bytes[bytes - 1]);
  if (padding >= 8) return false;
  const std::uint64_t total = std::uint64_t(bytes) * 8 - std::uint64_t(padding);
  const std::uint64_t first = coder.McuBits(blocks, {}, FCheckBits);
  if (total < first || !SameBits(out.Bytes.data(), 0, FCheckBits.data(), first)) return false;
  const std::uint64_t closed = coder.McuBits(closing, endDc, FCheckBits);
  if (total - first < closed || !SameBits(out.Bytes.data(), total - closed, FCheckBits.data(), closed)) return false;
  FLibraryCodes = TLibraryCodes::Yes;
  out.StartBit = first;
  out.BitCount = total - first - closed;
  out.EndDc = endDc;
  return true;
}

// The entropy encoder of a strip's compressor: keeps each MCU's blocks, in
// the order the encoding compressor codes them.
boolean TJpegCompressor::KeepBlocks(j_compress_ptr cinfo, JBLOCKROW* mcu) {
  TJpegCompressor* self = Self(cinfo);
  for (int b = 0; b < cinfo->blocks_in_MCU; ++b) std::memcpy(self->FBlocksOut++, mcu[b], sizeof(JBLOCK));
  return TRUE;
}

// The coefficient controller of the encoding compressor, for one row of
// MCUs: codes the blocks made elsewhere, MCU after MCU, as the library's own
// controller codes the blocks it makes.
boolean TJpegCompressor::EncodeRow(j_compress_ptr cinfo, JSAMPIMAGE) {
  TJpegCompressor* self = Self(cinfo);
  const JBLOCK* row = nullptr;
  const TStripBits* bits = nullptr;
  bool failed = false;
  try {
    row = self->FRows->Row(self->FNextRow, self->FJoin ? &bits : nullptr);
    // A strip coded where it was made: its first MCU here, then its bits.
    if (bits) self->FJoin->Add(row, *bits);
  } catch (...) {
    self->FPending = std::current_exception();
    failed = true;
  }
  // Leave the library only once the exception is no longer active.
  if (failed) std::longjmp(self->FJump, 1);
  ++self->FNextRow;
  if (self->FJoin) return TRUE;
  const int blocks = cinfo->blocks_in_MCU;
  JBLOCKROW mcu[C_MAX_BLOCKS_IN_MCU];
  for (JDIMENSION m = 0; m < cinfo->MCUs_per_row; ++m, row += blocks) {
    for (int b = 0; b < blocks; ++b) mcu[b] = const_cast<JBLOCKROW>(row + b);
    // The destination never suspends, so neither does the encoder.
    if (!(*cinfo->entropy->encode_mcu)(cinfo, mcu)) return FALSE;
  }
  return TRUE;
}
