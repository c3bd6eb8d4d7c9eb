// One batch: every bitmap of a list becomes a JPEG file beside it.
#pragma once

#include <string>

#include "conversion/conversionwindow.h"
#include "conversion/jpegimage.h"
#include "platform/strings.h"

// The overwrite question for an existing target.
std::string OverwriteQuestion(const std::string& target);
// The error shown instead of erasing a source that changed after it was loaded.
std::string SourceChangedMessage(const std::string& path);

// Converts the bitmaps of Files in order: display, load, overwrite rules,
// write, erase. The first failure ends the batch and propagates; the entry's
// display has been ended by then.
void ConvertFiles(TConversionWindow& window, TJPEGImage& jpeg, const TStrings& Files, bool overwriteAll);
