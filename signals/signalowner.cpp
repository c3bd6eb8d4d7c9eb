// The program's signal decisions (see signalowner.h).
#include "signals/signalowner.h"

#include <pthread.h>
#include <unistd.h>

#include "image/hiddenfiles.h"
#include "image/sourcefile.h"

namespace {

TSignalOwner* gCurrent = nullptr;

// The terminal a prompt has out of its mode, and that mode: read by the
// handler below, so set before it is installed and cleared after it is gone.
volatile sig_atomic_t gTerminalFd = -1;
termios gTerminalMode{};

// Lease breaks: the lease is let go at once (it is a witness, never a lock).
void OnLeaseBreak(int, siginfo_t* info, void*) { TSourceFile::LetLeaseGo(info->si_fd); }

// A signal that ends the program: the terminal's mode goes back when a
// prompt has it, the run's hidden files are removed or given their names
// back and its erasing marks taken off (image/hiddenfiles.h). SA_RESETHAND
// has put the default action back; the signal, blocked while this runs, is
// taken again as soon as it returns, and ends the program as it would have.
void OnEnding(int signal) {
  if (gTerminalFd >= 0) tcsetattr(gTerminalFd, TCSANOW, &gTerminalMode);
  HiddenFiles::CleanUpOnSignal();
  raise(signal);
}

struct sigaction Ending() {
  struct sigaction action {};
  action.sa_handler = OnEnding;
  action.sa_flags = SA_RESETHAND;
  // One ending signal at a time: a second one waits until the first has
  // put things in order, then ends the program the same way.
  sigemptyset(&action.sa_mask);
  for (int signal : {SIGINT, SIGTERM, SIGHUP, SIGQUIT}) sigaddset(&action.sa_mask, signal);
  return action;
}

struct sigaction Ignoring() {
  struct sigaction action {};
  action.sa_handler = SIG_IGN;
  sigemptyset(&action.sa_mask);
  return action;
}

}  // namespace

bool TSignalOwner::TakeIfDefault(int signal, const struct sigaction& action, TChanged* into, int& count) {
  struct sigaction old {};
  if (sigaction(signal, nullptr, &old) != 0 || (old.sa_flags & SA_SIGINFO) || old.sa_handler != SIG_DFL) return false;
  if (sigaction(signal, &action, nullptr) != 0) return false;
  into[count++] = {signal, old};
  return true;
}

TSignalOwner::TSignalOwner() {
  gCurrent = this;
  for (int signal : {SIGPIPE, SIGXFSZ, SIGTTIN, SIGTTOU}) TakeIfDefault(signal, Ignoring(), FChanged, FChangedCount);
  for (int signal : kCleanUp) TakeIfDefault(signal, Ending(), FChanged, FChangedCount);

  const int lease = SIGRTMIN + 7;
  sigset_t blocked;
  if (pthread_sigmask(SIG_BLOCK, nullptr, &blocked) == 0 && !sigismember(&blocked, lease)) {
    struct sigaction action {};
    action.sa_sigaction = OnLeaseBreak;
    // The calls a break interrupts go on as if nothing had happened.
    action.sa_flags = SA_SIGINFO | SA_RESTART;
    sigemptyset(&action.sa_mask);
    if (TakeIfDefault(lease, action, FChanged, FChangedCount)) {
      FLeaseSignal = lease;
      TakeIfDefault(SIGIO, Ignoring(), FChanged, FChangedCount);
      TSourceFile::UseLeaseSignal(lease);
    }
  }
}

TSignalOwner::~TSignalOwner() {
  ForgetTerminalMode();
  if (FLeaseSignal != 0) TSourceFile::UseLeaseSignal(0);
  FLeaseSignal = 0;
  while (FChangedCount > 0) {
    const TChanged& changed = FChanged[--FChangedCount];
    sigaction(changed.Signal, &changed.Old, nullptr);
  }
  gCurrent = nullptr;
}

TSignalOwner* TSignalOwner::Current() { return gCurrent; }

void TSignalOwner::KeepTerminalModeOnEnd(int fd, const termios& mode) {
  ForgetTerminalMode();
  gTerminalMode = mode;
  gTerminalFd = fd;
  // Those the owner took already have the handler; SIGQUIT gets it now.
  for (int signal : kEnding) TakeIfDefault(signal, Ending(), FEnding, FEndingCount);
}

void TSignalOwner::ForgetTerminalMode() {
  while (FEndingCount > 0) {
    const TChanged& changed = FEnding[--FEndingCount];
    sigaction(changed.Signal, &changed.Old, nullptr);
  }
  gTerminalFd = -1;
}
