// Durability (see flush.h).
#include "conversion/flush.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <functional>
#include <optional>
#include <set>

#include "image/executor.h"
#include "image/imageerrors.h"
#include "image/paths.h"
#include "image/posixfile.h"
#include "platform/application.h"

void FlushToDisk(int file, const TFolderHandle& folder) {
  if (fsync(file) != 0) throw EWriteError(Messages::SWriteError);
  // A folder held by a path-only descriptor cannot be flushed: skipped, as
  // one whose file system refuses.
  fsync(folder.Get());
}

void FlushFiles(const TWrittenFiles& files) noexcept {
  // Non-blocking opens: a name that became a pipe meanwhile must not hang
  // the flush.
  auto openFile = [&files](const TWrittenName& written) {
    TFileHandle file;
    file.Reset(openat(files.Folders[written.Folder]->Get(), ExtractFileName(written.Name).c_str(),
                      O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOFOLLOW));
    struct stat st {};
    if (file && (fstat(file.Get(), &st) != 0 || !S_ISREG(st.st_mode))) file.Reset();
    return file;
  };
  // Every file's write-back is started before the first is waited for, so
  // the disk takes them together; one file has nothing to overlap with.
  if (files.Names.size() > 1) {
    for (const TWrittenName& written : files.Names) {
      const TFileHandle file = openFile(written);
      if (file) sync_file_range(file.Get(), 0, 0, SYNC_FILE_RANGE_WRITE);
    }
  }
  std::vector<bool> flushed(files.Folders.size());
  for (const TWrittenName& written : files.Names) {
    const TFileHandle file = openFile(written);
    if (!file) continue;
    fsync(file.Get());
    // A folder that cannot be flushed (a path-only descriptor, a file
    // system that refuses) is no failure.
    if (!flushed[written.Folder]) fsync(files.Folders[written.Folder]->Get());
    flushed[written.Folder] = true;
  }
}

void TBatchFlush::Add(std::shared_ptr<const TFolderHandle> folder, const std::string& path) {
  if (!folder) return;
  const auto [at, added] = FFolderIndex.try_emplace(folder->Id(), FFiles.Folders.size());
  if (added) FFiles.Folders.push_back(std::move(folder));
  FFiles.Names.push_back({at->second, path});
}

void TBatchFlush::FlushNow(const std::string& path, int file, const TFolderHandle& folder) {
  FlushToDisk(file, folder);
  std::erase_if(FFiles.Names, [&](const TWrittenName& written) { return written.Name == path; });
}

void TBatchFlush::Run() {
  if (FFiles.Names.empty()) return;
  TWrittenFiles files = std::move(FFiles);
  FFiles = TWrittenFiles();
  FFolderIndex.clear();
  RunWhileDispatching([files = std::move(files)] { FlushFiles(files); });
}

void RunWhileDispatching(std::function<void()> work) {
  // Where nothing dispatches messages (the terminal program) a job would only
  // cost its hand-over.
  TExecutor* executor = TExecutor::Current();
  if (!Application->OnProcessMessages || !executor) {
    work();
    return;
  }
  TJobGroup job(*executor);
  job.Run(std::move(work));
  // Between two rounds of dispatching the thread waits for the job, at most
  // a few milliseconds, so no message waits longer than that. An error of
  // the window's leaves the job to end while the group goes. With no pool
  // thread to take it (none could be started) the job runs at the Wait,
  // here, and the window waits.
  if (job.Served()) {
    do {
      Application->ProcessMessages();
    } while (!job.WaitFor(std::chrono::milliseconds(10)));
  }
  job.Wait();
}
