// Placeholder: the bitmap loader lands next.
#include "conversion/bitmap.h"

#include "platform/exceptions.h"

class TDibPixels {};

TBitmap::TBitmap() = default;
TBitmap::~TBitmap() = default;
void TBitmap::LoadFromFile(const std::string& FileName) { throw EFOpenError(Messages::FOpenError(FileName)); }
int TBitmap::Width() const { return 0; }
int TBitmap::Height() const { return 0; }
bool TBitmap::Empty() const { return true; }
