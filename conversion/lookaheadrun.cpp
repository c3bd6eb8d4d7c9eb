// Running the look-ahead's entries (see lookaheadrun.h).
#include "conversion/lookaheadrun.h"

#include <exception>
#include <new>
#include <string>

#include "image/imageerrors.h"
#include "image/paths.h"

TEntryRunner::TEntryRunner(TLookAheadPlan& plan, TExecutor& executor, std::size_t workers)
    : FPlan(plan), FWorkers(workers), FGroup(std::make_unique<TJobGroup>(executor)) {}

void TEntryRunner::StartWorkers() {
  std::size_t more = 0;
  {
    const std::lock_guard<std::mutex> lock(FPlan.Lock);
    if (FPlan.Stopped() || !FGroup) return;
    more = FWorkers - FActive;
    FActive += more;
  }
  for (std::size_t w = 0; w < more; ++w) FGroup->Run([this] { Work(); });
}

void TEntryRunner::Run(TPlannedEntry& entry, TJPEGImage& jpeg, const std::function<void()>& whileRunning) {
  // A core of its own from the load on: an encoding that begins meanwhile
  // on another thread leaves this core to it.
  const TCoreToken busy(&FGroup->Executor());
  auto dropped = [&] { return entry.State == TEntryState::Dropping; };
  TBitmap bitmap;
  bool loaded = false;
  try {
    bitmap.LoadFromFile(entry.Path);
    loaded = true;
  } catch (const std::exception&) {
    // Loaded again at the turn, which raises the error there.
  }
  bool goOn = false;
  {
    const std::lock_guard<std::mutex> lock(FPlan.Lock);
    if (dropped()) {
      entry.State = TEntryState::Dropped;
    } else if (!loaded || bitmap.Empty()) {
      // An empty bitmap too: the batch meets its error at the turn.
      entry.State = TEntryState::LoadFailed;
    } else {
      // What the batch needs at the turn before the encoding ends: which
      // file was loaded, and where.
      entry.Loaded = bitmap.Description();
      entry.State = TEntryState::Encoding;
      goOn = true;
    }
  }
  FPlan.Changed.notify_all();
  if (!goOn) return;
  std::unique_ptr<TUnnamedFile> file;
  bool pictureShort = false;
  std::exception_ptr reportError;
  {
    jpeg.OnProgress = [&](TObject*, TProgressStage stage, std::uint8_t percent, bool, const TRect&,
                          const std::string&) {
      if (stage != psRunning) return;
      {
        const std::lock_guard<std::mutex> lock(FPlan.Lock);
        if (dropped()) throw EAbort(std::string());
        entry.Percent = percent;
      }
      FPlan.Changed.notify_all();
      if (!whileRunning) return;
      try {
        whileRunning();
      } catch (...) {
        // Raised once the entry is no longer worked on; its encoding stops.
        reportError = std::current_exception();
        throw EAbort(std::string());
      }
    };
    try {
      // Checked as the save will check it, in the folder the bitmap was
      // opened through, which also gives the folder the file is made in.
      const TAtomicFile target(bitmap.Folder(), JpegTargetPath(entry.Path));
      jpeg.SetCompressionQuality(entry.Quality);
      jpeg.Assign(bitmap);
      jpeg.Compress();
      pictureShort = jpeg.PictureShort();
      bool write = false;
      {
        const std::lock_guard<std::mutex> lock(FPlan.Lock);
        write = !dropped();
      }
      if (write) file = TUnnamedFile::Write(target, jpeg.CompressedData());
    } catch (const std::exception&) {
      // Encoded again at the turn, which raises the error there.
    }
    jpeg.Assign(TBitmap());
    jpeg.OnProgress = nullptr;
  }
  {
    const std::lock_guard<std::mutex> lock(FPlan.Lock);
    // The reader of the source goes to the entry only now that no worker
    // reads it: the batch takes it from there (TMadeAhead::Wait, Abandon).
    entry.Bitmap = std::move(bitmap);
    if (dropped() || reportError) {
      // Given up: what it made goes (outside the lock).
      entry.State = TEntryState::Dropped;
    } else {
      entry.File = std::move(file);
      entry.PictureShort = pictureShort;
      entry.State = TEntryState::Ended;
    }
  }
  FPlan.Changed.notify_all();
  if (reportError) std::rethrow_exception(reportError);
}

void TEntryRunner::Work() {
  std::unique_lock<std::mutex> lock(FPlan.Lock);
  std::unique_ptr<TJPEGImage> jpeg;
  if (!FSpare.empty()) {
    jpeg = std::move(FSpare.back());
    FSpare.pop_back();
  }
  while (const std::shared_ptr<TPlannedEntry> entry = FPlan.Claim()) {
    lock.unlock();
    try {
      if (!jpeg) jpeg = std::make_unique<TJPEGImage>();
    } catch (const std::bad_alloc&) {
      // No image to encode with: the entry is loaded and encoded at its
      // turn, and this worker ends as if none were left.
      lock.lock();
      entry->State = entry->State == TEntryState::Dropping ? TEntryState::Dropped : TEntryState::LoadFailed;
      FPlan.Changed.notify_all();
      break;
    }
    Run(*entry, *jpeg, nullptr);
    lock.lock();
  }
  --FActive;
  if (jpeg) FSpare.push_back(std::move(jpeg));
}

void TEntryRunner::Stop() {
  std::vector<std::unique_ptr<TUnnamedFile>> spent;
  {
    const std::lock_guard<std::mutex> lock(FPlan.Lock);
    FPlan.Stop(spent);
  }
  if (!FGroup) return;
  FGroup->Cancel();
  try {
    FGroup->Wait();
  } catch (...) {
    // A worker that could not begin left nothing.
  }
  FGroup.reset();
  FSpare.clear();
  // Whatever a worker finished meanwhile it has dropped itself.
}
