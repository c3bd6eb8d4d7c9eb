// The bitmap loader: reads a Windows bitmap file (every layout the program
// accepts) into a bitmap whose pixel store can be shared with the JPEG image.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "conversion/filestamp.h"
#include "platform/object.h"

class TDibPixels;  // the loaded pixel store; shared, never written after loading

// A picture at 24 bits per pixel (blue, green, red per pixel), line by line,
// top line first. For a 24-bit uncompressed bitmap the lines point into the
// bitmap's own store; every other layout is converted as each line is asked
// for, into one line of 24 bits (a line stays valid until the next is asked
// for).
class TBgrPicture {
 public:
  virtual ~TBgrPicture() = default;
  // The picture line y (0 = top line): width * 3 bytes.
  virtual const std::uint8_t* Line(std::uint32_t y) const = 0;
};

class TBitmap : public TObject {
 public:
  TBitmap();
  ~TBitmap() override;

  // Loads a bitmap file. On success the bitmap holds the file's picture; on
  // failure it raises one of the program's errors and keeps its content.
  void LoadFromFile(const std::string& FileName);

  int Width() const;
  int Height() const;
  bool Empty() const;

  // The shared pixel store (null for an empty bitmap).
  std::shared_ptr<const TDibPixels> Pixels() const { return FPixels; }
  // The file the content was loaded from, as it was then.
  const TFileStamp& SourceStamp() const { return FSourceStamp; }

 private:
  std::shared_ptr<const TDibPixels> FPixels;
  TFileStamp FSourceStamp;
};

// The picture of a pixel store at 24 bits: a view for a 24-bit uncompressed
// store, a line-by-line conversion for every other layout. Raises
// EOutOfResources when the conversion's line cannot be had.
std::unique_ptr<TBgrPicture> MakeBgrPicture(const std::shared_ptr<const TDibPixels>& pixels);
// Width and height of a store (0 x 0 when null).
int PixelsWidth(const TDibPixels* pixels);
int PixelsHeight(const TDibPixels* pixels);
