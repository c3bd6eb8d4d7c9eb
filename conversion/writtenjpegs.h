// The JPEG files this run of the program wrote. On this system photo.bmp and
// photo.BMP are two files with one target, photo.jpg: the second would
// replace the picture of the first (and with erasing on, the first bitmap is
// already gone). So a JPEG file of this run is never replaced by an entry
// made from another bitmap, in the same batch or a later one.
#pragma once

#include <cstdint>
#include <string>
#include <unordered_map>

#include "image/filestamp.h"

class TWrittenJpegs {
 public:
  // Records the JPEG file that `target` names now as written from the bitmap
  // `source`, loaded with `sourceStamp`; `sourceErased` once the bitmap is
  // gone. Called again after the file's times changed, it updates the record.
  void Remember(const std::string& target, const std::string& source, const TFileStamp& sourceStamp,
                bool sourceErased = false);

  // The bitmap (as its entry named it) from which this run wrote the JPEG
  // file that `target` names now, when that was another file than the one
  // loaded with `sourceStamp`; empty otherwise. Converting the same bitmap
  // again loses nothing (it is still there) and stays allowed.
  std::string WrittenFromAnother(const std::string& target, const TFileStamp& sourceStamp) const;

 private:
  // By the JPEG file's identity, not its name: "./a.jpg", "a.jpg" and a link
  // to it are one file.
  struct TIdentity {
    std::uint64_t Device = 0, Inode = 0;
    bool operator==(const TIdentity&) const = default;
  };
  struct THash {
    std::size_t operator()(const TIdentity& id) const noexcept {
      return static_cast<std::size_t>(id.Inode * 0x9E3779B97F4A7C15ull ^ id.Device);
    }
  };
  // A batch of ten thousand files keeps ten thousand of these for the rest
  // of the run: kept small, the names in one store.
  struct TRecord {
    std::uint64_t JpegSize = 0;  // the JPEG file as this run left it
    std::int64_t JpegModified = 0;  // nanoseconds
    TIdentity Source;
    std::uint32_t NameAt = 0, NameLength = 0;  // in FNames
    bool SourceErased = false;
  };
  std::unordered_map<TIdentity, TRecord, THash> FRecords;
  std::string FNames;
};
