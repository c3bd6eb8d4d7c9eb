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
// Rules for jobs. What the code makes impossible:
// - A job runs on a pool thread, or on the thread that waits for its group
//   (Wait), or never (Cancel, the group's destructor): Run only queues it, so
//   a job never runs inside the call that made it, and no caller can find
//   itself running a job that waits for that caller. A job that gets no
//   thread (none could be started: a task limit) stays queued until its
//   group is waited for: a thread that cannot start costs speed, never a
//   hang.
// - A job never waits for its own group (Wait, WaitFor, or the group's
//   destructor on one of its jobs' threads): the process ends at once,
//   naming the rule, instead of hanging.
// - The group keeps a job's error; Wait raises the first one on the waiting
//   thread once every job of the group has ended.
// What remains each unit's to keep (prose):
// - A job's data belongs to the job's unit, which keeps it alive until the
//   job's group has been waited for (Wait, or its destructor). The thread
//   that made a group reads what its jobs wrote only after a wait that saw
//   them end (Wait, WaitFor returning true), or under the lock of the unit
//   that shares the data: the executor's own lock orders the job's writes
//   before the end the waiter sees.
// - A job waits only for work that is running already (a strip another
//   thread claimed, an entry a worker began), never for a job that may not
//   have a thread, and never for its caller. It never waits for a token
//   (TCoreToken) while it holds a pool thread that a token's holder waits
//   for.
// - A job touches no window, no dialog and no platform object: those belong
//   to the thread that made the group (it dispatches messages while it
//   waits, if it must).
// - A job lets go of its large buffers when it ends (an image keeps only a
//   small one from one encoding to the next, jpegimage.cpp): N threads hold
//   at most N pictures' buffers, and none once their jobs are over. The
//   allocator maps every buffer of 2 MiB or more (the process's owner sets
//   it, signals/processowner.h), so that what a thread frees goes back to
//   the system, not into its own heap.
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
  // Queues `work` and starts a pool thread while the pool is not full (a
  // thread that could not be started is tried again at the next job).
  void Queue(TJobGroup& group, std::function<void()> work);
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
  // Not on a thread that runs one of its jobs.
  ~TJobGroup();
  TJobGroup(const TJobGroup&) = delete;
  TJobGroup& operator=(const TJobGroup&) = delete;

  TExecutor& Executor() const { return FExecutor; }

  // Queues `work`. It runs on a pool thread, or at Wait on the waiting
  // thread when none has taken it by then, or never (Cancel); never here.
  void Run(std::function<void()> work);
  // Whether a pool thread is there to take the jobs queued: false while the
  // executor has none (none could be started), and then a job runs only at
  // Wait. A caller that waits by other means (WaitFor) asks this first.
  bool Served() const;
  // Drops the jobs not begun yet: they never run.
  void Cancel();
  // Runs the jobs not begun yet on this thread, waits for the running ones,
  // then raises the first error a job raised (once). Not on a thread that
  // runs one of the group's jobs.
  void Wait();
  // Waits at most `time` for every job to end, running none here; true when
  // all have. Not on a thread that runs one of the group's jobs.
  bool WaitFor(std::chrono::milliseconds time);

 private:
  friend class TExecutor;
  void Ended(std::exception_ptr error);
  // Runs `work` as a job of this group on this thread, and counts its end.
  void RunHere(std::function<void()>& work);

  TExecutor& FExecutor;
  // Under the executor's lock.
  std::size_t FUnfinished = 0;
  std::exception_ptr FError;
  std::condition_variable FChanged;
};
