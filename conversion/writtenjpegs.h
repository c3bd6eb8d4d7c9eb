// The JPEG files that are another bitmap's picture. On this system photo.bmp
// and photo.BMP are two files with one target, photo.jpg: the second would
// replace the picture of the first (and with erasing on, the first bitmap is
// already gone). So a JPEG file is never replaced by an entry made from
// another bitmap when it is the picture this run wrote from that bitmap, in
// the same batch or a later one, or when it is the only picture left of a
// bitmap erased by any run: erasing a source records its name on the JPEG
// file (an extended attribute), where the file system keeps such attributes.
#pragma once

#include <cstdint>
#include <string>
#include <unordered_map>

class TWrittenJpegs {
 public:
  // Records the JPEG file that `target` names now as written from the bitmap
  // `source` (as its entry named it). Called again after the file's times
  // changed, it updates the record.
  void Remember(const std::string& target, const std::string& source);

  // The bitmap (as it was named) that the JPEG file under `target` is the
  // picture of, when that is another bitmap than `source` and replacing the
  // file would lose it: a file this run wrote from another bitmap name, or
  // one whose recorded bitmap (erased by an earlier run) is gone. Empty
  // otherwise: the same bitmap converted again (after an edit, say) follows
  // the ordinary overwrite rules.
  std::string WrittenFromAnother(const std::string& target, const std::string& source) const;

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
    std::uint32_t NameAt = 0, NameLength = 0;  // the bitmap's entry, in FNames
    std::uint32_t KeyAt = 0, KeyLength = 0;    // the bitmap's resolved path, in FNames
  };
  std::unordered_map<TIdentity, TRecord, THash> FRecords;
  std::string FNames;
};

// The name of the bitmap recorded on a JPEG file when its source is erased,
// and taking it off again when the source stays after all. Best effort: a
// file system without extended attributes (or a user's link in the name)
// keeps no record, and the file is then protected only within one run.
void RecordSourceName(const std::string& target, const std::string& source);
void ForgetSourceName(const std::string& target);
