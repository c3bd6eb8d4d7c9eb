// The terminal front-end's output.
#include "terminal/terminalio.h"

#include <cerrno>
#include <unistd.h>

std::string Printable(const std::string& text) {
  std::string result = text;
  for (char& c : result) {
    const auto byte = static_cast<unsigned char>(c);
    if ((byte < 0x20 && c != '\n') || byte == 0x7F) c = '?';
  }
  return result;
}

void TTerminalOutput::Put(const std::string& bytes) {
  std::size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t n = write(FFd, bytes.data() + done, bytes.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return;  // nowhere to report it
    done += static_cast<std::size_t>(n);
  }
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
