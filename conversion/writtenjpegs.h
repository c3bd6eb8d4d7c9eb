// The JPEG files this run of the program wrote. On this system photo.bmp and
// photo.BMP are two files with one target, photo.jpg: the second would
// replace the picture of the first (and with erasing on, the first bitmap is
// already gone). So a JPEG file of this run is never replaced by an entry
// made from another bitmap, in the same batch or a later one.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <utility>

#include "conversion/filestamp.h"

class TWrittenJpegs {
 public:
  // Records the JPEG file that `target` names now as written from the bitmap
  // `source`, loaded with `sourceStamp`; `sourceErased` once the bitmap is
  // gone. Called again after the file's times changed, it updates the record.
  void Remember(const std::string& target, const std::string& source, const TFileStamp& sourceStamp,
                bool sourceErased = false);

  // The bitmap (as its entry named it) from which this run wrote the JPEG
  // file that `target` names now, when that was another file than the one
  // loaded with `sourceStamp`; null otherwise. Converting the same bitmap
  // again loses nothing (it is still there) and stays allowed.
  const std::string* WrittenFromAnother(const std::string& target, const TFileStamp& sourceStamp) const;

 private:
  struct TRecord {
    TFileStamp Jpeg;  // as this run left it
    std::string Source;
    TFileStamp SourceStamp;
    bool SourceErased = false;
  };
  // By the JPEG file's identity, not its name: "./a.jpg", "a.jpg" and a link
  // to it are one file.
  std::map<std::pair<std::uint64_t, std::uint64_t>, TRecord> FRecords;
};
