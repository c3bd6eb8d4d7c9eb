// The options every Linux program answers before doing anything else:
// --help (or -h) and --version, on standard output.
#pragma once

#include <optional>

// When an argument before "--" asks for help or the version
// (InformationAnswer), prints the answer and gives the exit status;
// otherwise nothing.
std::optional<int> AnswerInformationOption(int argc, char** argv);
