// Starting other programs from tests, in one way: run a built program to its
// end with pipes (standard input from /dev/null, so not a terminal) or on a
// pseudo-terminal whose output is answered by a script, or keep one running
// in the background (an X server, a drag source, the program's window) while
// the test works with it. The environment is the test's, minus the display
// variables, plus what the test adds, minus what it removes. A program named
// without a slash is looked up in PATH.
#pragma once

#include <sys/types.h>
#include <chrono>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "image/posixfile.h"

namespace testenv {

struct ProgramRun {
  int Status = -1;     // exit status, or -1 when the program did not exit normally
  std::string Output;  // standard output (the pty's output for RunOnPty)
  std::string Errors;  // standard error (empty for RunOnPty: it shares the pty)
  int Signal = 0;      // the signal that ended the program, if one did
  long PeakKiB = 0;    // the program's peak resident memory
};

struct ProgramSetup {
  std::filesystem::path WorkingFolder;
  std::map<std::string, std::string> Environment;  // added or replaced
  std::vector<std::string> Removed;                // variables taken out
  int TimeoutSeconds = 120;                        // then the program is killed (not for ChildProcess)
  int KillAfterMicroseconds = -1;                  // RunProgram: SIGKILL after this long (-1: never)
  std::function<void()> InChild;                   // run in the child just before exec (limits, descriptors, ...)
};

ProgramRun RunProgram(const std::string& program, const std::vector<std::string>& arguments, const ProgramSetup& setup);

// A command (its program first) run to its end with RunProgram: its standard
// output, or nothing when it did not exit with 0.
std::optional<std::string> OutputOf(const std::vector<std::string>& command, const ProgramSetup& setup);

// Reads the pty's output; each time `respond` returns text for what has been
// shown so far, that text is typed. `respond` sees the whole output each time.
ProgramRun RunOnPty(const std::string& program, const std::vector<std::string>& arguments, const ProgramSetup& setup,
                    const std::function<std::string(const std::string& shown)>& respond);

// A `respond` for RunOnPty that answers the program's prompts (the lines
// ending in "] > "), one at a time, in order: `answer(n)` gives the keys for
// prompt n (from 0) and runs once, when that prompt has been shown.
std::function<std::string(const std::string& shown)> AnswerPrompts(
    std::function<std::string(std::size_t prompt)> answer);
// The same with fixed keys: keys[n] for prompt n, nothing for later prompts.
std::function<std::string(const std::string& shown)> AnswerPrompts(std::vector<std::string> keys);

// A program kept running while the test goes on; ended with SIGTERM (and
// waited for) when the object goes. One of its streams can be read (standard
// output when `readOutput` is set, or the one named); the others go to the
// test's own.
class ChildProcess {
 public:
  using Clock = std::chrono::steady_clock;
  enum class Stream { None, Output, Errors };

  ChildProcess(const std::string& program, const std::vector<std::string>& arguments, const ProgramSetup& setup,
               bool readOutput = false);
  ChildProcess(const std::string& program, const std::vector<std::string>& arguments, const ProgramSetup& setup,
               Stream read);
  ~ChildProcess();
  ChildProcess(const ChildProcess&) = delete;
  ChildProcess& operator=(const ChildProcess&) = delete;

  // The next line of standard output, or nothing when none came before the
  // deadline (or the output ended).
  std::optional<std::string> ReadLine(Clock::time_point deadline);
  // Waits for a line that begins with `prefix`; the lines before it are skipped.
  bool WaitFor(const std::string& prefix, Clock::time_point deadline);
  // Reads until `done` says yes to all that the stream has given so far, or
  // the deadline passes, or the stream ends.
  bool ReadUntil(const std::function<bool(const std::string& read)>& done, Clock::time_point deadline);
  // All that the stream has given so far (what ReadLine took included).
  const std::string& AllRead() const { return FAll; }
  // Waits until the program has ended or the deadline has passed: its exit
  // status, or -1 when a signal ended it; nothing while it still runs.
  std::optional<int> Wait(Clock::time_point deadline);

 private:
  bool ReadMore(Clock::time_point deadline);

  pid_t FPid = -1;
  std::optional<int> FStatus;  // once reaped
  TFileHandle FOut;
  std::string FBuffer;  // not yet taken by ReadLine
  std::string FAll;
};

}  // namespace testenv
