// Standard error as the terminal front-end's screen: whole lines, and one
// line that can be redrawn in place (the progress bar) on a terminal.
#pragma once

#include <string>

// Names and message texts as they may be shown: control bytes other than the
// line feed (a file name can hold escape sequences that a terminal would
// obey) become '?'.
std::string Printable(const std::string& text);

class TTerminalOutput {
 public:
  TTerminalOutput(int fd, bool isTerminal) : FFd(fd), FTerminal(isTerminal) {}

  bool IsTerminal() const { return FTerminal; }
  // Writes text and a line feed, after ending a redrawn line.
  void Line(const std::string& text);
  // Writes text as it is (a prompt), after ending a redrawn line.
  void Write(const std::string& text);
  // Replaces the redrawn line with text.
  void Redraw(const std::string& text);
  // Ends the redrawn line, if one is open.
  void EndLine();

 private:
  void Put(const std::string& bytes);
  int FFd;
  bool FTerminal;
  bool FLineOpen = false;
};
