// The terminal front-end's output.
#include "terminal/terminalio.h"

#include <unistd.h>
#include <algorithm>

#include "image/posixfile.h"
#include "platform/quotednames.h"
#include "terminal/messages.h"

std::string Printable(const std::string& text) { return ShownName(text); }

std::string PrintableMessage(const std::string& text, const std::vector<std::string>& names) {
  // Only a name with a line break of its own can be mistaken for the
  // message's lines; every other byte is shown the same either way.
  std::vector<bool> inName(text.size(), false);
  for (const std::string& name : names) {
    if (name.find_first_of("\r\n") == std::string::npos) continue;
    for (std::size_t at = text.find(name); at != std::string::npos; at = text.find(name, at + 1))
      std::fill(inName.begin() + static_cast<std::ptrdiff_t>(at),
                inName.begin() + static_cast<std::ptrdiff_t>(at + name.size()), true);
  }
  std::string result, piece;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (!inName[i] && (text[i] == '\r' || text[i] == '\n')) {
      result += Printable(piece) + "\n";
      piece.clear();
      if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n' && !inName[i + 1]) ++i;
    } else if (i > 0 && inName[i] != inName[i - 1]) {
      // A name is escaped on its own, so its bytes never join the text's.
      result += Printable(piece);
      piece.assign(1, text[i]);
    } else {
      piece += text[i];
    }
  }
  return result + Printable(piece);
}

std::string WhyNobodyCanAnswer(int inputFd, int outputFd) {
  if (isatty(inputFd) != 1) return Messages::SInputNotTerminal;
  if (isatty(outputFd) != 1) return Messages::SOutputNotTerminal;
  const pid_t group = getpgrp();
  if (tcgetpgrp(inputFd) != group || tcgetpgrp(outputFd) != group) return Messages::SInBackground;
  return {};
}

void TTerminalOutput::Put(const std::string& bytes) {
  WriteAll(FFd, bytes);  // a failure has nowhere to be reported
}

void TTerminalOutput::EndLine() {
  if (!FLineOpen) return;
  FLineOpen = false;
  Put("\n");
}

void TTerminalOutput::Line(const std::string& text) {
  EndLine();
  Put(text + "\n");
}

void TTerminalOutput::Write(const std::string& text) {
  EndLine();
  Put(text);
}

void TTerminalOutput::Redraw(const std::string& text) {
  // Back to the line's start, the new text, then clear what an earlier,
  // longer text left.
  Put("\r" + text + "\x1b[K");
  FLineOpen = true;
}
