// Running other programs in tests (see programrun.h).
#include "tests/support/programrun.h"

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>
#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <stdexcept>

// Starts programs by fork and exec in three ways: with pipes read to their end, on a
// pseudo-terminal, or in the background. Each way builds the argument and environment lists before
// it forks. The first two gather output until the stream ends or the deadline passes, then reap
// the child for its status, signal and peak memory. ChildProcess keeps the process id and one read
// end instead, and its reading methods share two buffers that ReadMore fills.
extern char** environ;

namespace testenv {

namespace {

using Clock = std::chrono::steady_clock;

// The argument and environment lists exec takes, made before the fork so the
// child only changes folder, runs the test's InChild and calls exec.
class TExecImage {
 public:
  // The setup is kept by reference, so it must outlive this object.
  TExecImage(const std::string& program, const std::vector<std::string>& arguments, const ProgramSetup& setup)
      : FProgram(program), FSetup(setup) {
    FArguments.push_back(program);
    FArguments.insert(FArguments.end(), arguments.begin(), arguments.end());
    std::map<std::string, std::string> env;
    for (char** e = environ; *e; ++e) {
      const std::string entry = *e;
      const std::size_t eq = entry.find('=');
      // The split is at the first '=', so "A=b=c" gives the name A and the value "b=c". An entry
      // without '=' is dropped.
      if (eq != std::string::npos) env[entry.substr(0, eq)] = entry.substr(eq + 1);
    }
    // The order of these steps decides: a name in both Removed and Environment ends up set, and a
    // test can give DISPLAY back through Environment.
    env.erase("DISPLAY");
    env.erase("WAYLAND_DISPLAY");
    for (const std::string& name : setup.Removed) env.erase(name);
    for (const auto& [name, value] : setup.Environment) env[name] = value;
    for (const auto& [name, value] : env) FEnvironment.push_back(name + "=" + value);
    // Pointers are taken only when both string lists are complete, since a later push_back could
    // move the strings and leave the pointers dangling.
    for (std::string& a : FArguments) FArgv.push_back(a.data());
    FArgv.push_back(nullptr);
    for (std::string& e : FEnvironment) FEnvp.push_back(e.data());
    FEnvp.push_back(nullptr);
  }

  // In the child. Never returns: 126 when the folder cannot be entered, 127
  // when the program cannot be started.
  [[noreturn]] void Exec() const {
    // The folder is entered before exec, so a relative program path with a slash is looked up from
    // the working folder.
    if (!FSetup.WorkingFolder.empty() && chdir(FSetup.WorkingFolder.c_str()) != 0) _exit(126);
    if (FSetup.InChild) FSetup.InChild();
    execvpe(FProgram.c_str(), FArgv.data(), FEnvp.data());
    // _exit skips the exit handlers and stream buffers that the child copied from the test
    // process, which would otherwise run or be flushed twice.
    _exit(127);
  }

 private:
  std::string FProgram;
  const ProgramSetup& FSetup;
  std::vector<std::string> FArguments, FEnvironment;
  std::vector<char*> FArgv, FEnvp;
};

// Standard input from /dev/null in the child.
void NullInput() {
  const int null = open("/dev/null", O_RDONLY);
  // If descriptor 0 was closed, open returns 0 itself: /dev/null is then already in place and must
  // not be closed.
  if (null > 0) {
    dup2(null, 0);
    close(null);
  }
}

struct TPipe {
  TFileHandle Read, Write;
  TPipe() {
    int ends[2];
    // With O_CLOEXEC the pipe's own descriptors vanish at exec, while the copies made by dup2 lose
    // the flag and stay open as the program's streams.
    if (pipe2(ends, O_CLOEXEC) != 0) throw std::runtime_error("pipe");
    Read.Reset(ends[0]);
    Write.Reset(ends[1]);
  }
};

void Wait(pid_t child, ProgramRun& run) {
  int status = 0;
  rusage usage{};
  // wait4 also reports resource usage, which on Linux gives the peak memory in KiB. An exit with 3
  // gives Status 3 and Signal 0; a SIGKILL gives Status -1 and Signal 9.
  while (wait4(child, &status, 0, &usage) < 0 && errno == EINTR) {
  }
  run.Status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  run.Signal = WIFSIGNALED(status) ? WTERMSIG(status) : 0;
  run.PeakKiB = usage.ru_maxrss;
}

int MillisecondsLeft(Clock::time_point deadline) {
  // Clamped at 0 because poll takes a negative timeout as no limit at all.
  return static_cast<int>(
      std::max<long long>(0, std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count()));
}

std::size_t Occurrences(const std::string& text, const std::string& what) {
  std::size_t n = 0;
  for (std::size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
  return n;
}

}  // namespace

ProgramRun RunProgram(const std::string& program, const std::vector<std::string>& arguments,
                      const ProgramSetup& setup) {
  const TExecImage image(program, arguments, setup);
  TPipe out, err;
  const pid_t child = fork();
  if (child < 0) throw std::runtime_error("fork");
  if (child == 0) {
    NullInput();
    dup2(out.Write.Get(), 1);
    dup2(err.Write.Get(), 2);
    image.Exec();
  }
  // The parent must drop its write ends, or the pipes would never report end of file and the loop
  // below would run to the deadline.
  out.Write.Reset();
  err.Write.Reset();
  ProgramRun run;
  const Clock::time_point deadline = Clock::now() + std::chrono::seconds(setup.TimeoutSeconds);
  const bool killAtTime = setup.KillAfterMicroseconds >= 0;
  const Clock::time_point killTime = Clock::now() + std::chrono::microseconds(std::max(0, setup.KillAfterMicroseconds));
  TFileHandle* const ends[2] = {&out.Read, &err.Read};
  pollfd fds[2] = {{out.Read.Get(), POLLIN, 0}, {err.Read.Get(), POLLIN, 0}};
  int open = 2;
  bool killed = false;
  while (open > 0) {
    if (killAtTime && !killed) {
      // Wait for output only until the kill is due; the kill itself does not
      // wait for the program to notice anything.
      const auto due = std::chrono::duration_cast<std::chrono::microseconds>(killTime - Clock::now()).count();
      // After the kill the loop goes on with the ordinary deadline, so output still in the pipes
      // is collected up to end of file.
      if (due <= 0) {
        kill(child, SIGKILL);
        killed = true;
        continue;
      }
      // Whole seconds and the rest in nanoseconds: 2500000 microseconds become 2 s and 500000000
      // ns.
      timespec wait{static_cast<time_t>(due / 1000000), static_cast<long>(due % 1000000) * 1000};
      if (ppoll(fds, 2, &wait, nullptr) <= 0) continue;
    } else if (poll(fds, 2, MillisecondsLeft(deadline)) <= 0) {
      kill(child, SIGKILL);
      break;
    }
    for (int i = 0; i < 2; ++i) {
      // POLLHUP counts too, since a closed pipe may report it without POLLIN; the read then
      // returns 0 and the end is closed.
      if (fds[i].fd < 0 || !(fds[i].revents & (POLLIN | POLLHUP))) continue;
      char buffer[4096];
      const ssize_t n = read(fds[i].fd, buffer, sizeof buffer);
      if (n > 0) {
        (i == 0 ? run.Output : run.Errors).append(buffer, static_cast<std::size_t>(n));
      } else {
        ends[i]->Reset();
        // poll skips entries with a negative descriptor, so the other stream can still be waited
        // for.
        fds[i].fd = -1;
        --open;
      }
    }
  }
  out.Read.Reset();
  err.Read.Reset();
  Wait(child, run);
  return run;
}

std::optional<std::string> OutputOf(const std::vector<std::string>& command, const ProgramSetup& setup) {
  // The command must not be empty, as its first entry is taken as the program. One ended by a
  // signal has Status -1 and so gives nothing.
  const ProgramRun run =
      RunProgram(command.front(), std::vector<std::string>(command.begin() + 1, command.end()), setup);
  if (run.Status != 0) return std::nullopt;
  return run.Output;
}

ProgramRun RunOnPty(const std::string& program, const std::vector<std::string>& arguments, const ProgramSetup& setup,
                    const std::function<std::string(const std::string& shown)>& respond) {
  const TExecImage image(program, arguments, setup);
  int masterFd = -1;
  winsize size{};
  size.ws_row = 40;
  size.ws_col = 120;
  // The child gets the new terminal as its input, output and errors, so no pipes or null input are
  // set up here.
  const pid_t child = forkpty(&masterFd, nullptr, nullptr, &size);
  if (child < 0) throw std::runtime_error("forkpty");
  if (child == 0) image.Exec();
  TFileHandle master(masterFd);
  ProgramRun run;
  const Clock::time_point deadline = Clock::now() + std::chrono::seconds(setup.TimeoutSeconds);
  for (;;) {
    pollfd p{master.Get(), POLLIN, 0};
    if (poll(&p, 1, MillisecondsLeft(deadline)) <= 0) {
      kill(child, SIGKILL);
      break;
    }
    char buffer[4096];
    const ssize_t n = read(master.Get(), buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;  // EIO: the program has closed the terminal
    run.Output.append(buffer, static_cast<std::size_t>(n));
    const std::string keys = respond(run.Output);
    if (!WriteAll(master.Get(), keys)) {
      // The child is killed and reaped before the throw, so it is not left behind.
      kill(child, SIGKILL);
      Wait(child, run);
      throw std::runtime_error("write to pty");
    }
  }
  master.Reset();
  Wait(child, run);
  return run;
}

std::function<std::string(const std::string& shown)> AnswerPrompts(
    std::function<std::string(std::size_t prompt)> answer) {
  return [answer = std::move(answer), answered = std::size_t{0}](const std::string& shown) mutable -> std::string {
    // At most one answer is given per call. With 2 prompts shown and 1 answered, answer(1) runs
    // and the count becomes 2; the same text again gives nothing.
    if (Occurrences(shown, "] > ") <= answered) return {};
    return answer(answered++);
  };
}

std::function<std::string(const std::string& shown)> AnswerPrompts(std::vector<std::string> keys) {
  return AnswerPrompts(
      [keys = std::move(keys)](std::size_t prompt) { return prompt < keys.size() ? keys[prompt] : std::string(); });
}

ChildProcess::ChildProcess(const std::string& program, const std::vector<std::string>& arguments,
                           const ProgramSetup& setup, bool readOutput)
    : ChildProcess(program, arguments, setup, readOutput ? Stream::Output : Stream::None) {}

ChildProcess::ChildProcess(const std::string& program, const std::vector<std::string>& arguments,
                           const ProgramSetup& setup, Stream read) {
  const TExecImage image(program, arguments, setup);
  std::optional<TPipe> out;
  if (read != Stream::None) out.emplace();
  FPid = fork();
  if (FPid < 0) throw std::runtime_error("fork");
  if (FPid == 0) {
    NullInput();
    if (out) dup2(out->Write.Get(), read == Stream::Output ? 1 : 2);
    image.Exec();
  }
  // Only the read end is kept. The write end closes with `out` as the constructor ends, so end of
  // file can be seen later.
  if (out) FOut = std::move(out->Read);
}

ChildProcess::~ChildProcess() {
  // A reaped process id may already belong to another process, so it must not be signalled.
  if (FStatus) return;
  kill(FPid, SIGTERM);
  while (waitpid(FPid, nullptr, 0) < 0 && errno == EINTR) {
  }
}

std::optional<int> ChildProcess::Wait(Clock::time_point deadline) {
  // A child can be reaped only once, so later calls get the stored status.
  if (FStatus) return FStatus;
  // The process's descriptor becomes readable when it ends.
  const TFileHandle process(static_cast<int>(syscall(SYS_pidfd_open, FPid, 0)));
  // Without a process descriptor there is no waiting, and the single check below answers at once.
  if (process) {
    pollfd p{process.Get(), POLLIN, 0};
    while (poll(&p, 1, MillisecondsLeft(deadline)) < 0 && errno == EINTR) {
    }
  }
  int status = 0;
  pid_t done;
  // WNOHANG gives 0 while the program still runs, which becomes an empty result.
  while ((done = waitpid(FPid, &status, WNOHANG)) < 0 && errno == EINTR) {
  }
  if (done != FPid) return std::nullopt;
  FStatus = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return FStatus;
}

std::optional<std::string> ChildProcess::ReadLine(Clock::time_point deadline) {
  for (;;) {
    // Lines already buffered are returned even after the deadline. A last piece without a newline
    // stays in the buffer and is not returned.
    if (const std::size_t nl = FBuffer.find('\n'); nl != std::string::npos) {
      std::string line = FBuffer.substr(0, nl);
      FBuffer.erase(0, nl + 1);
      return line;
    }
    if (!ReadMore(deadline)) return std::nullopt;
  }
}

bool ChildProcess::ReadUntil(const std::function<bool(const std::string& read)>& done, Clock::time_point deadline) {
  // What was read earlier is tested first, so this can succeed without waiting.
  while (!done(FAll)) {
    if (!ReadMore(deadline)) return false;
  }
  return true;
}

bool ChildProcess::ReadMore(Clock::time_point deadline) {
  pollfd p{FOut.Get(), POLLIN, 0};
  if (!FOut || poll(&p, 1, MillisecondsLeft(deadline)) <= 0) return false;
  char chunk[4096];
  ssize_t n;
  while ((n = read(FOut.Get(), chunk, sizeof chunk)) < 0 && errno == EINTR) {
  }
  if (n <= 0) return false;
  // Each chunk goes into both buffers, so lines seen by ReadUntil are still there for ReadLine.
  FBuffer.append(chunk, static_cast<std::size_t>(n));
  FAll.append(chunk, static_cast<std::size_t>(n));
  return true;
}

bool ChildProcess::WaitFor(const std::string& prefix, Clock::time_point deadline) {
  // The matching line is consumed as well, and one deadline covers all the lines.
  while (const auto line = ReadLine(deadline)) {
    if (line->starts_with(prefix)) return true;
  }
  return false;
}

}  // namespace testenv
