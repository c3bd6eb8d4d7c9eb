// The executor (see executor.h).
#include "image/executor.h"

#include <malloc.h>

#include <algorithm>
#include <system_error>
#include <utility>

namespace {

std::atomic<TExecutor*> gCurrent{nullptr};
thread_local unsigned tTokens = 0;  // the TCoreTokens this thread holds

}  // namespace

TExecutor::TExecutor(unsigned threads)
    : FThreads(std::max(1u, threads)), FFreeTokens(FThreads), FBefore(gCurrent.exchange(this)) {
#ifdef __GLIBC__
  // glibc maps a large allocation for itself, but once one is freed it
  // raises that bound to the freed size (up to 32 MiB), and from then on
  // buffers as large come from the freeing thread's own heap and stay there
  // as spare room when freed: each pool thread would hold the largest
  // picture's compressed data it met for as long as the program runs. A
  // fixed bound keeps the buffers of pictures mapped, so they go back to
  // the system as their job ends (an image keeps up to 2 MiB of its own,
  // jpegimage.cpp); smaller ones are reused from the heaps as before.
  mallopt(M_MMAP_THRESHOLD, 2 << 20);
#endif
  FPool.reserve(FThreads);
}

TExecutor::~TExecutor() {
  {
    const std::lock_guard<std::mutex> lock(FLock);
    FStop = true;
  }
  FQueued.notify_all();
  for (std::thread& thread : FPool) thread.join();
  gCurrent.store(FBefore);
}

TExecutor* TExecutor::Current() { return gCurrent.load(); }

unsigned TExecutor::TryTakeTokens(unsigned most) {
  unsigned free = FFreeTokens.load();
  unsigned take = 0;
  do {
    take = std::min(free, most);
    if (take == 0) return 0;
  } while (!FFreeTokens.compare_exchange_weak(free, free - take));
  return take;
}

void TExecutor::GiveTokens(unsigned count) {
  if (count == 0) return;
  FFreeTokens += count;
  FFreeTokens.notify_all();
}

void TExecutor::TakeToken() {
  for (;;) {
    if (TryTakeTokens(1) == 1) return;
    FFreeTokens.wait(0);
  }
}

bool TExecutor::Queue(TJobGroup& group, std::function<void()>& work) {
  {
    const std::lock_guard<std::mutex> lock(FLock);
    if (!FPoolFull) {
      try {
        // The new thread waits for this lock before it looks at the queue.
        FPool.emplace_back([this] { Serve(); });
      } catch (const std::system_error&) {
        // Fewer threads: a group's Wait runs whatever they do not reach.
        FPoolFull = true;
      }
      if (FPool.size() == FThreads) FPoolFull = true;
    }
    if (FPool.empty()) return false;
    ++group.FUnfinished;
    FQueue.push_back({&group, std::move(work)});
  }
  FQueued.notify_one();
  return true;
}

std::vector<std::function<void()>> TExecutor::TakeQueued(TJobGroup& group) {
  std::vector<std::function<void()>> taken;
  const std::lock_guard<std::mutex> lock(FLock);
  for (auto job = FQueue.begin(); job != FQueue.end();) {
    if (job->Group != &group) {
      ++job;
      continue;
    }
    taken.push_back(std::move(job->Work));
    job = FQueue.erase(job);
  }
  return taken;
}

void TExecutor::Serve() {
  std::unique_lock<std::mutex> lock(FLock);
  for (;;) {
    FQueued.wait(lock, [this] { return FStop || !FQueue.empty(); });
    if (FQueue.empty()) return;
    TJob job = std::move(FQueue.front());
    FQueue.pop_front();
    lock.unlock();
    std::exception_ptr error;
    try {
      job.Work();
    } catch (...) {
      error = std::current_exception();
    }
    job.Work = nullptr;  // what it captured goes before the group hears of the end
    lock.lock();
    job.Group->Ended(error);
  }
}

TCoreToken::TCoreToken(TExecutor* executor) {
  if (tTokens++ > 0 || !executor) return;
  executor->TakeToken();
  FTaken = executor;
}

TCoreToken::~TCoreToken() {
  --tTokens;
  if (FTaken) FTaken->GiveTokens(1);
}

bool TCoreToken::ThisThreadHolds() { return tTokens > 0; }

TJobGroup::~TJobGroup() {
  Cancel();
  std::unique_lock<std::mutex> lock(FExecutor.FLock);
  FChanged.wait(lock, [this] { return FUnfinished == 0; });
}

void TJobGroup::Run(std::function<void()> work) {
  // With no pool thread to run it, it runs here and now, as Wait would.
  if (!FExecutor.Queue(*this, work)) {
    try {
      work();
    } catch (...) {
      const std::lock_guard<std::mutex> lock(FExecutor.FLock);
      if (!FError) FError = std::current_exception();
    }
  }
}

void TJobGroup::Cancel() {
  const std::size_t dropped = FExecutor.TakeQueued(*this).size();
  const std::lock_guard<std::mutex> lock(FExecutor.FLock);
  FUnfinished -= dropped;
}

// Called with the executor's lock held.
void TJobGroup::Ended(std::exception_ptr error) {
  if (error && !FError) FError = error;
  --FUnfinished;
  FChanged.notify_all();
}

void TJobGroup::Wait() {
  for (std::function<void()>& work : FExecutor.TakeQueued(*this)) {
    std::exception_ptr error;
    try {
      work();
    } catch (...) {
      error = std::current_exception();
    }
    work = nullptr;
    const std::lock_guard<std::mutex> lock(FExecutor.FLock);
    Ended(error);
  }
  std::exception_ptr error;
  {
    std::unique_lock<std::mutex> lock(FExecutor.FLock);
    FChanged.wait(lock, [this] { return FUnfinished == 0; });
    error = std::exchange(FError, nullptr);
  }
  if (error) std::rethrow_exception(error);
}

bool TJobGroup::WaitFor(std::chrono::milliseconds time) {
  std::unique_lock<std::mutex> lock(FExecutor.FLock);
  return FChanged.wait_for(lock, time, [this] { return FUnfinished == 0; });
}
