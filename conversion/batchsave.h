// The batch's save step: one entry's JPEG file, written from its bitmap as
// the file is when the encoding starts, or named from what the look-ahead
// made ahead when that still is the picture at the image's quality.
#pragma once

#include <memory>
#include <string>

#include "conversion/lookahead.h"
#include "image/atomicfile.h"
#include "image/bitmap.h"
#include "image/filestamp.h"
#include "image/jpegimage.h"

// What a save wrote: the file that took the name, and whether the picture
// in it is whole (a bitmap whose data end early is never erased).
struct TSaved {
  TFileStamp File;
  bool PictureShort = false;
};

// The turn's encoding that the look-ahead made, as the batch holds it: the
// worker's encoding until it is waited for, then its unnamed file until that
// has its name (a name taken meanwhile leaves it for the save with leave to
// replace).
struct TTurnAhead {
  std::unique_ptr<TMadeAhead> Made;
  std::unique_ptr<TUnnamedFile> File;
  bool PictureShort = false;  // of the picture in File
};

// Writes the JPEG file of the bitmap as its file is when the encoding
// starts, from what was made ahead when that still is the picture at the
// image's quality. A file that changes while it is encoded is loaded and
// encoded once more from the start; only a change during that second
// encoding is the changed-file error. ETargetTaken without `mayReplace`,
// ETargetKept with it (see SaveToFile).
//
// What was made ahead is used only while it still is the file's picture: a
// file changed since it was loaded is loaded again, and what was made ahead
// dropped. Until the look-ahead hands the bitmap over, `bitmap` is the
// loaded file's description (TMadeAhead::Loaded); it is the bitmap itself
// when this returns.
TSaved SaveAsItIsNow(TBitmap& bitmap, TJPEGImage& jpeg, TTurnAhead& ahead, const std::string& path,
                     const std::string& target, bool mayReplace, const TDisplacedCheck& keep);
