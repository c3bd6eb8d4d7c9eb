// One picture's encoding shared out over several cores. libjpeg encodes in
// two stages: the quantised DCT blocks of each row of MCUs (colour
// conversion, downsampling, DCT: nothing carried from one row to the next),
// then the entropy coding of the blocks in order (which carries the DC
// predictions and the bits from block to block). The first stage is made
// here ahead, in strips of lines, by a compressor on each thread that makes
// strips; the encoding thread does the second stage from the blocks, so the
// file is byte for byte the one a single compressor writes. The strips'
// lines are read from the picture in order, one strip at a time, by
// whichever thread makes the strip.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <exception>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include <jpeglib.h>

#include "image/bgrpicture.h"
#include "image/pixelbuffer.h"

class TJpegCompressor;

class TJpegStrips {
 public:
  // A picture of `width` x `height` at `quality`, in strips of `stripLines`
  // lines (a multiple of 16, the lines of a row of MCUs), made by `helpers`
  // threads and by the thread that takes the rows.
  TJpegStrips(TBgrPicture& picture, std::uint32_t width, std::uint32_t height, int quality, std::uint32_t stripLines,
              unsigned helpers);
  // Stops the helpers (a strip being made is finished first).
  ~TJpegStrips();
  TJpegStrips(const TJpegStrips&) = delete;
  TJpegStrips& operator=(const TJpegStrips&) = delete;

  // Starts the helpers, for rows of `mcusPerRow` MCUs of `blocksInMcu` blocks
  // each (the encoding compressor's). Fewer helpers when the system has no
  // more threads to give; none is fine.
  void Start(std::size_t mcusPerRow, int blocksInMcu);
  // The blocks of row `row` of MCUs, MCU after MCU, each MCU's blocks in
  // libjpeg's order; rows are asked for in order, from 0. Waits for them,
  // making strips itself meanwhile. Raises the error met reading the strip's
  // lines or making its blocks. Valid until the next call.
  const JBLOCK* Row(std::uint32_t row);

 private:
  enum TState { ssFree, ssMaking, ssMade };
  struct TSlot {
    std::uint32_t Strip = 0;
    TState State = ssFree;
    std::exception_ptr Error;
    std::uint8_t* Lines = nullptr;  // the strip's lines, 24 bits each
    JBLOCK* Blocks = nullptr;       // its blocks, row of MCUs after row
  };
  // What a thread makes its strips with: one compressor for all of them but
  // the last, so its buffers are set up once.
  struct TMaker {
    std::vector<std::uint8_t> Unused;  // the headers it writes
    std::unique_ptr<TJpegCompressor> Compressor;
    std::vector<const std::uint8_t*> Rows;  // of the strip it reads and makes
  };

  bool Claim(std::uint32_t& strip);
  // Claims the next strip and makes it with the lock let go meanwhile; false
  // when no strip may be claimed now.
  bool MakeNext(std::unique_lock<std::mutex>& lock, TMaker& maker);
  void Make(std::uint32_t strip, TMaker& maker);
  void MakeBlocks(std::uint32_t strip, TMaker& maker);
  void Help();
  TSlot& SlotOf(std::uint32_t strip) { return FSlots[strip % FSlots.size()]; }

  TBgrPicture& FPicture;
  const std::uint32_t FWidth, FHeight;
  const int FQuality;
  const std::uint32_t FStripLines;
  const std::uint32_t FStrips;
  const unsigned FHelpers;
  std::size_t FBlocksPerRow = 0;  // in a row of MCUs

  std::mutex FLock;
  std::condition_variable FChanged;
  TPixelBuffer FArena;  // every slot's lines and blocks
  std::vector<TSlot> FSlots;
  TMaker FOwnMaker;  // the encoding thread's
  std::uint32_t FNextClaim = 0;  // the next strip to make
  std::uint32_t FReadTurn = 0;   // the strip whose lines are read next
  std::uint32_t FTaken = 0;      // the strip the rows come from now: its slot and the later ones are in use
  bool FFailed = false;          // a strip failed: no more are begun
  bool FStop = false;
  std::vector<std::thread> FThreads;
};
