// The one place that decides what signals do to this process. Dispositions
// and the signal mask belong to the whole process, not to a unit, so each
// program's main makes one TSignalOwner before any thread starts (threads
// take the mask of the thread that starts them) and keeps it to the end;
// it puts back every disposition it changed. The libraries never install a
// handler: the image library is told the signal its leases use
// (TSourceFile::UseLeaseSignal), and the terminal asks here to have its
// mode put back when a signal ends the program during a prompt.
//
// What it decides, each only where the signal still has the default action
// (one the parent ignored stays ignored; one a library of this process has
// taken stays taken; a blocked one stays blocked):
// - SIGPIPE is ignored: a reader of the program's lines that went away (a
//   pipe into `head`) makes the write fail, and the conversion goes on;
// - SIGXFSZ is ignored: a write past the file size limit fails (EFBIG) and
//   becomes a write error instead of ending the program;
// - SIGTTIN and SIGTTOU are ignored: job control never stops the program; a
//   read from the background fails (nobody answers) and a write goes through;
// - the lease-break signal gets the handler that lets a lease go at once,
//   unless it is blocked (a break would wait for the kernel's break time)
//   or not in its default state (someone else uses it): then no file gets
//   a lease, and a source is read once more before it is erased; with it,
//   SIGIO is ignored, which the kernel sends for a break instead when its
//   queue of real-time signals is full (that break then waits the kernel's
//   break time and the lease is gone: the source is read once more).
// - SIGINT, SIGTERM and SIGHUP first put the run's files in order: its
//   hidden files removed or given back their names, its erasing marks taken
//   off (image/hiddenfiles.h), then end the program as they would have;
// - while a prompt has the terminal in its own mode, those and SIGQUIT first
//   put the terminal's mode back too.
#pragma once

#include <termios.h>
#include <csignal>

class TSignalOwner {
 public:
  // At most one at a time; made on the program's only thread.
  TSignalOwner();
  // Puts back every disposition it changed, as the process had them (the
  // image library then takes no more leases). Also before the process
  // becomes another program (exec), which decides for itself from what our
  // parent gave: an ignored signal would stay ignored across the exec.
  ~TSignalOwner();
  TSignalOwner(const TSignalOwner&) = delete;
  TSignalOwner& operator=(const TSignalOwner&) = delete;

  // The signal lease breaks come with; 0 when no file gets a lease.
  int LeaseSignal() const { return FLeaseSignal; }

  // The owner now, or null (a test, a tool that made none).
  static TSignalOwner* Current();

  // While a prompt has the terminal `fd` out of `mode` (keys without echo):
  // a signal that ends the program puts `mode` back first. Until
  // ForgetTerminalMode, which also puts those signals back as they were.
  void KeepTerminalModeOnEnd(int fd, const termios& mode);
  void ForgetTerminalMode();

 private:
  struct TChanged {
    int Signal = 0;
    struct sigaction Old {};
  };
  static constexpr int kMostChanged = 9;
  static constexpr int kCleanUp[3] = {SIGINT, SIGTERM, SIGHUP};
  static constexpr int kEnding[4] = {SIGINT, SIGTERM, SIGHUP, SIGQUIT};

  // Gives `signal` `action` when it has the default one; remembered in `into`.
  static bool TakeIfDefault(int signal, const struct sigaction& action, TChanged* into, int& count);

  TChanged FChanged[kMostChanged]{};
  int FChangedCount = 0;
  TChanged FEnding[4]{};
  int FEndingCount = 0;
  int FLeaseSignal = 0;
};
