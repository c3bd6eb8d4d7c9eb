// Running the entries of a batch's look-ahead: one entry at a time on a
// thread (load, publish the load, encode, write the unnamed file), and the
// workers, jobs of the executor that run the entries the plan gives them
// until none is within reach (lookaheadplan.h).
#pragma once

#include <cstddef>
#include <functional>
#include <memory>
#include <vector>

#include "conversion/lookaheadplan.h"
#include "image/executor.h"
#include "image/jpegimage.h"

class TEntryRunner {
 public:
  // Up to `workers` workers on `executor` at a time, for `plan`.
  TEntryRunner(TLookAheadPlan& plan, TExecutor& executor, std::size_t workers);
  // Stop has been called.
  ~TEntryRunner() = default;
  TEntryRunner(const TEntryRunner&) = delete;
  TEntryRunner& operator=(const TEntryRunner&) = delete;

  std::size_t Workers() const { return FWorkers; }

  // Starts workers up to their number (the plan's lock not held).
  void StartWorkers();
  // Runs `entry`, claimed by this thread, with `jpeg`; `whileRunning` runs
  // at each progress report of its encoding (the lock not held). An error
  // the load or the encoding meets is not raised: the batch meets it again
  // at the entry's turn. One `whileRunning` raises goes through, once the
  // entry is no longer worked on.
  void Run(TPlannedEntry& entry, TJPEGImage& jpeg, const std::function<void()>& whileRunning);
  // The workers not begun never begin; returns once the others have ended.
  // The plan is stopped first.
  void Stop();

 private:
  // One worker: runs the entries the plan gives it until none is left
  // within reach, so it holds no pool thread while it waits for the turn.
  void Work();

  TLookAheadPlan& FPlan;
  const std::size_t FWorkers;
  // Under the plan's lock: the workers started and not ended, and the
  // images of those that ended, for the next ones (an image's compressor is
  // set up once).
  std::size_t FActive = 0;
  std::vector<std::unique_ptr<TJPEGImage>> FSpare;
  // Last: the workers have ended before anything they use goes. Gone once
  // stopped: the batch's executor ends with the batch.
  std::unique_ptr<TJobGroup> FGroup;
};
