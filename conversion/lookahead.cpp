// The batch's look-ahead (see lookahead.h).
//
// Entries are jobs, taken in order: the batch takes the job of its turn
// itself when no worker has begun it, and the workers take the first free
// jobs after the turn, at most a few ahead of it, so that the unnamed files
// and open bitmaps waiting for their turn stay few. A worker loads the
// bitmap (published at once: the batch needs the load's outcome before the
// overwrite question, not the encoding), then encodes it and writes the
// unnamed file. While the batch waits for a worker's encoding it takes a free
// job itself instead of idling: it is one of the cores. Everything the jobs
// share is under one lock; the bitmap a worker loaded is read by the batch
// only once that worker's encoding has ended (or been given up).
#include "conversion/lookahead.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <exception>
#include <functional>
#include <mutex>
#include <new>
#include <string>
#include <vector>

#include "image/atomicfile.h"
#include "image/executor.h"
#include "image/filestamp.h"
#include "image/imageerrors.h"
#include "image/jpegimage.h"
#include "image/paths.h"
#include "platform/application.h"

namespace {

// Between two rounds of message dispatching the batch waits at most this long.
constexpr std::chrono::milliseconds kDispatchPause{10};

}  // namespace

struct TLookAhead::TJob {
  TJob(std::size_t entry, const std::string& path) : Entry(entry), Path(path) {}
  const std::size_t Entry;  // in the batch's list
  const std::string& Path;  // the list's own, which outlives the look-ahead
  bool Claimed = false;     // by a worker, or by the batch for its turn
  bool Loaded = false;      // the load ended: Bitmap holds the picture when LoadOk
  bool LoadOk = false;
  bool Ended = false;         // the encoding ended: File holds it when it worked
  bool PictureShort = false;  // of the picture in File
  std::uint8_t Quality = 0;
  int Percent = -1;  // the last progress reported
  TBitmap Bitmap;
  std::unique_ptr<TUnnamedFile> File;
  // The batch will not take it: its encoding stops at its next report.
  std::atomic<bool> Dropped{false};
};

struct TLookAhead::TCore {
  TCore(TConversionWindow& window, const TStrings& files, TExecutor& executor)
      : Window(window), Files(files), Group(std::make_unique<TJobGroup>(executor)) {}

  TConversionWindow& Window;
  const TStrings& Files;
  std::mutex Lock;
  std::condition_variable Changed;
  // The jobs from the turn's on, in list order: made as they come within
  // reach, dropped once the batch is past them, so a list of any length
  // costs only these.
  std::deque<std::shared_ptr<TJob>> Jobs;
  std::size_t TurnEntry = 0;  // the entry whose turn it is
  std::size_t NextEntry = 0;  // the first entry after the last job made
  std::size_t Depth = 0;      // how many jobs after the turn may be begun
  std::uint8_t Quality = 0;   // for the jobs begun now
  bool Stopped = false;
  // The look-ahead's jobs: each takes free jobs until none is within reach,
  // and more are started as the turn moves on, at most Workers at a time.
  // Gone once stopped: the batch's executor ends with the batch.
  std::unique_ptr<TJobGroup> Group;
  std::size_t Workers = 0;
  std::size_t Active = 0;
  // The images of the jobs that ended, for the next ones: an image's
  // compressor is set up once.
  std::vector<std::unique_ptr<TJPEGImage>> Spare;
  // The batch's own image for the jobs it takes while it waits.
  std::unique_ptr<TJPEGImage> Helper;

  static bool Dispatching() { return static_cast<bool>(Application->OnProcessMessages); }

  // The first job after the turn that nobody has begun, within reach.
  std::shared_ptr<TJob> FreeJob() {
    std::size_t ahead = 0;
    for (const auto& job : Jobs) {
      if (job->Entry <= TurnEntry) continue;
      ++ahead;
      if (!job->Claimed) return job;
    }
    while (ahead < Depth && NextEntry < Files.size()) {
      const std::size_t entry = NextEntry++;
      if (!IsBitmapEntry(Files[entry])) continue;
      Jobs.push_back(std::make_shared<TJob>(entry, Files[entry]));
      return Jobs.back();
    }
    return nullptr;
  }

  void Claim(TJob& job) {
    job.Claimed = true;
    job.Quality = Quality;
  }

  // What the batch will not take: its runner stops, its file and bitmap go.
  // Returns the file so it is closed outside the lock.
  static std::unique_ptr<TUnnamedFile> Drop(TJob& job) {
    job.Dropped = true;
    job.Bitmap = TBitmap();
    return std::move(job.File);
  }

  // Loads and encodes one job on this thread with `jpeg`. `whileRunning`
  // runs at each progress report of the encoding.
  void Run(TJob& job, TJPEGImage& jpeg, const std::function<void()>& whileRunning) {
    // A core of its own from the load on: an encoding that begins meanwhile
    // on another thread leaves this core to it.
    const TCoreToken busy(&Group->Executor());
    TBitmap bitmap;
    bool loaded = false;
    try {
      bitmap.LoadFromFile(job.Path);
      loaded = true;
    } catch (const std::exception&) {
      // Loaded again at the turn, which raises the error there.
    }
    {
      const std::lock_guard<std::mutex> lock(Lock);
      if (!job.Dropped) job.Bitmap = bitmap;
      job.LoadOk = loaded;
      job.Loaded = true;
    }
    Changed.notify_all();
    std::unique_ptr<TUnnamedFile> file;
    bool pictureShort = false;
    if (loaded && !bitmap.Empty() && !job.Dropped) {
      jpeg.OnProgress = [this, &job, &whileRunning](TObject*, TProgressStage stage, std::uint8_t percent, bool,
                                                    const TRect&, const std::string&) {
        if (stage != psRunning) return;
        if (job.Dropped) throw EAbort(std::string());
        {
          const std::lock_guard<std::mutex> lock(Lock);
          job.Percent = percent;
        }
        Changed.notify_all();
        if (whileRunning) whileRunning();
      };
      try {
        // Checked as the save will check it, which also gives the folder
        // the file is made in.
        const TAtomicFile target(JpegTargetPath(job.Path));
        jpeg.SetCompressionQuality(job.Quality);
        jpeg.Assign(bitmap);
        jpeg.Compress();
        pictureShort = jpeg.PictureShort();
        if (!job.Dropped) file = TUnnamedFile::Write(target.Folder(), jpeg.CompressedData());
      } catch (const std::exception&) {
        // Encoded again at the turn, which raises the error there.
      }
      jpeg.Assign(TBitmap());
      jpeg.OnProgress = nullptr;
    }
    {
      const std::lock_guard<std::mutex> lock(Lock);
      if (!job.Dropped) job.File = std::move(file);
      job.PictureShort = pictureShort;
      job.Ended = true;
    }
    Changed.notify_all();
  }

  // One job of the executor's: takes free jobs until none is left within
  // reach, so it holds no pool thread while it waits for the turn.
  void Work() {
    std::unique_lock<std::mutex> lock(Lock);
    std::unique_ptr<TJPEGImage> jpeg;
    if (!Spare.empty()) {
      jpeg = std::move(Spare.back());
      Spare.pop_back();
    }
    for (;;) {
      std::shared_ptr<TJob> job;
      if (Stopped || !(job = FreeJob())) break;
      Claim(*job);
      lock.unlock();
      try {
        if (!jpeg) jpeg = std::make_unique<TJPEGImage>();
        Run(*job, *jpeg, nullptr);
      } catch (const std::bad_alloc&) {
        // No image to encode with: the job is loaded and encoded at its
        // turn, and this one ends as if no job were left.
        lock.lock();
        job->Ended = true;
        job->Loaded = true;
        Changed.notify_all();
        break;
      }
      job.reset();
      lock.lock();
    }
    --Active;
    if (jpeg) Spare.push_back(std::move(jpeg));
  }

  // How many more jobs of Work to start now (the lock held); they are
  // started once it is let go.
  std::size_t ToStart() {
    const std::size_t more = Stopped ? 0 : Workers - Active;
    Active += more;
    return more;
  }
  void Start(std::size_t count) {
    for (std::size_t w = 0; w < count; ++w) Group->Run([this] { Work(); });
  }

  // One round of waiting on the batch's thread: the window dispatches its
  // messages (and may move the quality for the jobs begun next), or, with no
  // window, the thread sleeps until a job reports.
  void Pause(std::unique_lock<std::mutex>& lock) {
    if (!Dispatching()) {
      Changed.wait(lock);
      return;
    }
    Changed.wait_for(lock, kDispatchPause);
    lock.unlock();
    Application->ProcessMessages();
    const int quality = Window.QualityPosition();
    lock.lock();
    Quality = static_cast<std::uint8_t>(quality);
  }

  // Waits on the batch's thread until `job` has ended, passing its progress
  // on and taking free jobs meanwhile when `help`.
  void WaitEnded(std::unique_lock<std::mutex>& lock, TJob& job, const std::function<void(std::uint8_t)>& onRunning,
                 bool help) {
    int shown = -1;
    // Passes the job's progress on, when it moved; the lock is not held.
    auto showProgress = [&] {
      int percent;
      {
        const std::lock_guard<std::mutex> inner(Lock);
        percent = job.Percent;
      }
      if (percent < 0 || percent == shown) return;
      shown = percent;
      if (onRunning) onRunning(static_cast<std::uint8_t>(percent));
    };
    for (;;) {
      if (Stopped || job.Ended) break;
      if (job.Percent >= 0 && job.Percent != shown) {
        lock.unlock();
        showProgress();
        lock.lock();
        continue;
      }
      const std::shared_ptr<TJob> other = help ? FreeJob() : nullptr;
      if (!other) {
        Pause(lock);
        continue;
      }
      Claim(*other);
      lock.unlock();
      if (!Helper) Helper = std::make_unique<TJPEGImage>();
      // The job taken here reports at the encoder's pace: at each report
      // the turn's progress is shown and messages are dispatched, as an
      // encoding on this thread always does. An error of the window's is
      // the batch's: it ends the job here and is raised once it has ended.
      std::exception_ptr windowError;
      Run(*other, *Helper, [&] {
        try {
          showProgress();
          Application->ProcessMessages();
        } catch (...) {
          windowError = std::current_exception();
          other->Dropped = true;
          throw EAbort(std::string());
        }
      });
      if (windowError) std::rethrow_exception(windowError);
      lock.lock();
    }
    lock.unlock();
    showProgress();
    lock.lock();
  }

  void Stop() {
    std::vector<std::unique_ptr<TUnnamedFile>> spent;
    {
      const std::lock_guard<std::mutex> lock(Lock);
      Stopped = true;
      for (const auto& job : Jobs) spent.push_back(Drop(*job));
    }
    Changed.notify_all();
    if (!Group) return;
    Group->Cancel();
    try {
      Group->Wait();
    } catch (...) {
      // A job that could not begin (no memory for its image) left nothing.
    }
    Group.reset();
    Spare.clear();
    // Whatever a job finished meanwhile it has dropped itself.
  }
};

TMadeAhead::TMadeAhead(std::shared_ptr<TLookAhead::TCore> core, std::shared_ptr<TLookAhead::TJob> job,
                       std::uint8_t quality)
    : FCore(std::move(core)), FJob(std::move(job)), FQuality(quality) {}

TMadeAhead::~TMadeAhead() {
  if (!FOpen) return;
  // Given up without waiting: the job stops at its next report, and drops
  // what it made. (Dropping a file can fail in no way that matters.)
  std::unique_ptr<TUnnamedFile> spent;
  const std::lock_guard<std::mutex> lock(FCore->Lock);
  spent = TLookAhead::TCore::Drop(*FJob);
}

std::unique_ptr<TUnnamedFile> TMadeAhead::Wait(const std::function<void(std::uint8_t)>& onRunning) {
  FOpen = false;
  std::unique_lock<std::mutex> lock(FCore->Lock);
  FCore->WaitEnded(lock, *FJob, onRunning, true);
  if (FCore->Stopped) return nullptr;
  FPictureShort = FJob->PictureShort;
  return std::move(FJob->File);
}

void TMadeAhead::Abandon() {
  FOpen = false;
  FJob->Dropped = true;
  std::unique_lock<std::mutex> lock(FCore->Lock);
  FCore->WaitEnded(lock, *FJob, nullptr, false);
  std::unique_ptr<TUnnamedFile> spent = TLookAhead::TCore::Drop(*FJob);
  lock.unlock();
}

TLookAhead::TLookAhead(TConversionWindow& window, const TStrings& files, TExecutor& executor)
    : F(std::make_shared<TCore>(window, files, executor)) {
  TCore& core = *F;
  std::size_t bitmaps = 0;
  for (const std::string& file : files) {
    if (!IsBitmapEntry(file)) continue;
    // The first one is the batch's own from the start.
    if (bitmaps++ == 0) core.TurnEntry = core.NextEntry = static_cast<std::size_t>(&file - files.data());
  }
  const std::size_t threads = executor.Threads();
  if (threads < 2 || bitmaps < 2) return;
  const std::size_t workers = std::min(threads - 1, bitmaps - 1);
  core.NextEntry = core.TurnEntry + 1;
  core.Depth = 2 * (workers + 1);
  core.Quality = static_cast<std::uint8_t>(window.QualityPosition());
  FBatchBusy = std::make_unique<TCoreToken>(&executor);
  core.Workers = workers;
  std::size_t start = 0;
  {
    const std::lock_guard<std::mutex> lock(core.Lock);
    start = core.ToStart();
  }
  core.Start(start);
}

TLookAhead::~TLookAhead() { F->Stop(); }

std::unique_ptr<TMadeAhead> TLookAhead::Take(std::size_t entry, std::uint8_t quality, TBitmap& bitmap) {
  TCore& core = *F;
  if (core.Workers == 0) return nullptr;
  std::vector<std::unique_ptr<TUnnamedFile>> spent;
  std::unique_lock<std::mutex> lock(core.Lock);
  // The jobs before this turn are over: what the batch did not take goes.
  while (!core.Jobs.empty() && core.Jobs.front()->Entry < entry) {
    spent.push_back(TCore::Drop(*core.Jobs.front()));
    core.Jobs.pop_front();
  }
  core.TurnEntry = entry;
  core.NextEntry = std::max(core.NextEntry, entry + 1);
  core.Quality = quality;
  core.Changed.notify_all();
  // Jobs for the entries now within reach.
  if (const std::size_t start = core.ToStart(); start > 0) {
    lock.unlock();
    core.Start(start);
    lock.lock();
  }
  if (core.Jobs.empty() || core.Jobs.front()->Entry != entry) return nullptr;  // no job was made for it
  const std::shared_ptr<TJob> job = core.Jobs.front();
  if (!job->Claimed) {
    job->Claimed = true;  // the batch's own
    return nullptr;
  }
  while (!job->Loaded && !core.Stopped) core.Pause(lock);
  const bool usable = job->LoadOk && !job->Bitmap.Empty();
  const TFileStamp loaded = job->Bitmap.SourceStamp();
  lock.unlock();
  // A file changed or replaced since it was loaded is loaded again.
  if (!usable || !(StampIn(*job->Bitmap.Folder(), job->Path) == loaded)) {
    lock.lock();
    spent.push_back(TCore::Drop(*job));
    return nullptr;
  }
  lock.lock();
  bitmap = job->Bitmap;
  const std::uint8_t begunAt = job->Quality;
  lock.unlock();
  return std::unique_ptr<TMadeAhead>(new TMadeAhead(F, job, begunAt));
}
