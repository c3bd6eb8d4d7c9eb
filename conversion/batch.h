// One batch: every bitmap of a list becomes a JPEG file beside it.
#pragma once

#include <string>

#include "conversion/conversionwindow.h"
#include "conversion/writtenjpegs.h"
#include "image/executor.h"
#include "image/jpegimage.h"
#include "platform/strings.h"

// Converts the bitmaps of Files in order: display, load, overwrite rules,
// write, erase. The first failure ends the batch and propagates; the entry's
// display has been ended by then. `written` holds the JPEG files this run of
// the program wrote (in earlier batches too); none of them, and no JPEG file
// left as the only picture of an erased bitmap, is replaced by the picture
// of another bitmap. A source is erased only when it still holds exactly
// the bytes that were encoded, and never when its pixel data end early.
// When the batch returns, however it ends, the JPEG files it wrote are on
// disk. Its look-ahead and its flush are jobs of `executor`.
void ConvertFiles(TConversionWindow& window, TJPEGImage& jpeg, const TStrings& Files, bool overwriteAll,
                  TWrittenJpegs& written, TExecutor& executor);
