// --help and --version. They are looked for before the display is even
// probed, so they answer the same with or without one, and before the
// start-up step, which would take them for missing files.
#include "app/options.h"

#include <cstdio>
#include <string>

#include "conversion/commandline.h"

std::optional<int> AnswerInformationOption(int argc, char** argv) {
  std::optional<std::string> answer = InformationAnswer(ProgramArguments(argc, argv));
  if (!answer) return std::nullopt;
  *answer += '\n';
  const bool written = std::fwrite(answer->data(), 1, answer->size(), stdout) == answer->size();
  // A failed write is reported the usual way: by the status.
  return std::fflush(stdout) == 0 && written ? 0 : 1;
}
