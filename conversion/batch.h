// One batch: every bitmap of a list becomes a JPEG file beside it.
#pragma once

#include <string>

#include "conversion/conversionwindow.h"
#include "image/jpegimage.h"
#include "conversion/writtenjpegs.h"
#include "platform/strings.h"

// The overwrite question for an existing target.
std::string OverwriteQuestion(const std::string& target);
// The error shown instead of erasing a source that changed after it was loaded.
std::string SourceChangedMessage(const std::string& path);
// The error shown instead of replacing `target`, which this run wrote from
// the bitmap `earlier`, with the picture of `path`.
std::string WrittenFromAnotherMessage(const std::string& target, const std::string& earlier,
                                      const std::string& path);

// Converts the bitmaps of Files in order: display, load, overwrite rules,
// write, erase. The first failure ends the batch and propagates; the entry's
// display has been ended by then. `written` holds the JPEG files this run of
// the program wrote (in earlier batches too); none of them is replaced by the
// picture of another bitmap. When the batch returns, however it ends, the
// JPEG files it wrote are on disk.
void ConvertFiles(TConversionWindow& window, TJPEGImage& jpeg, const TStrings& Files, bool overwriteAll,
                  TWrittenJpegs& written);
