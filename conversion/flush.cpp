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

namespace {

// The folder that holds the file itself (a link may point elsewhere), for
// the flush of its name.
std::optional<std::string> FolderHoldingFile(const std::string& path) {
  const std::optional<std::string> resolved = RealPath(path);
  if (!resolved) return std::nullopt;
  return FolderOf(*resolved);
}

// A folder that cannot be flushed (some file systems refuse) is no failure.
void FlushFolder(const std::string& folder) {
  const TFileHandle handle(open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (handle) fsync(handle.Get());
}

}  // namespace

void FlushToDisk(int file, const TFolderHandle& folder) {
  if (fsync(file) != 0) throw EWriteError(Messages::SWriteError);
  // A folder held by a path-only descriptor cannot be flushed: skipped, as
  // one whose file system refuses.
  fsync(folder.Get());
}

void FlushFiles(const std::vector<std::string>& paths) noexcept {
  // Non-blocking opens: a name that became a pipe meanwhile must not hang
  // the flush.
  auto openFile = [](const std::string& path) {
    TFileHandle file(open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK));
    struct stat st {};
    if (file && (fstat(file.Get(), &st) != 0 || !S_ISREG(st.st_mode))) file.Reset();
    return file;
  };
  for (const std::string& path : paths) {
    const TFileHandle file = openFile(path);
    if (file) sync_file_range(file.Get(), 0, 0, SYNC_FILE_RANGE_WRITE);
  }
  std::set<std::string> folders;
  for (const std::string& path : paths) {
    const TFileHandle file = openFile(path);
    if (!file) continue;
    fsync(file.Get());
    if (std::optional<std::string> folder = FolderHoldingFile(path)) folders.insert(std::move(*folder));
  }
  for (const std::string& folder : folders) FlushFolder(folder);
}

void TBatchFlush::Add(const std::string& path) { FPaths.push_back(path); }

void TBatchFlush::FlushNow(const std::string& path, int file, const TFolderHandle& folder) {
  FlushToDisk(file, folder);
  FPaths.erase(std::remove(FPaths.begin(), FPaths.end(), path), FPaths.end());
}

void TBatchFlush::Run() {
  if (FPaths.empty()) return;
  std::vector<std::string> paths = std::move(FPaths);
  FPaths.clear();
  RunWhileDispatching([paths = std::move(paths)] { FlushFiles(paths); });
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
