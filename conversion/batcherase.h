// The batch's erase step: the source of a JPEG file the batch wrote goes,
// into the trash or for good, where it provably still holds what was
// encoded.
#pragma once

#include <string>

#include "conversion/conversionwindow.h"
#include "conversion/flush.h"
#include "conversion/writtenjpegs.h"
#include "image/bitmap.h"
#include "image/filestamp.h"

// The source of the JPEG file `target` (the file `jpeg` wrote) goes, where it
// provably still holds what was encoded. Every step is taken on the files
// themselves, held open, in the entry's folder.
//
// The JPEG file, named `target` in the entry's folder and written as the
// file `jpeg`, takes the bitmap's name (RecordSourceName) and, while the
// source is unchanged, its times, and is flushed to disk first. A source
// that changed or that someone holds open for writing stays, with a
// message; one whose JPEG file is no longer under the name stays without
// one (another run replaced that file: the bitmap is the picture only it
// still holds). A failed erase is shown as the shell shows it, and the
// batch goes on. EWriteError when the JPEG file cannot be opened or
// flushed: the source stays.
void EraseConvertedSource(TConversionWindow& window, TBitmap& bitmap, const std::string& path,
                          const std::string& target, const TFileStamp& jpeg, TBatchFlush& flush,
                          TWrittenJpegs& written);
