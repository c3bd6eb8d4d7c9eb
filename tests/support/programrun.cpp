// Running the built program in end-to-end tests.
#include "tests/support/programrun.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <stdexcept>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace testenv {

namespace {

std::vector<std::string> Environment(const ProgramSetup& setup) {
  std::map<std::string, std::string> env;
  for (char** e = environ; *e; ++e) {
    const std::string entry = *e;
    const std::size_t eq = entry.find('=');
    if (eq != std::string::npos) env[entry.substr(0, eq)] = entry.substr(eq + 1);
  }
  env.erase("DISPLAY");
  env.erase("WAYLAND_DISPLAY");
  for (const auto& [name, value] : setup.Environment) env[name] = value;
  std::vector<std::string> result;
  for (const auto& [name, value] : env) result.push_back(name + "=" + value);
  return result;
}

// In the child: working folder, then exec. Never returns.
[[noreturn]] void Exec(const std::string& program, const std::vector<std::string>& arguments,
                       const ProgramSetup& setup) {
  std::vector<std::string> env = Environment(setup);
  std::vector<char*> argv{const_cast<char*>(program.c_str())};
  for (const std::string& a : arguments) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  std::vector<char*> envp;
  for (std::string& e : env) envp.push_back(e.data());
  envp.push_back(nullptr);
  if (!setup.WorkingFolder.empty() && chdir(setup.WorkingFolder.c_str()) != 0) _exit(126);
  if (setup.InChild) setup.InChild();
  execve(program.c_str(), argv.data(), envp.data());
  _exit(127);
}

void Wait(pid_t child, ProgramRun& run) {
  int status = 0;
  rusage usage{};
  while (wait4(child, &status, 0, &usage) < 0 && errno == EINTR) {
  }
  run.Status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  run.Signal = WIFSIGNALED(status) ? WTERMSIG(status) : 0;
  run.PeakKiB = usage.ru_maxrss;
}

using Clock = std::chrono::steady_clock;

int MillisecondsLeft(Clock::time_point deadline) {
  return static_cast<int>(
      std::max<long long>(0, std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count()));
}

}  // namespace

ProgramRun RunProgram(const std::string& program, const std::vector<std::string>& arguments,
                      const ProgramSetup& setup) {
  int out[2], err[2];
  if (pipe2(out, O_CLOEXEC) != 0 || pipe2(err, O_CLOEXEC) != 0) throw std::runtime_error("pipe");
  const pid_t child = fork();
  if (child < 0) throw std::runtime_error("fork");
  if (child == 0) {
    const int null = open("/dev/null", O_RDONLY);
    dup2(null, 0);
    dup2(out[1], 1);
    dup2(err[1], 2);
    Exec(program, arguments, setup);
  }
  close(out[1]);
  close(err[1]);
  ProgramRun run;
  const Clock::time_point deadline = Clock::now() + std::chrono::seconds(setup.TimeoutSeconds);
  const bool killAtTime = setup.KillAfterMicroseconds >= 0;
  const Clock::time_point killTime = Clock::now() + std::chrono::microseconds(std::max(0, setup.KillAfterMicroseconds));
  pollfd fds[2] = {{out[0], POLLIN, 0}, {err[0], POLLIN, 0}};
  int open = 2;
  bool killed = false;
  while (open > 0) {
    if (killAtTime && !killed) {
      // Wait for output only until the kill is due; the kill itself does not
      // wait for the program to notice anything.
      const auto due = std::chrono::duration_cast<std::chrono::microseconds>(killTime - Clock::now()).count();
      if (due <= 0) {
        kill(child, SIGKILL);
        killed = true;
        continue;
      }
      timespec wait{static_cast<time_t>(due / 1000000), static_cast<long>(due % 1000000) * 1000};
      if (ppoll(fds, 2, &wait, nullptr) <= 0) continue;
    } else if (poll(fds, 2, MillisecondsLeft(deadline)) <= 0) {
      kill(child, SIGKILL);
      break;
    }
    for (int i = 0; i < 2; ++i) {
      if (fds[i].fd < 0 || !(fds[i].revents & (POLLIN | POLLHUP))) continue;
      char buffer[4096];
      const ssize_t n = read(fds[i].fd, buffer, sizeof buffer);
      if (n > 0) {
        (i == 0 ? run.Output : run.Errors).append(buffer, static_cast<std::size_t>(n));
      } else {
        close(fds[i].fd);
        fds[i].fd = -1;
        --open;
      }
    }
  }
  for (const pollfd& p : fds)
    if (p.fd >= 0) close(p.fd);
  Wait(child, run);
  return run;
}

ProgramRun RunOnPty(const std::string& program, const std::vector<std::string>& arguments, const ProgramSetup& setup,
                    const std::function<std::string(const std::string& shown)>& respond) {
  int master = -1;
  winsize size{};
  size.ws_row = 40;
  size.ws_col = 120;
  const pid_t child = forkpty(&master, nullptr, nullptr, &size);
  if (child < 0) throw std::runtime_error("forkpty");
  if (child == 0) Exec(program, arguments, setup);
  ProgramRun run;
  const Clock::time_point deadline = Clock::now() + std::chrono::seconds(setup.TimeoutSeconds);
  for (;;) {
    pollfd p{master, POLLIN, 0};
    if (poll(&p, 1, MillisecondsLeft(deadline)) <= 0) {
      kill(child, SIGKILL);
      break;
    }
    char buffer[4096];
    const ssize_t n = read(master, buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;  // EIO: the program has closed the terminal
    run.Output.append(buffer, static_cast<std::size_t>(n));
    const std::string keys = respond(run.Output);
    if (!keys.empty() && write(master, keys.data(), keys.size()) != static_cast<ssize_t>(keys.size()))
      throw std::runtime_error("write to pty");
  }
  close(master);
  Wait(child, run);
  return run;
}

}  // namespace testenv
