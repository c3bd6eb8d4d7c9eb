// Terminal prompts for the message dialogs.
#include "terminal/terminalpresenter.h"

#include <poll.h>
#include <termios.h>
#include <unistd.h>
#include <algorithm>
#include <cerrno>
#include <chrono>

#include "platform/quotednames.h"
#include "signals/signalowner.h"
#include "terminal/messages.h"

namespace {

constexpr const auto& RowOrder = MsgDlgButtonOrder;
constexpr int ClosedAnswer = -1;

// Single keys without echo while a prompt waits. A signal that ends the
// program puts the terminal back first (the program's signal owner sees to
// that, where there is one).
class TRawInput {
 public:
  explicit TRawInput(int fd) : FFd(fd) {
    if (tcgetattr(fd, &FSaved) != 0) return;
    FRaw = true;
    termios raw = FSaved;
    raw.c_lflag &= ~static_cast<tcflag_t>(ICANON | ECHO);
    raw.c_cc[VMIN] = 1;
    raw.c_cc[VTIME] = 0;
    if (TSignalOwner* owner = TSignalOwner::Current()) owner->KeepTerminalModeOnEnd(fd, FSaved);
    tcsetattr(fd, TCSAFLUSH, &raw);
  }
  ~TRawInput() {
    if (!FRaw) return;
    tcsetattr(FFd, TCSAFLUSH, &FSaved);
    if (TSignalOwner* owner = TSignalOwner::Current()) owner->ForgetTerminalMode();
  }
  TRawInput(const TRawInput&) = delete;
  TRawInput& operator=(const TRawInput&) = delete;

 private:
  int FFd;
  termios FSaved{};
  bool FRaw = false;
};

// One byte, or -1 at the end of input.
int ReadByte(int fd) {
  unsigned char c;
  for (;;) {
    const ssize_t n = read(fd, &c, 1);
    if (n == 1) return c;
    if (n < 0 && errno == EINTR) continue;
    return -1;
  }
}

// A signal the program handles (a source's lease given up) is no answer:
// the wait goes on for the time left.
bool MoreWithin(int fd, int milliseconds) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(milliseconds);
  for (;;) {
    pollfd p{fd, POLLIN, 0};
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now()).count();
    const int ready = poll(&p, 1, static_cast<int>(std::max<decltype(left)>(left, 0)));
    if (ready < 0 && errno == EINTR) continue;
    return ready == 1;
  }
}

}  // namespace

char TTerminalPresenter::ButtonKey(TMsgDlgBtn button) {
  switch (button) {
    case mbAll:
      return 'A';
    case mbOK:
      return 'O';
    case mbCancel:
      return 'C';
    default:
      break;
  }
  const std::string caption = MsgDlgButtonCaption(button);
  const std::size_t amp = caption.find('&');
  if (amp == std::string::npos || amp + 1 >= caption.size()) return 0;
  const char key = caption[amp + 1];
  return key >= 'a' && key <= 'z' ? static_cast<char>(key - 'a' + 'A') : key;
}

std::string TTerminalPresenter::ButtonLabel(TMsgDlgBtn button) {
  std::string caption = MsgDlgButtonCaption(button);
  if (const std::size_t amp = caption.find('&'); amp != std::string::npos) return caption.erase(amp, 1);
  const char key = ButtonKey(button);
  if (key == 0 || caption == "OK") return caption;
  return caption + "(" + key + ")";
}

int TTerminalPresenter::Present(const TMessageRequest& request) {
  std::string line = "[" + Printable(request.Caption) + "] " + PrintableMessage(request.Text, QuotedNames());
  if (request.Kind == mtError && !FErrorFile.empty()) {
    // The window shows its error beside the file's name in its status bar;
    // a terminal's line has to say it, or a batch of many leaves the user
    // guessing which file it was.
    if (request.Text.find(FErrorFile) == std::string::npos) line += Messages::ErrorConcernsFile(Printable(FErrorFile));
    FErrorFile.clear();
  }
  FOutput.Line(line);
  int count = 0;
  for (TMsgDlgBtn b : RowOrder) count += request.Buttons.Contains(b);
  const bool question = count > 1;
  const TMsgDlgBtn enter = MsgDlgDefaultButton(request.Buttons);
  const TMsgDlgBtn esc = MsgDlgCancelButton(request.Buttons);

  if (const std::string reason = FCheck(); !reason.empty()) {
    if (question) {
      ++FUnattended;
      FOutput.Line(Messages::AnsweredUnasked(ButtonLabel(esc), reason));
    }
    return MsgDlgButtonResult(esc);
  }

  std::string prompt;
  for (TMsgDlgBtn b : RowOrder) {
    if (!request.Buttons.Contains(b)) continue;
    prompt += (prompt.empty() ? "" : " / ") + ButtonLabel(b);
  }
  prompt += "  [Enter: " + ButtonLabel(enter);
  if (question) prompt += ", Esc: " + ButtonLabel(esc);
  prompt += "] > ";
  // Keys typed before the prompt was shown are dropped when the terminal
  // switches to single keys: only an answer to this question counts.
  TRawInput raw(FInput);
  FOutput.Write(prompt);
  const int answer = ReadAnswer(request.Buttons);
  if (answer == ClosedAnswer) {
    FOutput.Line("");
    if (question) ++FUnattended;
    return mrCancel;
  }
  const auto button = static_cast<TMsgDlgBtn>(answer);
  FOutput.Line(ButtonLabel(button));
  return MsgDlgButtonResult(button);
}

int TTerminalPresenter::ReadAnswer(TMsgDlgButtons buttons) {
  for (;;) {
    const int c = ReadByte(FInput);
    if (c < 0 || c == 0x04) return ClosedAnswer;  // end of input, or ^D on a raw terminal
    if (c == '\r' || c == '\n') return MsgDlgDefaultButton(buttons);
    if (c == 0x1B) {
      // A lone Esc, or the start of a key's escape sequence (arrows, F-keys)
      // which is read and ignored.
      if (!MoreWithin(FInput, 30)) return MsgDlgCancelButton(buttons);
      const int next = ReadByte(FInput);
      if (next < 0) return MsgDlgCancelButton(buttons);
      if (next == '[' || next == 'O') {
        int d;
        do d = ReadByte(FInput);
        while (d >= 0 && next == '[' && !(d >= 0x40 && d <= 0x7E));
      }
      continue;
    }
    const char key = c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : static_cast<char>(c);
    for (TMsgDlgBtn b : RowOrder)
      if (buttons.Contains(b) && ButtonKey(b) == key) return b;
  }
}
