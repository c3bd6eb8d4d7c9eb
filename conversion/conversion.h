// The program's conversion state for one run, and the three ways a batch
// starts: the start-up step, a drop, and the GO button.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "conversion/commandline.h"
#include "conversion/conversionwindow.h"
#include "conversion/startup.h"
#include "image/jpegimage.h"
#include "platform/object.h"
#include "platform/strings.h"

class TConversion {
 public:
  explicit TConversion(TConversionWindow& window);
  ~TConversion();  // frees FJpegImage and PendingFiles

  // Creates FJpegImage and PendingFiles and runs the start-up step over the
  // arguments (argv without the program's own path); in the converting-at-
  // once outcome runs the batch and closes the window, or reports its error.
  void FormShow(TObject* Sender, const std::vector<std::string>& arguments);

  // The batch over Files. A request that arrives while a batch runs is held
  // and run, in arrival order, after the running batch ends. Errors propagate
  // to the caller (the drop target, the GO button, the start-up step).
  void DropDst1FileDrop(TObject* Sender, const TStrings& Files, int X, int Y);

  // The GO button's batch: PendingFiles, then the window is closed. Held like
  // a drop when a batch runs.
  void GoBatch(TObject* Sender);

  // The user closes the window. The application is told to end at once, so
  // every question still asked answers Cancel (nothing is replaced) and the
  // window takes no new drop; the running batch, every request held meanwhile
  // and every drop the window had taken run to their end first, and then the
  // program ends (so does the close after the start-up step's batch and
  // after GO).
  void CloseWindow();

  TJPEGImage* FJpegImage() const;
  const TStringList* PendingFiles() const;
  bool OverwriteAll() const;

  const TStartupReport& StartupReport() const;
  // What the run did so far: the start-up step's report, whether a batch
  // ran, and whether files named for GO were never converted. The front-end
  // adds what its dialogs saw, for the exit status.
  TRunOutcome Outcome() const;

 private:
  struct TState;
  std::unique_ptr<TState> F;
};
