// The executor (see executor.h).
#include "image/executor.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <system_error>
#include <utility>

namespace {

// Runs queued jobs on a pool that grows with the jobs and counts the cores in use with tokens. A
// job goes from Run into the shared queue, then to Serve on a pool thread or RunHere on the
// waiting thread, and both report to Ended. One lock, FLock, guards the queue, the pool's growth
// and each group's count and error. Tokens are apart from it, in an atomic counter, and queueing a
// job takes none.
std::atomic<TExecutor*> gCurrent{nullptr};
thread_local unsigned tTokens = 0;                 // the TCoreTokens this thread holds
thread_local const TJobGroup* tRunning = nullptr;  // the group of the job this thread runs

// A rule of the executor's broken by its caller: a wait that could never
// end. Better the process ends now, saying why, than hangs.
void Require(bool holds, const char* rule) {
  if (holds) return;
  std::fprintf(stderr, "velmora32: executor: %s\n", rule);
  std::abort();
}

// Marks this thread as running a job of `group` while it lives.
class TRunningJob {
 public:
  // The outer group is kept because a job may wait for another group and run that group's jobs
  // here.
  explicit TRunningJob(const TJobGroup& group) : FOuter(std::exchange(tRunning, &group)) {}
  ~TRunningJob() { tRunning = FOuter; }
  TRunningJob(const TRunningJob&) = delete;
  TRunningJob& operator=(const TRunningJob&) = delete;

 private:
  const TJobGroup* FOuter;
};

}  // namespace

TExecutor::TExecutor(unsigned threads)
    : FThreads(std::max(1u, threads)), FFreeTokens(FThreads), FBefore(gCurrent.exchange(this)) {
  FPool.reserve(FThreads);
}

TExecutor::~TExecutor() {
  {
    const std::lock_guard<std::mutex> lock(FLock);
    FStop = true;
  }
  FQueued.notify_all();
  // Workers leave only when the queue is empty, so jobs still queued run before the join returns.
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
    // Sleeps only while the count is 0; another thread may take the token first, hence the loop.
    FFreeTokens.wait(0);
  }
}

void TExecutor::Queue(TJobGroup& group, std::function<void()> work) {
  {
    const std::lock_guard<std::mutex> lock(FLock);
    if (FPool.size() < FThreads) {
      try {
        // The new thread waits for this lock before it looks at the queue.
        FPool.emplace_back([this] { Serve(); });
      } catch (const std::system_error&) {
        // No thread now: the job waits for one, or for its group's Wait.
      }
    }
    // Counted under the lock that publishes the job, so no worker can end it before it counts.
    ++group.FUnfinished;
    FQueue.push_back({&group, std::move(work)});
  }
  FQueued.notify_one();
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
      const TRunningJob running(*job.Group);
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
  // Only the outermost token on a thread takes from the executor; nested ones just raise the
  // count, so they cannot wait for a token their own thread holds.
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
  Require(tRunning != this, "a job waits for its own group");
  Cancel();
  std::unique_lock<std::mutex> lock(FExecutor.FLock);
  FChanged.wait(lock, [this] { return FUnfinished == 0; });
}

void TJobGroup::Run(std::function<void()> work) { FExecutor.Queue(*this, std::move(work)); }

bool TJobGroup::Served() const {
  const std::lock_guard<std::mutex> lock(FExecutor.FLock);
  return !FExecutor.FPool.empty();
}

void TJobGroup::Cancel() {
  // The dropped closures are destroyed here, outside the lock; until the subtraction below they
  // still count as unfinished.
  const std::size_t dropped = FExecutor.TakeQueued(*this).size();
  const std::lock_guard<std::mutex> lock(FExecutor.FLock);
  FUnfinished -= dropped;
  if (dropped > 0) FChanged.notify_all();
}

// Called with the executor's lock held.
void TJobGroup::Ended(std::exception_ptr error) {
  if (error && !FError) FError = error;
  --FUnfinished;
  // Notified with the lock held: a waiter cannot see the count at 0 and destroy the group, and
  // FChanged with it, until the lock is released.
  FChanged.notify_all();
}

void TJobGroup::RunHere(std::function<void()>& work) {
  std::exception_ptr error;
  try {
    const TRunningJob running(*this);
    work();
  } catch (...) {
    error = std::current_exception();
  }
  work = nullptr;
  const std::lock_guard<std::mutex> lock(FExecutor.FLock);
  Ended(error);
}

void TJobGroup::Wait() {
  Require(tRunning != this, "a job waits for its own group");
  // RunHere catches what a job throws, so the jobs after it still run.
  for (std::function<void()>& work : FExecutor.TakeQueued(*this)) RunHere(work);
  std::exception_ptr error;
  {
    std::unique_lock<std::mutex> lock(FExecutor.FLock);
    FChanged.wait(lock, [this] { return FUnfinished == 0; });
    // Clearing the error lets a later Wait return normally.
    error = std::exchange(FError, nullptr);
  }
  if (error) std::rethrow_exception(error);
}

bool TJobGroup::WaitFor(std::chrono::milliseconds time) {
  Require(tRunning != this, "a job waits for its own group");
  std::unique_lock<std::mutex> lock(FExecutor.FLock);
  // Raises no job's error; it stays in FError for Wait.
  return FChanged.wait_for(lock, time, [this] { return FUnfinished == 0; });
}
