// The terminal front-end's output.
#include "terminal/terminalio.h"

#include <algorithm>
#include <unistd.h>

#include "image/posixfile.h"
#include "platform/quotednames.h"
#include "terminal/messages.h"

namespace {

// The length of the valid UTF-8 sequence at text[at] (overlong forms,
// surrogates and values above U+10FFFF are not valid), or 0.
std::size_t Utf8Length(const std::string& text, std::size_t at) {
  const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
  const unsigned char lead = byte(at);
  std::size_t length;
  unsigned char low = 0x80, high = 0xBF;  // the range of the second byte
  if (lead >= 0xC2 && lead <= 0xDF) length = 2;
  else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3;
    if (lead == 0xE0) low = 0xA0;
    if (lead == 0xED) high = 0x9F;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4;
    if (lead == 0xF0) low = 0x90;
    if (lead == 0xF4) high = 0x8F;
  } else {
    return 0;
  }
  if (at + length > text.size()) return 0;
  if (byte(at + 1) < low || byte(at + 1) > high) return 0;
  for (std::size_t i = 2; i < length; ++i)
    if (byte(at + i) < 0x80 || byte(at + i) > 0xBF) return 0;
  return length;
}

}  // namespace

std::string Printable(const std::string& text) {
  std::string result;
  result.reserve(text.size());
  for (std::size_t i = 0; i < text.size();) {
    const auto byte = static_cast<unsigned char>(text[i]);
    if (const std::size_t control = ControlLength(text, i); control != 0) {
      for (std::size_t k = 0; k < control; ++k) AppendEscapedByte(result, static_cast<unsigned char>(text[i + k]));
      i += control;
    } else if (byte == '\\') {
      result += "\\\\";
      ++i;
    } else if (byte < 0x80) {
      result += text[i++];
    } else if (const std::size_t length = Utf8Length(text, i); length == 0) {
      AppendEscapedByte(result, byte);
      ++i;
    } else {
      result.append(text, i, length);
      i += length;
    }
  }
  return result;
}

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
