// The start-up step's argument rules and NotExist.txt.
#include "conversion/startup.h"

#include <cerrno>
#include <cstdint>
#include <fcntl.h>
#include <unistd.h>

#include "conversion/paths.h"
#include "platform/exceptions.h"

TArgumentKind ClassifyArgument(const std::string& argument) {
  if (argument.size() > 1 && argument[0] == '/' && argument.find('/', 1) != std::string::npos) return akFile;
  const std::string head = LowerAscii(argument.substr(0, 2));
  if (head == "/q") return akQuality;
  const std::string whole = LowerAscii(TrimControl(argument));
  if (whole == "/d") return akErase;
  if (whole == "/dd") return akEraseForGood;
  if (head == "/a") return akOverwriteAll;
  return akFile;
}

bool TryStrToInt(const std::string& text, int& value) {
  std::size_t i = 0;
  while (i < text.size() && text[i] == ' ') ++i;
  if (i == text.size()) return false;
  long long result = 0;
  bool any = false;
  if (text[i] == '$') {
    for (++i; i < text.size(); ++i) {
      const char c = text[i];
      int digit;
      if (c >= '0' && c <= '9') digit = c - '0';
      else if (c >= 'a' && c <= 'f') digit = c - 'a' + 10;
      else if (c >= 'A' && c <= 'F') digit = c - 'A' + 10;
      else return false;
      result = result * 16 + digit;
      if (result > 0xFFFFFFFFLL) return false;
      any = true;
    }
    if (!any) return false;
    value = static_cast<int>(static_cast<std::uint32_t>(result));
    return true;
  }
  bool negative = false;
  if (text[i] == '+' || text[i] == '-') negative = text[i++] == '-';
  for (; i < text.size(); ++i) {
    const char c = text[i];
    if (c < '0' || c > '9') return false;
    result = result * 10 + (c - '0');
    if (result > 2147483648LL) return false;
    any = true;
  }
  if (!any) return false;
  if (negative) result = -result;
  if (result > 2147483647LL) return false;
  value = static_cast<int>(result);
  return true;
}

bool TryQualityValue(const std::string& argument, int& value) {
  return TryStrToInt(argument.size() > 2 ? argument.substr(2, 3) : std::string(), value);
}

void WriteNotExistFile(const TStringList& lines) {
  std::string text;
  for (const std::string& line : lines) text += line + "\r\n";
  const int fd = open(NotExistFileName, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
  if (fd < 0) throw EFCreateError(Messages::FCreateError(NotExistFileName));
  std::size_t done = 0;
  while (done < text.size()) {
    const ssize_t n = write(fd, text.data() + done, text.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      close(fd);
      throw EWriteError(Messages::SWriteError);
    }
    done += static_cast<std::size_t>(n);
  }
  if (close(fd) != 0) throw EWriteError(Messages::SWriteError);
}
