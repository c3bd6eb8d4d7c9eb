// Control characters of quoted file names (see quotednames.h).
#include "platform/quotednames.h"

#include <algorithm>

#include "image/paths.h"

namespace {

std::vector<std::string> Quoted;

}  // namespace

void AppendEscapedByte(std::string& result, unsigned char byte) {
  static constexpr char Hex[] = "0123456789abcdef";
  switch (byte) {
    case '\n': result += "\\n"; return;
    case '\r': result += "\\r"; return;
    case '\t': result += "\\t"; return;
    default: break;
  }
  result += "\\x";
  result += Hex[byte >> 4];
  result += Hex[byte & 0x0F];
}

std::size_t ControlLength(const std::string& text, std::size_t at) {
  const auto byte = static_cast<unsigned char>(text[at]);
  if (byte < 0x20 || byte == 0x7F) return 1;
  if (byte == 0xC2 && at + 1 < text.size()) {
    const auto next = static_cast<unsigned char>(text[at + 1]);
    if (next >= 0x80 && next < 0xA0) return 2;
  }
  return 0;
}

bool HasControls(const std::string& name) {
  for (std::size_t i = 0; i < name.size(); ++i)
    if (ControlLength(name, i) != 0) return true;
  return false;
}

void AddQuotedNames(const std::vector<std::string>& paths) {
  const auto add = [](const std::string& name) {
    if (HasControls(name) && std::find(Quoted.begin(), Quoted.end(), name) == Quoted.end()) Quoted.push_back(name);
  };
  for (const std::string& path : paths) {
    if (!HasControls(path)) continue;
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
    const std::size_t control = inName[i] ? ControlLength(text, i) : 0;
    if (control == 0) {
      result += text[i++];
      continue;
    }
    for (std::size_t k = 0; k < control; ++k) AppendEscapedByte(result, static_cast<unsigned char>(text[i + k]));
    i += control;
  }
  return result;
}
