// The JPEG image object: holds a bitmap, encodes it with libjpeg as a baseline
// JFIF file and writes it, reporting progress while it encodes.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "image/atomicfile.h"
#include "image/bitmap.h"
#include "image/object.h"
#include "image/rect.h"

enum TProgressStage { psStarting = 0, psRunning = 1, psEnding = 2 };

using TProgressEvent = std::function<void(TObject* Sender, TProgressStage Stage, std::uint8_t PercentDone,
                                          bool RedrawNow, const TRect& R, const std::string& Msg)>;

class TJPEGImage : public TObject {
 public:
  TJPEGImage();
  ~TJPEGImage() override;

  std::uint8_t CompressionQuality() const { return FCompressionQuality; }
  void SetCompressionQuality(std::uint8_t value) { FCompressionQuality = value; }

  TProgressEvent OnProgress;

  // Copy a bitmap in: shares its pixels (and its open file) and drops the
  // compressed data (an empty bitmap lets go of the last one's).
  void Assign(TBitmap& source);
  void Assign(TBitmap&& source) { Assign(source); }
  // Encodes the bitmap unless compressed data are held. The errors of
  // SaveToFile's encoding.
  void Compress();
  // Writes the JPEG file (encoding first when no compressed data are held).
  // ESourceChanged when the bitmap's file changed between its loading and
  // the end of the encoding: no file is written then. Without `mayReplace`,
  // ETargetTaken when a file took the name after it was checked: that file
  // stays, and the compressed data are kept for another try.
  void SaveToFile(const std::string& FileName, bool mayReplace = true);
  // The same in `folder`, held already; with `mayReplace`, a displaced file
  // that `keep` names as another bitmap's only picture stays, and
  // ETargetKept.
  void SaveToFile(std::shared_ptr<const TFolderHandle> folder, const std::string& FileName, bool mayReplace,
                  TDisplacedCheck keep);
  // The file the last SaveToFile named: its device and inode.
  const TFileStamp& WrittenFile() const { return FWritten; }

  // The bytes of the last encoding (empty when none).
  const std::vector<std::uint8_t>& CompressedData() const { return FData; }
  // The picture of the last encoding is not whole: its file held fewer
  // pixel bytes, or run-length codes, than it needs, and the rest is black.
  // Run-length codes tell only as they are decoded, so this is the
  // encoding's to say, not the loaded bitmap's.
  bool PictureShort() const { return FPictureShort; }

  // A progress notification to OnProgress, as the image's own encoding
  // gives them; also for an encoding made elsewhere that the image's owner
  // waits for in its place.
  void Notify(TProgressStage stage, std::uint8_t percent);

 private:
  void Encode();
  void ReserveOutput(std::uint64_t pixels);

  std::uint8_t FCompressionQuality = 90;
  // The bitmap copied in, sharing its open file, until it is encoded.
  std::shared_ptr<TDibPixels> FBitmap;
  std::vector<std::uint8_t> FData;
  bool FHasData = false;
  bool FPictureShort = false;
  TFileStamp FWritten;
};
