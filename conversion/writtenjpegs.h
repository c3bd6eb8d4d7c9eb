// The JPEG files that are another bitmap's picture. On this system photo.bmp
// and photo.BMP are two files with one target, photo.jpg: the second would
// replace the picture of the first (and with erasing on, the first bitmap is
// already gone). So a JPEG file is never replaced by an entry made from
// another bitmap when it is the picture this run wrote from that bitmap, in
// the same batch or a later one, or when it is the only picture left of a
// bitmap erased by any run: erasing a source records its name on the JPEG
// file (an extended attribute), where the file system keeps such attributes.
// The question is asked twice: before an entry is encoded, and of the very
// file a replacing save displaced, at that moment (image/atomicfile.h).
#pragma once

#include <cstdint>
#include <string>
#include <unordered_map>

#include "image/filestamp.h"
#include "image/folderhandle.h"

struct stat;

class TWrittenJpegs {
 public:
  // Records the JPEG file `jpeg` (as it is now) as written from the bitmap
  // `source` (as its entry named it). Called again after the file's times
  // changed, it updates the record.
  void Remember(const TFileStamp& jpeg, const std::string& source);

  // The bitmap (as it was named) that the JPEG file under `target` in
  // `folder` is the picture of, when that is another bitmap than `source`
  // and replacing the file would lose it: a file this run wrote from another
  // bitmap name, or one whose recorded bitmap was erased by another run (is
  // gone), or is being erased now. Empty otherwise: the same bitmap
  // converted again (after an edit, say) follows the ordinary overwrite rules.
  std::string WrittenFromAnother(const TFolderHandle& folder, const std::string& target,
                                 const std::string& source) const;
  // The same for a file held open (`file`, -1 when it could not be opened;
  // `st` its status), in `folder` under any name: the file a save displaced.
  std::string WrittenFromAnother(const TFolderHandle& folder, int file, const struct stat& st,
                                 const std::string& source) const;

 private:
  // A batch of ten thousand files keeps ten thousand of these for the rest
  // of the run: kept small, the names in one store.
  struct TRecord {
    std::uint64_t JpegSize = 0;                // the JPEG file as this run left it
    std::int64_t JpegModified = 0;             // nanoseconds
    std::uint32_t NameAt = 0, NameLength = 0;  // the bitmap's entry, in FNames
    std::uint32_t KeyAt = 0, KeyLength = 0;    // the bitmap's resolved path, in FNames
  };
  // By the JPEG file's identity, not its name: "./a.jpg", "a.jpg" and a link
  // to it are one file.
  std::unordered_map<TFileId, TRecord> FRecords;
  std::string FNames;
};

// The name of the bitmap recorded on a JPEG file (open as `file`) before its
// source is erased, with a mark that the erase is under way; the mark taken
// off once the source is gone, and both taken off when the source stays
// after all. While the mark is on, another run never replaces the file, even
// with the bitmap still there: it may be gone the next moment. The mark
// names the run that set it, and counts only while that run lives; a signal
// that ends the run takes it off (image/hiddenfiles.h: RecordSourceName
// returns the entry for the other two). Best effort: a file system without
// extended attributes keeps no record, and the file is then protected only
// within one run.
int RecordSourceName(int file, const std::string& source);
void SourceNameErased(int file, int watch);
void ForgetSourceName(int file, int watch);
