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
//
// The strip encoder reaches into libjpeg's internal modules and is built only
// where libjpeg's internal header is installed (kStripsBuilt); elsewhere, and
// whenever the library sets up in a way the strips do not take, every
// encoding is made by the one compressor on its own thread.
#pragma once

#include <cstdint>

#include "image/bgrpicture.h"
#include "image/jpegcompressor.h"

constexpr bool kStripsBuilt = VELMORA_JPEG_STRIPS != 0;

// How one encoding is shared out: its blocks made ahead in strips of
// `StripLines` lines (a multiple of 16) by `Helpers` jobs of the executor and
// the encoding thread. No helpers: the encoding thread alone, line by line.
// With CodeInStrips, each strip is also Huffman coded where it is made, and
// the encoding thread only joins the coded strips (where the scan is one the
// strip coder codes as the library does); else the encoding thread codes
// every block.
struct TStripPlan {
  unsigned Helpers = 0;
  std::uint32_t StripLines = 0;
  bool CodeInStrips = true;
};

// The plan for a picture of this size now: helpers for the current
// executor's free core tokens (less this thread's own, when it holds none
// yet), for a picture large enough to be worth it. No helpers where the
// strips are not built or there is no executor.
TStripPlan StripPlanFor(std::uint32_t width, std::uint32_t height);

// Encodes `picture` with `compressor` (SetImage and SetQuality done) by
// `plan`, or by the plan for its size: the same bytes whatever the plan. The
// encoding thread holds a core token meanwhile; the helpers run only on the
// tokens still free when it begins (fewer than planned, or none, when other
// encodings took them since).
void CompressPicture(TJpegCompressor& compressor, TBgrPicture& picture, const TStripPlan& plan);
void CompressPicture(TJpegCompressor& compressor, TBgrPicture& picture);

#if !VELMORA_JPEG_STRIPS
inline TStripPlan StripPlanFor(std::uint32_t, std::uint32_t) { return {}; }
inline void CompressPicture(TJpegCompressor& compressor, TBgrPicture& picture, const TStripPlan&) {
  compressor.Compress(picture);
}
#endif

inline void CompressPicture(TJpegCompressor& compressor, TBgrPicture& picture) {
  CompressPicture(compressor, picture, StripPlanFor(compressor.Width(), compressor.Height()));
}
