// The one place where this program runs work on other threads. Everything
// that runs off the thread that asked for it is a job here: the look-ahead
// of a batch's later entries, the helpers of one large picture's strips, the
// read of the next block of a large file, the flush at the end of a batch.
// No other unit starts a thread.
//
// The program owns one executor (its conversion state makes it, before any
// batch runs) and it is the process's current one while it lives; the image
// code finds it with TExecutor::Current(). Where there is none (a test of
// the image library alone), nothing runs off the caller's thread: every
// picture is encoded by one thread and read as it is encoded.
//
// Threads and cores. The executor has a fixed pool of threads, one per core
// the process may use (UsableThreads(): the affinity set, or
// VELMORA32_THREADS), and as many core tokens. The threads start with the
// first jobs, one a job until the pool is full: a run that never has a job
// (one small picture) starts none. A thread that encodes holds a
// token while it encodes (TCoreToken): a batch's own thread and each
// look-ahead job. The helpers of a picture's strips run only on tokens taken
// from the free ones in one atomic step (TryTakeTokens), never waiting for
// one, so the process never encodes on more threads than it has cores. Jobs
// that wait on the disk (the next block's read, the flush) hold no token.
//
// Rules for jobs (each job's unit relies on them):
// - A job's data belongs to the job's unit, which keeps it alive until the
//   job's group has been waited for (TJobGroup::Wait, or its destructor).
//   The bitmap a look-ahead job loads is its own; the batch reads it only
//   once the job has published it under the look-ahead's lock.
// - The thread that made a group reads what its jobs wrote only after a wait
//   that saw them end (Wait, WaitFor returning true), or under the lock of
//   the unit that shares the data: the executor's own lock orders the job's
//   writes before the end the waiter sees.
// - A job touches no window, no dialog and no platform object: those belong
//   to the thread that made the group (it dispatches messages while it waits,
//   if it must).
// - A job may wait for jobs of its own unit only where those never wait for
//   it, and never waits for a token (TCoreToken) while it holds a pool thread
//   that a token's holder waits for: a group's Wait runs the group's jobs
//   not yet begun itself, so no wait depends on a free pool thread.
// - An error a job raises is kept by its group; Wait raises the first one on
//   the waiting thread once every job of the group has ended.
// - A job lets go of its large buffers when it ends (an image keeps only a
//   small one from one encoding to the next, jpegimage.cpp): N threads hold
//   at most N pictures' buffers, and none once their jobs are over. The
//   executor has the allocator map every buffer of 2 MiB or more, so that
//   what a thread frees goes back to the system, not into its own heap.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

class TJobGroup;

class TExecutor {
 public:
  // A pool of `threads` threads (at least one) and as many core tokens. It
  // becomes the process's current executor until it goes, and the one that
  // was current before comes back then.
  explicit TExecutor(unsigned threads);
  // Every group made on it has been waited for by then; the threads end.
  ~TExecutor();
  TExecutor(const TExecutor&) = delete;
  TExecutor& operator=(const TExecutor&) = delete;

  // The process's current executor, or null.
  static TExecutor* Current();

  unsigned Threads() const { return FThreads; }

  // Takes up to `most` of the free core tokens, in one atomic step, and
  // returns how many it took (none when none is free). Given back with
  // GiveTokens.
  unsigned TryTakeTokens(unsigned most);
  void GiveTokens(unsigned count);
  // The tokens held now (for the tests and the strip plan: a look, stale at
  // once).
  unsigned TokensHeld() const { return FThreads - FFreeTokens.load(); }

 private:
  friend class TJobGroup;
  friend class TCoreToken;
  struct TJob {
    TJobGroup* Group;
    std::function<void()> Work;
  };
  // Queues `work` (taking it) and starts a pool thread while the pool is
  // not full. False, with `work` left as it was, when there is no pool
  // thread and none could be started.
  bool Queue(TJobGroup& group, std::function<void()>& work);
  // Takes the group's jobs not begun yet out of the queue.
  std::vector<std::function<void()>> TakeQueued(TJobGroup& group);
  void Serve();
  // Waits until a token is free, and takes it.
  void TakeToken();

  const unsigned FThreads;
  std::atomic<unsigned> FFreeTokens;
  TExecutor* FBefore;
  std::mutex FLock;
  std::condition_variable FQueued;
  std::deque<TJob> FQueue;
  bool FStop = false;
  bool FPoolFull = false;          // no more threads: all started, or the system gave no more
  std::vector<std::thread> FPool;  // grows under FLock, read by the destructor alone
};

// A core token held by this thread while it encodes: taken from `executor`
// (waiting for one to be free) unless this thread holds one already; none
// without an executor.
class TCoreToken {
 public:
  explicit TCoreToken(TExecutor* executor);
  ~TCoreToken();
  TCoreToken(const TCoreToken&) = delete;
  TCoreToken& operator=(const TCoreToken&) = delete;
  // Whether this thread holds a token.
  static bool ThisThreadHolds();

 private:
  TExecutor* FTaken = nullptr;
};

// The jobs one unit runs on an executor, waited for together.
class TJobGroup {
 public:
  explicit TJobGroup(TExecutor& executor) : FExecutor(executor) {}
  // Cancels what has not begun and waits for the rest; errors are dropped.
  ~TJobGroup();
  TJobGroup(const TJobGroup&) = delete;
  TJobGroup& operator=(const TJobGroup&) = delete;

  TExecutor& Executor() const { return FExecutor; }

  // Queues `work` to run on a pool thread.
  void Run(std::function<void()> work);
  // Drops the jobs not begun yet: they never run.
  void Cancel();
  // Runs the jobs not begun yet on this thread, waits for the running ones,
  // then raises the first error a job raised (once).
  void Wait();
  // Waits at most `time` for every job to end, running none here; true when
  // all have.
  bool WaitFor(std::chrono::milliseconds time);

 private:
  friend class TExecutor;
  void Ended(std::exception_ptr error);

  TExecutor& FExecutor;
  // Under the executor's lock.
  std::size_t FUnfinished = 0;
  std::exception_ptr FError;
  std::condition_variable FChanged;
};
