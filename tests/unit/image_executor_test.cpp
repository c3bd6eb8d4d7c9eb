// The executor: core tokens, job groups and their waits, errors.
#include "image/executor.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <stdexcept>
#include <thread>

namespace {

// A gate a job waits at until the test opens it (bounded, so a broken build
// fails instead of hanging the run).
class Gate {
 public:
  void Open() {
    {
      const std::lock_guard<std::mutex> hold(FLock);
      FOpen = true;
    }
    FChanged.notify_all();
  }
  bool Pass() {
    std::unique_lock<std::mutex> hold(FLock);
    return FChanged.wait_for(hold, std::chrono::seconds(60), [this] { return FOpen; });
  }

 private:
  std::mutex FLock;
  std::condition_variable FChanged;
  bool FOpen = false;
};

// Encodings that hold a token each, some with helpers on tokens try-taken,
// from several groups at once: never more tokens held than the executor has
// threads, and all of them free again at the end.
TEST(Executor, TokensAreNeverExceeded) {
  TExecutor executor(3);
  std::atomic<unsigned> held{0}, most{0};
  auto hold = [&](unsigned count) {
    const unsigned now = held += count;
    unsigned seen = most.load();
    while (now > seen && !most.compare_exchange_weak(seen, now)) {
    }
  };
  auto encode = [&](unsigned wantedHelpers) {
    const TCoreToken own(&executor);
    hold(1);
    {
      const TCoreToken nested(&executor);  // a thread holds one token however many it asks for
      const unsigned helpers = executor.TryTakeTokens(wantedHelpers);
      hold(helpers);
      EXPECT_LE(executor.TokensHeld(), executor.Threads());
      std::this_thread::sleep_for(std::chrono::microseconds(200));
      held -= helpers;
      executor.GiveTokens(helpers);
    }
    held -= 1;
  };
  {
    TJobGroup first(executor), second(executor);
    for (int i = 0; i < 40; ++i) {
      first.Run([&, i] { encode(static_cast<unsigned>(i % 4)); });
      second.Run([&] { encode(2); });
    }
    first.Wait();
    second.Wait();
  }
  EXPECT_GE(most.load(), 1u);
  EXPECT_LE(most.load(), 3u);
  EXPECT_EQ(executor.TokensHeld(), 0u);
  EXPECT_EQ(executor.TryTakeTokens(10), 3u);
  EXPECT_EQ(executor.TryTakeTokens(1), 0u);
  executor.GiveTokens(3);
}

// The only pool thread is held by another group's long job: a group's wait
// runs its own queued jobs on the waiting thread instead of waiting for a
// pool thread (the strips' helpers behind a look-ahead's jobs), and a
// cancelled job never runs.
TEST(Executor, AGroupsWaitRunsItsQueuedJobsItself) {
  TExecutor executor(1);
  Gate gate, started;
  TJobGroup longJob(executor);
  longJob.Run([&] {
    started.Open();
    gate.Pass();
  });
  ASSERT_TRUE(started.Pass());
  std::atomic<int> ranHere{0}, ranElsewhere{0};
  {
    TJobGroup mine(executor);
    for (int i = 0; i < 3; ++i)
      mine.Run([&, waiter = std::this_thread::get_id()] {
        (std::this_thread::get_id() == waiter ? ranHere : ranElsewhere)++;
      });
    mine.Wait();
  }
  EXPECT_EQ(ranHere.load(), 3);
  EXPECT_EQ(ranElsewhere.load(), 0);
  bool ran = false;
  {
    TJobGroup cancelled(executor);
    cancelled.Run([&ran] { ran = true; });
    cancelled.Cancel();
    cancelled.Wait();
  }
  EXPECT_FALSE(ran);
  EXPECT_FALSE(longJob.WaitFor(std::chrono::milliseconds(0)));
  gate.Open();
  longJob.Wait();
  EXPECT_TRUE(longJob.WaitFor(std::chrono::milliseconds(0)));
}

// A job's error reaches the thread that waits for its group, once, after
// the group's other jobs have ended; a group that goes unwaited drops it.
TEST(Executor, AJobsErrorReachesTheWaiter) {
  TExecutor executor(2);
  TJobGroup group(executor);
  std::atomic<int> ended{0};
  group.Run([] { throw std::runtime_error("disk"); });
  for (int i = 0; i < 4; ++i) group.Run([&ended] { ++ended; });
  EXPECT_THROW(group.Wait(), std::runtime_error);
  EXPECT_EQ(ended.load(), 4);
  EXPECT_NO_THROW(group.Wait());
  {
    TJobGroup dropped(executor);
    dropped.Run([] { throw std::runtime_error("never seen"); });
  }
}

// A job that waits for its own group could never end: the process ends at
// once, naming the rule.
TEST(ExecutorDeathTest, AJobThatWaitsForItsOwnGroupEndsTheProcess) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_DEATH(
      {
        TExecutor executor(1);
        TJobGroup group(executor);
        group.Run([&group] { group.Wait(); });
        group.Wait();
      },
      "waits for its own group");
}

// The program's executor is the current one while it lives; a nested one
// (a test's) gives the outer one back.
TEST(Executor, TheCurrentExecutorIsTheInnermost) {
  EXPECT_EQ(TExecutor::Current(), nullptr);
  {
    TExecutor outer(1);
    EXPECT_EQ(TExecutor::Current(), &outer);
    {
      TExecutor inner(2);
      EXPECT_EQ(TExecutor::Current(), &inner);
    }
    EXPECT_EQ(TExecutor::Current(), &outer);
  }
  EXPECT_EQ(TExecutor::Current(), nullptr);
}

}  // namespace
