// Placeholder: the JPEG image object lands next.
#include "conversion/jpegimage.h"

#include "platform/exceptions.h"

TJPEGImage::TJPEGImage() = default;
TJPEGImage::~TJPEGImage() = default;
void TJPEGImage::Assign(const TBitmap& source) { FBitmap = source.Pixels(); }
void TJPEGImage::SaveToFile(const std::string& FileName) { throw EFCreateError(Messages::FCreateError(FileName)); }
