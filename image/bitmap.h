// The bitmap loader: reads and checks a Windows bitmap file's headers and
// colour table (every layout the program accepts) and keeps the file open,
// so the JPEG image can take the rows from it as it encodes.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "image/filestamp.h"
#include "image/folderhandle.h"
#include "image/object.h"

class TDibPixels;  // what the bitmap holds; shared, its layout never changed after loading

class TBitmap : public TObject {
 public:
  TBitmap();
  ~TBitmap() override;

  // Loads a bitmap file. On success the bitmap holds the file's picture; on
  // failure it raises one of the program's errors and keeps its content.
  void LoadFromFile(const std::string& FileName);
  // The same, the file opened through its folder, held already (a file
  // loaded again within one entry).
  void LoadFromFile(std::shared_ptr<const TFolderHandle> folder, const std::string& FileName);

  int Width() const;
  int Height() const;
  bool Empty() const;

  // The same file's description, its stamp and folder, without its pixels
  // (Empty): for a holder that may look at which file it is but must not
  // read it.
  TBitmap Description() const;

  // The shared pixels (null for an empty bitmap): to read the file through
  // (non-const), or to look at the layout only (const).
  std::shared_ptr<TDibPixels> Pixels() { return FPixels; }
  std::shared_ptr<const TDibPixels> Pixels() const { return FPixels; }
  // The folder the file was opened through (null before a load).
  const std::shared_ptr<const TFolderHandle>& Folder() const { return FFolder; }
  // The file the content was loaded from, as it was then.
  const TFileStamp& SourceStamp() const { return FSourceStamp; }
  // The file under the name the bitmap was loaded from still holds every
  // byte that was read from it, loading and encoding (read once more now,
  // or proven by its lease), and nobody holds it open for writing.
  bool SourceStillHolds();
  // The file still holds what was read from it (its stamp, and its bytes
  // compared unless its lease shows they never changed): asked just before
  // a picture encoded earlier takes its name.
  bool SourceUnchanged() const;
  // After SourceStillHolds: still so, asked just before the erase.
  bool SourceStillErasable() const;

 private:
  std::shared_ptr<TDibPixels> FPixels;
  TFileStamp FSourceStamp;
  std::shared_ptr<const TFolderHandle> FFolder;
};
