// The start-up step: reads the command line (its words: commandline.h),
// applies its options to the window and to OverwriteAll, sorts the other
// arguments into existing and missing files, picks the outcome and writes
// NotExist.txt; with the step's messages.
#pragma once

#include <string>
#include <vector>

#include "conversion/conversionwindow.h"
#include "platform/strings.h"

// Which way the start-up step went; the terminal front-end reports it.
enum TStartupOutcome {
  soInteractive,    // no arguments
  soOptionsOnly,    // options, but no file argument
  soNoFileFound,    // file arguments, none of them an existing file
  soWaitForGo,      // existing files wait for the GO button
  soConvertAtOnce,  // options and existing files: converted at once
};

struct TStartupReport {
  TStartupOutcome Outcome = soInteractive;
  int FileArguments = 0;
  TStringList MissingArguments;  // file arguments that named no existing file, in order
  bool QualityRejected = false;  // a /q value was not a number
  bool NotExistFailed = false;   // NotExist.txt could not be written

  // The batch over the pending files is to run now, and the window to close
  // after it: options and existing files, and NotExist.txt written if needed.
  bool ConvertNow() const { return Outcome == soConvertAtOnce && !NotExistFailed; }
};

// The start-up step over the arguments (argv without the program's own path).
// PendingFiles receives the existing files as typed; OverwriteAll is set off,
// then by /a. For the converting-at-once outcome the step has written
// NotExist.txt and shown its message when some files were missing; running
// the batch and closing the window are the caller's (ConvertNow): every
// batch goes through the rule that only one runs at a time.
TStartupReport StartupStep(TConversionWindow& window, const std::vector<std::string>& arguments,
                           TStringList& PendingFiles, bool& OverwriteAll);

// Relative: it lands in the working folder.
inline constexpr const char* NotExistFileName = "NotExist.txt";

// Writes the lines, each followed by CR LF, as a new file that takes the
// name in one step: an existing file is replaced, a link is replaced itself
// (the file it leads to is never written). Raises EFCreateError when the file
// cannot be created (a folder, a FIFO or any other file that is not a regular
// one, a read-only file, a link to one of them or to nothing), EWriteError
// when it cannot be written.
void WriteNotExistFile(const TStringList& lines);
