// The command line: the option table, the quality value, the information
// options and the usage text, and the exit-status rule.
#include "conversion/commandline.h"

#include <cstdint>

#include "conversion/messages.h"
#include "conversion/startup.h"
#include "image/paths.h"

// Works on plain strings and keeps no state apart from the error counter. ClassifyArgument sorts
// one argument into a kind, TryQualityValue cuts the number out of a quality option and leaves the
// parsing to TryStrToInt, and ExitStatus reduces what a run gathered to 0, 1 or 2. With an argc of
// 0 the list is empty, as there is no program path to step over.
std::vector<std::string> ProgramArguments(int argc, char** argv) {
  return std::vector<std::string>(argv + (argc > 0 ? 1 : 0), argv + argc);
}

TArgumentKind ClassifyArgument(const std::string& argument) {
  // Must come before the prefix tests: "/alpha/x.bmp" would otherwise match "/a" and not be taken
  // as a file.
  if (argument.size() > 1 && argument[0] == '/' && argument.find('/', 1) != std::string::npos) return akFile;
  const std::string head = LowerAscii(argument.substr(0, 2));
  if (head == "/q") return akQuality;
  const std::string whole = LowerAscii(TrimControl(argument));
  // Compared whole, unlike /q and /a, so "/data.bmp" still ends up as a file.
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
    // Eight digits may fill all 32 bits, so "$FFFFFFFF" gives -1.
    value = static_cast<int>(static_cast<std::uint32_t>(result));
    return true;
  }
  bool negative = false;
  if (text[i] == '+' || text[i] == '-') negative = text[i++] == '-';
  for (; i < text.size(); ++i) {
    const char c = text[i];
    if (c < '0' || c > '9') return false;
    result = result * 10 + (c - '0');
    // Checked after each digit, so result cannot overflow. 2147483648 passes here because it is
    // valid after a minus sign; without one it is refused below.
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
  // "/q1000" is read as "100"; a bare "/q" gives an empty text, which the parser refuses.
  return TryStrToInt(argument.size() > 2 ? argument.substr(2, 3) : std::string(), value);
}

std::string UsageText() { return Messages::SUsage; }

std::optional<std::string> InformationAnswer(const std::vector<std::string>& arguments) {
  for (const std::string& argument : arguments) {
    if (argument == EndOfOptions) break;  // every later argument is a file
    if (argument == "--help" || argument == "-h") return UsageText();
    if (argument == "--version") return "velmora32 " VELMORA32_VERSION;
  }
  return std::nullopt;
}

int ExitStatus(const TRunOutcome& outcome) {
  // Once a batch has run, a rejected quality no longer decides and the tests below do.
  if (outcome.QualityRejected && !outcome.BatchRan) return 2;
  if (outcome.ErrorsShown > 0 || outcome.FilesMissing || outcome.UnattendedAnswers > 0 || outcome.WaitingNotConverted)
    return 1;
  return 0;
}

int TErrorCounter::Present(const TMessageRequest& request) {
  if (request.Kind == mtError && request.Text != Messages::SQualityFormat) ++FCount;
  return FShown.Present(request);
}
