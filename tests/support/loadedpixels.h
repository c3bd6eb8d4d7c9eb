// The picture a loaded bitmap hands the encoder, read back as RGB pixels, for
// tests that check what the loader made of a file without going through JPEG.
#pragma once

#include "image/bitmap.h"
#include "tests/support/bmpwriter.h"

namespace testenv {

// Every line of the bitmap's 24-bit picture view, top line first.
RgbPicture PixelsOf(TBitmap& bitmap);

}  // namespace testenv
