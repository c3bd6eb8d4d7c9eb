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

// The encoding of the bitmap an image holds, made by someone else (another
// thread) at a quality of its own: see TJPEGImage::AssignAhead.
class TEncodingAhead {
 public:
  virtual ~TEncodingAhead() = default;
  virtual std::uint8_t Quality() const = 0;
  // Waits for the encoding to end, passing on the percentages it reports.
  // The compressed data in an unnamed file, or null when the encoding failed
  // or was given up (the image then encodes the bitmap itself).
  virtual std::unique_ptr<TUnnamedFile> Wait(const std::function<void(std::uint8_t)>& onRunning) = 0;
  // Gives the encoding up and returns once it no longer reads the bitmap.
  virtual void Abandon() = 0;
};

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
  // compressed data.
  void Assign(const TBitmap& source);
  // After Assign: the bitmap is being encoded elsewhere. The next SaveToFile
  // takes that encoding when it was made at the image's quality then, waiting
  // for it with the usual progress notifications, and writes the unnamed
  // file it made (only once: the image holds no compressed data after).
  // Otherwise, or when it fails, the image encodes the bitmap itself.
  void AssignAhead(std::shared_ptr<TEncodingAhead> ahead);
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

 private:
  void Encode(bool started = false);
  void TakeAhead();
  void ReserveOutput(std::uint64_t pixels);
  void Notify(TProgressStage stage, std::uint8_t percent);

  std::uint8_t FCompressionQuality = 90;
  // The bitmap copied in, sharing its open file, until it is encoded.
  std::shared_ptr<const TDibPixels> FBitmap;
  std::vector<std::uint8_t> FData;
  bool FHasData = false;
  std::shared_ptr<TEncodingAhead> FAhead;
  // The compressed data, when made ahead: not in FData but in this file.
  std::unique_ptr<TUnnamedFile> FAheadFile;
  TFileStamp FWritten;
};
