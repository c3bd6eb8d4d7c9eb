// Standard error as the terminal front-end's screen: whole lines, and one
// line that can be redrawn in place (the progress bar) on a terminal.
#pragma once

#include <string>
#include <vector>

// A name or text as the terminal shows it: one line that a terminal cannot
// take for commands and a name cannot forge lines in, by the rule every
// place that shows a name follows (ShownName, platform/quotednames.h).
std::string Printable(const std::string& text);

// A message text with line breaks of its own (CR LF, CR or LF) that may hold
// names: its line breaks become line feeds, except inside an occurrence of one
// of the names, which is shown as Printable shows it. Everything else follows
// Printable too.
std::string PrintableMessage(const std::string& text, const std::vector<std::string>& names);

// Why a question cannot be put to a person at the terminal now: empty when it
// can, that is when input and prompt output are both terminals and this
// process is in their foreground. Otherwise the answer could only come from
// someone who does not see the question, or the read would stop the program.
std::string WhyNobodyCanAnswer(int inputFd, int outputFd);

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
