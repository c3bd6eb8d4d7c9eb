// File names as the program shows them, in dialogs, in the status bar and in
// the terminal alike. A name may hold any byte but '/' and NUL: a line feed
// in a name must not read as a break between a message's own lines, an
// escape byte must not reach a terminal, a byte that is not UTF-8 must not
// become a replacement character that another name shows as well, and a
// bidirectional control must not turn the text around the name backwards.
// Such characters and bytes are shown escaped, as C does: "\n", "\r", "\t",
// "\x1b" for control bytes and bytes that are not UTF-8, "\u202e" for the
// line and paragraph separators and the bidirectional controls; a backslash
// is doubled, so that two different names never look alike.
#pragma once

#include <string>
#include <vector>

// The name (or any text) shown by that rule: valid UTF-8 with no control
// character, no separator and no bidirectional control left.
std::string ShownName(const std::string& name);

// The name as one item of a list whose items are separated by ", ": as
// ShownName shows it, with each comma shown as "\x2c" too, so that the
// list's own commas are the only ones and a name cannot read as two.
std::string ShownListItem(const std::string& name);

// True when ShownName shows the name otherwise than its bytes.
bool NeedsEscaping(const std::string& name);

// The names the run's messages may quote: the files of every batch, and
// their JPEG files, whole and as bare names. Only names that need escaping
// are kept; the others read the same either way.
void AddQuotedNames(const std::vector<std::string>& paths);
const std::vector<std::string>& QuotedNames();

// The text with every occurrence of one of the names shown by ShownName; the
// rest of the text (its own line breaks included) stays as it is.
std::string EscapeQuotedNames(const std::string& text, const std::vector<std::string>& names);
