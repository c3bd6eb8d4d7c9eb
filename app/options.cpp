// --help and --version. They are looked for before the display is even
// probed, so they answer the same with or without one, and before the
// start-up step, which would take them for missing files.
#include "app/options.h"

#include <cstdio>
#include <string>

#include "terminal/program.h"

std::optional<int> AnswerInformationOption(int argc, char** argv) {
  for (int i = 1; i < argc && argv[i]; ++i) {
    const std::string argument = argv[i];
    if (argument == "--") break;  // every later argument is a file
    std::string answer;
    if (argument == "--help" || argument == "-h") answer = UsageText();
    else if (argument == "--version") answer = "velmora32 " VELMORA32_VERSION;
    else continue;
    answer += '\n';
    const bool written = std::fwrite(answer.data(), 1, answer.size(), stdout) == answer.size();
    // A failed write is reported the usual way: by the status.
    return std::fflush(stdout) == 0 && written ? 0 : 1;
  }
  return std::nullopt;
}
