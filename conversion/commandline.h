// The command line, for both programs: the option words and "--", the
// quality value, --help and --version with the usage text, and the exit
// status a run gives.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "platform/dialogs.h"

// The arguments after the program's own path, as typed.
std::vector<std::string> ProgramArguments(int argc, char** argv);

// Every argument after it is a file, so that a file right under the root
// ("/alpha.bmp") can be named.
inline constexpr const char* EndOfOptions = "--";

enum TArgumentKind { akQuality, akErase, akEraseForGood, akOverwriteAll, akFile };

// The first matching row of the option table decides. An argument that begins
// with '/' and holds a second '/' is an absolute path, never an option. ("--",
// which ends the options, is the start-up step's: it depends on what came
// before.)
TArgumentKind ClassifyArgument(const std::string& argument);

// Integer conversion: leading blanks, then a sign and decimal digits or '$'
// and hexadecimal digits, and nothing after them.
bool TryStrToInt(const std::string& text, int& value);

// The value of a quality option: at most three bytes after "/q".
bool TryQualityValue(const std::string& argument, int& value);

// The usage text (also the answer to --help).
std::string UsageText();

// The answer to the first --help, -h or --version before "--": the usage text
// or the program's name and version. Nothing when none is asked for: the
// arguments are the start-up step's.
std::optional<std::string> InformationAnswer(const std::vector<std::string>& arguments);

// What a run did, as far as its exit status tells: gathered as it goes (the
// start-up step's report, the batches that ran, the errors shown, the
// questions nobody answered).
struct TRunOutcome {
  bool QualityRejected = false;      // a /q value was not a number
  bool FilesMissing = false;         // a named file did not exist
  bool BatchRan = false;             // a batch ran: at once, by GO or by a drop
  int ErrorsShown = 0;               // error messages shown, the /q error aside
  int UnattendedAnswers = 0;         // messages no person answered (nobody could, or the program was ending)
  bool WaitingNotConverted = false;  // bitmaps named for GO were never converted
};

// The exit status, one rule for the window and the terminal:
// 0  every named bitmap was converted or deliberately skipped (not a bitmap,
//    a person answered No to replacing a JPEG file);
// 1  something was not converted and nobody chose so: an error was shown, a
//    named file did not exist, a message could not be put to a person (nobody
//    could answer, or the window had been closed), or bitmaps named for GO
//    were never converted (closed without GO, or No to converting them);
// 2  the command line kept anything from being converted: a /q value that is
//    not a number when no batch ran. (The terminal also gives 2 when no file
//    is named: nothing can be dropped on it.)
int ExitStatus(const TRunOutcome& outcome);

// Shows the messages through another presenter and counts the errors among
// them, the /q error aside (it is about the command line and has its own
// status): the ErrorsShown of the rule above.
class TErrorCounter : public TMessagePresenter {
 public:
  explicit TErrorCounter(TMessagePresenter& shown) : FShown(shown) {}
  int Present(const TMessageRequest& request) override;
  int Count() const { return FCount; }

 private:
  TMessagePresenter& FShown;
  int FCount = 0;
};
