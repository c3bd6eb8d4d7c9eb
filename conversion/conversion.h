// The program's conversion state for one run, and the three ways a batch
// starts: the start-up step, a drop, and the GO button.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "conversion/conversionwindow.h"
#include "conversion/jpegimage.h"
#include "platform/object.h"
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
};

class TConversion {
 public:
  explicit TConversion(TConversionWindow& window);
  ~TConversion();  // frees FJpegImage and PendingFiles

  // The start-up step: creates FJpegImage and PendingFiles, reads the
  // arguments (argv without the program's own path) and picks the outcome.
  void FormShow(TObject* Sender, const std::vector<std::string>& arguments);

  // The batch over Files. A request that arrives while a batch runs is held
  // and run, in arrival order, after the running batch ends. Errors propagate
  // to the caller (the drop target, the GO button, the start-up step).
  void DropDst1FileDrop(TObject* Sender, const TStrings& Files, int X, int Y);

  // The GO button's batch: PendingFiles, then the window is closed. Held like
  // a drop when a batch runs.
  void GoBatch(TObject* Sender);

  bool BatchRunning() const;

  TJPEGImage* FJpegImage() const;
  const TStringList* PendingFiles() const;
  bool OverwriteAll() const;

  const TStartupReport& StartupReport() const;
  // Batches that ended with an error (each was reported), held ones included.
  int FailedBatches() const;

 private:
  struct TState;
  std::unique_ptr<TState> F;
};
