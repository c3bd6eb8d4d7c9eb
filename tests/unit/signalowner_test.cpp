// The program's signal decisions, from each state a parent (or a library of
// the process) may leave a signal in: at its default, ignored, blocked, or
// taken by a handler. What the owner may take it takes; what it may not it
// leaves as it found it, and it puts back everything it changed. Each case
// runs in a child process: dispositions and the mask are the process's, and
// this test program's own stay as they were.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <sys/xattr.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "image/folderhandle.h"
#include "image/hiddenfiles.h"
#include "image/posixfile.h"
#include "signals/signalowner.h"
#include "tests/support/testenv.h"

namespace {

void Elsewhere(int) {}

const int kLease = SIGRTMIN + 7;

// What `signal` does now, in a word.
std::string Disposition(int signal) {
  struct sigaction now {};
  sigaction(signal, nullptr, &now);
  if (now.sa_flags & SA_SIGINFO) return "handled";
  if (now.sa_handler == SIG_DFL) return "default";
  if (now.sa_handler == SIG_IGN) return "ignored";
  return now.sa_handler == Elsewhere ? "elsewhere" : "handled";
}

bool Blocked(int signal) {
  sigset_t mask;
  sigprocmask(SIG_BLOCK, nullptr, &mask);
  return sigismember(&mask, signal) == 1;
}

// The signals the owner decides about, and what each does now.
std::map<int, std::string> Dispositions() {
  std::map<int, std::string> all;
  for (int signal : {SIGPIPE, SIGXFSZ, SIGTTIN, SIGTTOU, SIGIO, kLease, SIGINT, SIGTERM, SIGHUP, SIGQUIT})
    all[signal] = Disposition(signal);
  return all;
}

// Runs `body` in a child process; what it returns (empty when everything
// held) comes back through a pipe.
std::string InChild(const std::function<std::string()>& body) {
  int ends[2];
  if (pipe(ends) != 0) return "no pipe";
  const pid_t child = fork();
  if (child == 0) {
    close(ends[0]);
    const std::string said = body();
    (void)WriteAll(ends[1], said);
    _exit(0);
  }
  close(ends[1]);
  std::string said;
  char buffer[256];
  for (ssize_t n; (n = read(ends[0], buffer, sizeof buffer)) > 0;) said.append(buffer, static_cast<std::size_t>(n));
  close(ends[0]);
  int status = 0;
  waitpid(child, &status, 0);
  if (!WIFEXITED(status)) said += " (the child ended with status " + std::to_string(status) + ")";
  return said;
}

std::string Differences(const std::map<int, std::string>& expected, const std::map<int, std::string>& found) {
  std::string said;
  for (const auto& [signal, what] : expected) {
    if (found.at(signal) != what)
      said += " signal " + std::to_string(signal) + ": " + found.at(signal) + " instead of " + what + ";";
  }
  return said;
}

void Ignore(int signal) {
  struct sigaction action {};
  action.sa_handler = SIG_IGN;
  sigaction(signal, &action, nullptr);
}
void TakeElsewhere(int signal) {
  struct sigaction action {};
  action.sa_handler = Elsewhere;
  sigaction(signal, &action, nullptr);
}
void Block(int signal) {
  sigset_t mask;
  sigemptyset(&mask);
  sigaddset(&mask, signal);
  sigprocmask(SIG_BLOCK, &mask, nullptr);
}

TEST(SignalOwner, TakesWhatIsFreeLeavesTheRestAndPutsBackWhatItChanged) {
  struct TCase {
    const char* What;
    std::function<void()> Parent;           // the state the process starts in
    std::map<int, std::string> WhileOwned;  // what the owner must have made of it
    bool Leases;
    int StaysBlocked = 0;
  };
  const std::map<int, std::string> taken = {
      {SIGPIPE, "ignored"}, {SIGXFSZ, "ignored"}, {SIGTTIN, "ignored"}, {SIGTTOU, "ignored"}, {SIGIO, "ignored"},
      {kLease, "handled"},  {SIGINT, "handled"},  {SIGTERM, "handled"}, {SIGHUP, "handled"},  {SIGQUIT, "default"}};
  auto with = [&](std::map<int, std::string> changes) {
    std::map<int, std::string> expected = taken;
    for (const auto& [signal, what] : changes) expected[signal] = what;
    return expected;
  };
  const TCase cases[] = {
      {"everything at its default", [] {}, taken, true},
      {"SIGPIPE and SIGXFSZ ignored by the parent",
       [] {
         Ignore(SIGPIPE);
         Ignore(SIGXFSZ);
       },
       taken, true},
      {"SIGPIPE blocked by the parent", [] { Block(SIGPIPE); }, taken, true, SIGPIPE},
      {"SIGTTOU taken by a handler", [] { TakeElsewhere(SIGTTOU); }, with({{SIGTTOU, "elsewhere"}}), true},
      {"the lease signal blocked", [] { Block(kLease); }, with({{kLease, "default"}, {SIGIO, "default"}}), false,
       kLease},
      {"the lease signal ignored", [] { Ignore(kLease); }, with({{kLease, "ignored"}, {SIGIO, "default"}}), false},
      {"the lease signal taken by a handler", [] { TakeElsewhere(kLease); },
       with({{kLease, "elsewhere"}, {SIGIO, "default"}}), false},
      {"SIGIO taken by a handler", [] { TakeElsewhere(SIGIO); }, with({{SIGIO, "elsewhere"}}), true},
  };
  for (const TCase& c : cases) {
    EXPECT_EQ(InChild([&] {
                c.Parent();
                const auto before = Dispositions();
                std::string said;
                {
                  TSignalOwner owner;
                  if (TSignalOwner::Current() != &owner) said += " not the current owner;";
                  said += Differences(c.WhileOwned, Dispositions());
                  if ((owner.LeaseSignal() != 0) != c.Leases) said += " leases not as expected;";
                }
                if (TSignalOwner::Current() != nullptr) said += " still the current owner;";
                const std::string after = Differences(before, Dispositions());
                if (!after.empty()) said += " not put back:" + after;
                if (c.StaysBlocked != 0 && !Blocked(c.StaysBlocked)) said += " unblocked;";
                return said;
              }),
              "")
        << c.What;
  }
}

// A prompt has the terminal without echo: a signal that ends the program
// puts its mode back first, and still ends it; one the parent ignored stays
// ignored (a prompt never makes it end the program).
TEST(SignalOwner, AnEndingSignalPutsTheTerminalBack) {
  TFileHandle master(posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC));
  ASSERT_TRUE(master.Valid());
  ASSERT_EQ(grantpt(master.Get()), 0);
  ASSERT_EQ(unlockpt(master.Get()), 0);
  TFileHandle terminal(open(ptsname(master.Get()), O_RDWR | O_NOCTTY | O_CLOEXEC));
  ASSERT_TRUE(terminal.Valid());
  termios usual{};
  ASSERT_EQ(tcgetattr(terminal.Get(), &usual), 0);
  ASSERT_TRUE(usual.c_lflag & ECHO);

  for (const bool ignoredByParent : {false, true}) {
    const pid_t child = fork();
    if (child == 0) {
      if (ignoredByParent) Ignore(SIGTERM);
      TSignalOwner owner;
      owner.KeepTerminalModeOnEnd(terminal.Get(), usual);
      termios raw = usual;
      raw.c_lflag &= ~static_cast<tcflag_t>(ICANON | ECHO);
      tcsetattr(terminal.Get(), TCSANOW, &raw);
      raise(SIGTERM);
      _exit(Disposition(SIGTERM) == "ignored" ? 0 : 3);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    termios now{};
    ASSERT_EQ(tcgetattr(terminal.Get(), &now), 0);
    if (ignoredByParent) {
      EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
      EXPECT_FALSE(now.c_lflag & ECHO);  // the prompt's own end puts it back, not a signal
      tcsetattr(terminal.Get(), TCSANOW, &usual);
    } else {
      EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGTERM) << status;
      EXPECT_TRUE(now.c_lflag & ECHO);
      EXPECT_TRUE(now.c_lflag & ICANON);
    }
  }
}

// A signal that ends the run puts its files in order first: a file being
// written goes, a file moved out of its name gets it back, a file swapped
// with a name is swapped back, and the erasing mark comes off.
TEST(SignalOwner, AnEndingSignalClearsTheRunsHiddenFiles) {
  testenv::TempDir dir;
  testenv::WriteBytes(dir / "probe", {'x'});
  const bool attributes = setxattr((dir / "probe").c_str(), "user.velmora32.probe", "x", 1, 0) == 0;
  for (const int signal : {SIGTERM, SIGINT, SIGHUP}) {
    SCOPED_TRACE(signal);
    for (const char* name : {"new", "moved.jpg", "swapped.jpg", "marked.jpg"}) std::filesystem::remove(dir / name);
    testenv::WriteBytes(dir / "marked.jpg", {'m'});
    testenv::WriteBytes(dir / "swapped.jpg", {'s'});
    const pid_t child = fork();
    if (child == 0) {
      TSignalOwner owner;
      const int folder = open(dir.Path().c_str(), O_RDONLY | O_DIRECTORY);
      const std::string temp = HiddenFiles::NewTempName();
      HiddenFiles::Watch(folder, temp);
      testenv::WriteBytes(dir / temp, {'t'});
      const std::string out = HiddenFiles::MovedOutName("moved.jpg");
      HiddenFiles::Watch(folder, out, "moved.jpg");
      testenv::WriteBytes(dir / out, {'o'});
      // A new file swapped with swapped.jpg: the old one has the hidden name.
      const std::string swap = HiddenFiles::NewTempName();
      testenv::WriteBytes(dir / swap, {'n'});
      struct stat own {};
      stat((dir / swap).c_str(), &own);
      const int slot = HiddenFiles::Watch(folder, swap);
      HiddenFiles::Rewatch(slot, swap, "swapped.jpg", own.st_ino);
      renameat2(folder, swap.c_str(), folder, "swapped.jpg", RENAME_EXCHANGE);
      const int marked = open((dir / "marked.jpg").c_str(), O_RDONLY);
      fsetxattr(marked, "user.velmora32.erasing", "x", 1, 0);
      HiddenFiles::WatchAttribute(marked, "user.velmora32.erasing");
      raise(signal);
      _exit(3);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == signal) << status;
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(dir.Path()))
      names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{"marked.jpg", "moved.jpg", "probe", "swapped.jpg"}));
    EXPECT_EQ(testenv::ReadBytes(dir / "moved.jpg"), std::vector<std::uint8_t>{'o'});
    EXPECT_EQ(testenv::ReadBytes(dir / "swapped.jpg"), std::vector<std::uint8_t>{'s'});
    if (attributes) {
      EXPECT_LT(getxattr((dir / "marked.jpg").c_str(), "user.velmora32.erasing", nullptr, 0), 0);
    }
  }
}

// What a killed run left, the next run in the folder clears at its first
// file there: a file being written goes, a file moved out gets its name
// back (or keeps its hidden one when the name was taken since); files of a
// run that lives, and hidden files of another form, stay.
TEST(HiddenFilesSweep, TheNextRunClearsWhatAGoneRunLeft) {
  testenv::TempDir dir;
  std::string gone = HiddenFiles::RunMark();
  gone = gone.substr(0, gone.find('-')) + "-999999999-1";
  const std::string prefix = HiddenFiles::kPrefix;
  const std::string temp = prefix + gone + "-abcdef";
  const std::string out = prefix + gone + "-ghijkl~a.jpg";
  const std::string outTaken = prefix + gone + "-mnopqr~b.jpg";
  const std::string live = HiddenFiles::NewTempName();
  const std::string other = prefix + "Xy12Zq";
  for (const std::string& name : {temp, out, outTaken, live, other}) testenv::WriteBytes(dir / name, {'h'});
  testenv::WriteBytes(dir / "b.jpg", {'b'});
  const auto folder = TFolderHandle::Open(dir.Path().string());
  HiddenFiles::Sweep(*folder);
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(dir.Path()))
    names.push_back(entry.path().filename().string());
  std::sort(names.begin(), names.end());
  std::vector<std::string> expected{"a.jpg", "b.jpg", outTaken, live, other};
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(names, expected);
  EXPECT_EQ(testenv::ReadBytes(dir / "b.jpg"), std::vector<std::uint8_t>{'b'});
}

}  // namespace
