// File names quoted in messages. A name may hold any byte but '/' and NUL: a
// line feed in a name must not read as a break between the message's own
// lines, nor an escape byte reach a terminal. Such bytes are shown escaped,
// as C does: "\n", "\r", "\t", otherwise "\x1b".
#pragma once

#include <cstddef>
#include <string>
#include <vector>

// Appends one byte in its escaped form.
void AppendEscapedByte(std::string& result, unsigned char byte);

// How many bytes at text[at] form a control character: 1 for C0 and DEL, 2
// for a C1 control in UTF-8 (some terminals obey U+009B as the start of an
// escape sequence), otherwise 0.
std::size_t ControlLength(const std::string& text, std::size_t at);

// True when the name holds a control character.
bool HasControls(const std::string& name);

// The names the run's messages may quote: the files of every batch, and
// their JPEG files, whole and as bare names. Only names with control
// characters are kept; the others read the same either way.
void AddQuotedNames(const std::vector<std::string>& paths);
const std::vector<std::string>& QuotedNames();

// The text with every control character inside an occurrence of one of the
// names escaped; the text's own line breaks stay.
std::string EscapeQuotedNames(const std::string& text, const std::vector<std::string>& names);
