// Durability: which written files reach the disk, and when. A JPEG file
// whose source is about to be erased is flushed first, alone, and that flush
// must succeed; the other files a batch wrote are flushed once, together,
// when it ends, and that is best effort (they are complete either way). With
// each file goes the folder that holds its name. The end-of-batch flush waits
// for those files only, and it runs as a job of the executor while the window
// goes on handling its messages, so a slow disk (or another program's
// gigabytes of unwritten data ahead of ours) never freezes it.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <cstddef>
#include <map>
#include <vector>

#include "image/folderhandle.h"

// Makes a written file durable: its data and its name in its folder reach
// the disk before this returns. A system crash after it cannot take the file
// back. EWriteError when the file cannot be flushed.
// The file is held open as `file`, and its name is in `folder`.
void FlushToDisk(int file, const TFolderHandle& folder);

// The files a batch wrote: each one's name (the last part of `Name`) in one
// of the folders its entries held, each folder held once however many files
// it has (a batch of ten thousand files in one folder holds one descriptor
// for them, not ten thousand).
struct TWrittenName {
  std::size_t Folder;  // in TWrittenFiles::Folders
  std::string Name;
};
struct TWrittenFiles {
  std::vector<std::shared_ptr<const TFolderHandle>> Folders;
  std::vector<TWrittenName> Names;
};

// Makes the written files and their names durable, and nothing else: never a
// wait for what other programs left unwritten on the same disk. Writeback of
// every file starts before the first is waited for, so the disk takes them
// together and one journal commit covers most of them. Best effort: names
// that are no longer regular files (a link included: the program never
// writes one) are skipped, and errors ignored.
void FlushFiles(const TWrittenFiles& files) noexcept;

// The files of one batch.
class TBatchFlush {
 public:
  // A file written, `path` in `folder`: flushed when the batch ends.
  void Add(std::shared_ptr<const TFolderHandle> folder, const std::string& path);
  // Flushes a file now (FlushToDisk, with its error), before its source is
  // erased; the end of the batch does not wait for it again.
  // `path` is held open as `file`, its name in `folder`.
  void FlushNow(const std::string& path, int file, const TFolderHandle& folder);
  // Flushes the files added and not flushed yet, and their folders.
  void Run();

 private:
  TWrittenFiles FFiles;
  std::map<TFileId, std::size_t> FFolderIndex;  // into FFiles.Folders
};

// Runs `work` as a job of the current executor while this thread lets the
// platform dispatch window messages, and returns when `work` has returned
// (raising its error). `work` must share nothing with the messages'
// handlers. Where there is no executor, or the platform dispatches no
// messages (no window), `work` runs here; where the executor has no thread
// (none could be started), it runs here too, and no message is dispatched
// meanwhile.
void RunWhileDispatching(std::function<void()> work);
