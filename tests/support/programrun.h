// Runs a built program for end-to-end tests: with pipes (standard input from
// /dev/null, so not a terminal) or on a pseudo-terminal whose output is
// answered by a script. The environment is the test's, minus the display
// variables, plus what the test adds.
#pragma once

#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <vector>

namespace testenv {

struct ProgramRun {
  int Status = -1;       // exit status, or -1 when the program did not exit normally
  std::string Output;    // standard output (the pty's output for RunOnPty)
  std::string Errors;    // standard error (empty for RunOnPty: it shares the pty)
  int Signal = 0;        // the signal that ended the program, if one did
  long PeakKiB = 0;      // the program's peak resident memory
};

struct ProgramSetup {
  std::filesystem::path WorkingFolder;
  std::map<std::string, std::string> Environment;  // added or replaced
  int TimeoutSeconds = 120;                        // then the program is killed
  int KillAfterMicroseconds = -1;                  // RunProgram: SIGKILL after this long (-1: never)
  std::function<void()> InChild;                   // run in the child just before exec (limits, ...)
};

ProgramRun RunProgram(const std::string& program, const std::vector<std::string>& arguments,
                      const ProgramSetup& setup);

// Reads the pty's output; each time `respond` returns text for what has been
// shown so far, that text is typed. `respond` sees the whole output each time.
ProgramRun RunOnPty(const std::string& program, const std::vector<std::string>& arguments, const ProgramSetup& setup,
                    const std::function<std::string(const std::string& shown)>& respond);

}  // namespace testenv
