// How file names are shown (see quotednames.h).
#include "platform/quotednames.h"

#include <algorithm>

#include "image/paths.h"

namespace {

std::vector<std::string> Quoted;

unsigned char Byte(const std::string& text, std::size_t at) { return static_cast<unsigned char>(text[at]); }

// The length of the valid UTF-8 sequence at text[at] (overlong forms,
// surrogates and values above U+10FFFF are not valid), or 0.
std::size_t Utf8Length(const std::string& text, std::size_t at) {
  const unsigned char lead = Byte(text, at);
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
  if (Byte(text, at + 1) < low || Byte(text, at + 1) > high) return 0;
  for (std::size_t i = 2; i < length; ++i)
    if (Byte(text, at + i) < 0x80 || Byte(text, at + i) > 0xBF) return 0;
  return length;
}

// The code point of the valid sequence of `length` bytes at text[at].
char32_t CodePoint(const std::string& text, std::size_t at, std::size_t length) {
  static constexpr unsigned char LeadBits[] = {0, 0x7F, 0x1F, 0x0F, 0x07};
  char32_t value = Byte(text, at) & LeadBits[length];
  for (std::size_t i = 1; i < length; ++i) value = (value << 6) | (Byte(text, at + i) & 0x3F);
  return value;
}

// Characters that are invisible and still change how the text around them
// is laid out: the line and paragraph separators (a line break inside the
// name) and the bidirectional controls (a name could turn the fixed text
// after it backwards, or hide its own extension).
bool IsLayoutControl(char32_t c) {
  return c == 0x061C || c == 0x200E || c == 0x200F || (c >= 0x2028 && c <= 0x202E) || (c >= 0x2066 && c <= 0x2069);
}

constexpr char Hex[] = "0123456789abcdef";

void AppendEscapedByte(std::string& result, unsigned char byte) {
  switch (byte) {
    case '\n':
      result += "\\n";
      return;
    case '\r':
      result += "\\r";
      return;
    case '\t':
      result += "\\t";
      return;
    default:
      break;
  }
  result += "\\x";
  result += Hex[byte >> 4];
  result += Hex[byte & 0x0F];
}

void AppendEscapedCharacter(std::string& result, char32_t c) {
  result += "\\u";
  for (int shift = 12; shift >= 0; shift -= 4) result += Hex[(c >> shift) & 0x0F];
}

}  // namespace

std::string ShownName(const std::string& name) {
  std::string result;
  result.reserve(name.size());
  for (std::size_t i = 0; i < name.size();) {
    const unsigned char byte = Byte(name, i);
    if (byte < 0x20 || byte == 0x7F) {
      AppendEscapedByte(result, byte);
      ++i;
    } else if (byte == '\\') {
      result += "\\\\";
      ++i;
    } else if (byte < 0x80) {
      result += name[i++];
    } else if (const std::size_t length = Utf8Length(name, i); length == 0) {
      AppendEscapedByte(result, byte);
      ++i;
    } else if (const char32_t c = CodePoint(name, i, length); c >= 0x80 && c < 0xA0) {
      // A C1 control: some terminals obey U+009B as the start of an escape
      // sequence. Shown as the bytes it takes.
      for (std::size_t k = 0; k < length; ++k) AppendEscapedByte(result, Byte(name, i + k));
      i += length;
    } else if (IsLayoutControl(c)) {
      AppendEscapedCharacter(result, c);
      i += length;
    } else {
      result.append(name, i, length);
      i += length;
    }
  }
  return result;
}

std::string ShownListItem(const std::string& name) {
  // ShownName writes no comma of its own, so every comma is the name's.
  std::string result;
  for (const char c : ShownName(name)) {
    if (c == ',') result += "\\x2c";
    else result += c;
  }
  return result;
}

bool NeedsEscaping(const std::string& name) { return ShownName(name) != name; }

void AddQuotedNames(const std::vector<std::string>& paths) {
  const auto add = [](const std::string& name) {
    if (NeedsEscaping(name) && std::find(Quoted.begin(), Quoted.end(), name) == Quoted.end()) Quoted.push_back(name);
  };
  for (const std::string& path : paths) {
    if (!NeedsEscaping(path)) continue;
    for (const std::string& file : {path, JpegTargetPath(path)}) {
      add(file);
      add(ExtractFileName(file));
    }
  }
}

const std::vector<std::string>& QuotedNames() { return Quoted; }

std::string EscapeQuotedNames(const std::string& text, const std::vector<std::string>& names) {
  std::vector<bool> inName(text.size(), false);
  for (const std::string& name : names) {
    if (name.empty()) continue;
    for (std::size_t at = text.find(name); at != std::string::npos; at = text.find(name, at + 1))
      std::fill_n(inName.begin() + static_cast<std::ptrdiff_t>(at), name.size(), true);
  }
  std::string result;
  result.reserve(text.size());
  for (std::size_t i = 0; i < text.size();) {
    std::size_t end = i + 1;
    while (end < text.size() && inName[end] == inName[i]) ++end;
    // A name is shown on its own, so its bytes never join the text's.
    if (inName[i]) result += ShownName(text.substr(i, end - i));
    else result.append(text, i, end - i);
    i = end;
  }
  return result;
}
