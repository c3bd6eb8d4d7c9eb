// The batch's side of its look-ahead (see lookahead.h): the turn, and the
// wait for an entry a worker makes.
//
// The batch takes the entry of its turn itself when no worker has begun it;
// the workers take the first free entries after the turn, at most a few
// ahead of it, so that the unnamed files and open bitmaps waiting for their
// turn stay few. A worker publishes the load at once (the batch needs its
// outcome before the overwrite question, not the encoding). While the batch
// waits for a worker's encoding it runs a free entry itself instead of
// idling: it is one of the cores.
#include "conversion/lookahead.h"

#include <algorithm>
#include <chrono>
#include <exception>
#include <string>
#include <vector>

#include "conversion/lookaheadplan.h"
#include "conversion/lookaheadrun.h"
#include "image/executor.h"
#include "image/filestamp.h"
#include "image/jpegimage.h"
#include "image/paths.h"

namespace {

// Between two rounds of message dispatching the batch waits at most this long.
constexpr std::chrono::milliseconds kDispatchPause{10};

}  // namespace

struct TLookAhead::TState {
  TState(TConversionWindow& window, const TStrings& files, std::size_t first, std::size_t depth, std::uint8_t quality,
         TExecutor& executor, std::size_t workers)
      : Window(window), Plan(files, first, depth, quality), Runner(Plan, executor, workers) {}

  TConversionWindow& Window;
  TLookAheadPlan Plan;
  TEntryRunner Runner;
  // The batch's own image for the entries it runs while it waits.
  std::unique_ptr<TJPEGImage> Helper;

  // One round of waiting on the batch's thread: the window dispatches its
  // messages (and may move the quality for the entries begun next), or,
  // with nothing to dispatch, the thread sleeps until an entry changes.
  void Pause(std::unique_lock<std::mutex>& lock) {
    if (!Window.DispatchesMessages()) {
      Plan.Changed.wait(lock);
      return;
    }
    Plan.Changed.wait_for(lock, kDispatchPause);
    lock.unlock();
    Window.ProcessMessages();
    const int quality = Window.QualityPosition();
    lock.lock();
    Plan.SetQuality(static_cast<std::uint8_t>(quality));
  }

  // Waits on the batch's thread while a worker holds `entry`, passing its
  // progress on and running free entries meanwhile when `help`.
  void WaitWhileWorkedOn(std::unique_lock<std::mutex>& lock, TPlannedEntry& entry,
                         const std::function<void(std::uint8_t)>& onRunning, bool help) {
    int shown = -1;
    // Passes the entry's progress on, when it moved; the lock is not held.
    auto showProgress = [&] {
      int percent;
      {
        const std::lock_guard<std::mutex> inner(Plan.Lock);
        percent = entry.Percent;
      }
      if (percent < 0 || percent == shown) return;
      shown = percent;
      if (onRunning) onRunning(static_cast<std::uint8_t>(percent));
    };
    while (entry.WorkedOn()) {
      if (entry.Percent >= 0 && entry.Percent != shown) {
        lock.unlock();
        showProgress();
        lock.lock();
        continue;
      }
      const std::shared_ptr<TPlannedEntry> other = help ? Plan.Claim() : nullptr;
      if (!other) {
        Pause(lock);
        continue;
      }
      lock.unlock();
      if (!Helper) Helper = std::make_unique<TJPEGImage>();
      // The entry run here reports at the encoder's pace: at each report
      // the turn's progress is shown and messages are dispatched, as an
      // encoding on this thread always does. An error of the window's is
      // the batch's: it ends that entry here and is raised once it has
      // ended.
      Runner.Run(*other, *Helper, [&] {
        showProgress();
        Window.ProcessMessages();
      });
      lock.lock();
    }
    lock.unlock();
    showProgress();
    lock.lock();
  }
};

TMadeAhead::TMadeAhead(std::shared_ptr<TLookAhead::TState> state, std::shared_ptr<TPlannedEntry> entry,
                       std::uint8_t quality, TBitmap loaded)
    : FState(std::move(state)), FEntry(std::move(entry)), FQuality(quality), FLoaded(std::move(loaded)) {}

TMadeAhead::~TMadeAhead() {
  if (!FOpen) return;
  // Given up without waiting: the worker stops at its next report, and
  // what it made goes. (Dropping a file can fail in no way that matters.)
  std::unique_ptr<TUnnamedFile> spent;
  const std::lock_guard<std::mutex> lock(FState->Plan.Lock);
  spent = TLookAheadPlan::Drop(*FEntry);
}

TMadeAheadResult TMadeAhead::Wait(const std::function<void(std::uint8_t)>& onRunning) {
  FOpen = false;
  std::unique_lock<std::mutex> lock(FState->Plan.Lock);
  FState->WaitWhileWorkedOn(lock, *FEntry, onRunning, true);
  TMadeAheadResult result;
  result.Bitmap = std::move(FEntry->Bitmap);
  if (FEntry->State == TEntryState::Ended) {
    result.File = std::move(FEntry->File);
    result.PictureShort = FEntry->PictureShort;
  }
  return result;
}

TBitmap TMadeAhead::Abandon() {
  FOpen = false;
  std::unique_lock<std::mutex> lock(FState->Plan.Lock);
  if (FEntry->WorkedOn()) FEntry->State = TEntryState::Dropping;
  FState->WaitWhileWorkedOn(lock, *FEntry, nullptr, false);
  TBitmap bitmap = std::move(FEntry->Bitmap);
  std::unique_ptr<TUnnamedFile> spent = TLookAheadPlan::Drop(*FEntry);
  lock.unlock();
  return bitmap;
}

namespace {

// The first bitmap's index in `files` (the batch's own from the start), and
// how many there are.
std::pair<std::size_t, std::size_t> Bitmaps(const TStrings& files) {
  std::size_t first = 0, count = 0;
  for (std::size_t i = 0; i < files.size(); ++i) {
    if (!IsBitmapEntry(files[i])) continue;
    if (count++ == 0) first = i;
  }
  return {first, count};
}

}  // namespace

TLookAhead::TLookAhead(TConversionWindow& window, const TStrings& files, TExecutor& executor) {
  const auto [first, bitmaps] = Bitmaps(files);
  const std::size_t threads = executor.Threads();
  if (threads < 2 || bitmaps < 2) return;
  const std::size_t workers = std::min(threads - 1, bitmaps - 1);
  F = std::make_shared<TState>(window, files, first, 2 * (workers + 1),
                               static_cast<std::uint8_t>(window.QualityPosition()), executor, workers);
  FBatchBusy = std::make_unique<TCoreToken>(&executor);
  F->Runner.StartWorkers();
}

TLookAhead::~TLookAhead() {
  if (F) F->Runner.Stop();
}

std::unique_ptr<TMadeAhead> TLookAhead::Take(std::size_t entry, std::uint8_t quality) {
  if (!F) return nullptr;
  TState& state = *F;
  std::vector<std::unique_ptr<TUnnamedFile>> spent;
  std::shared_ptr<TPlannedEntry> turn;
  {
    const std::lock_guard<std::mutex> lock(state.Plan.Lock);
    turn = state.Plan.MoveTurn(entry, quality, spent);
  }
  // Workers for the entries now within reach.
  state.Runner.StartWorkers();
  if (!turn) return nullptr;  // none was planned for it
  std::unique_lock<std::mutex> lock(state.Plan.Lock);
  if (turn->State == TEntryState::Planned) {
    turn->State = TEntryState::Batch;
    return nullptr;
  }
  while (turn->State == TEntryState::Loading) state.Pause(lock);
  if (turn->State != TEntryState::Encoding && turn->State != TEntryState::Ended) {
    spent.push_back(TLookAheadPlan::Drop(*turn));
    return nullptr;
  }
  TBitmap loaded = turn->Loaded;
  const std::uint8_t begunAt = turn->Quality;
  lock.unlock();
  // A file changed or replaced since it was loaded is loaded again.
  if (!(StampIn(*loaded.Folder(), turn->Path) == loaded.SourceStamp())) {
    lock.lock();
    spent.push_back(TLookAheadPlan::Drop(*turn));
    return nullptr;
  }
  return std::unique_ptr<TMadeAhead>(new TMadeAhead(F, turn, begunAt, std::move(loaded)));
}
