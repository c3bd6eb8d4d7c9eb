// TConversion: the start-up step and the one-batch-at-a-time rule. A drop or
// GO that arrives while a batch runs (the progress notifications and the
// dialogs dispatch messages) is held and run after it, in arrival order.
#include "conversion/conversion.h"

#include <deque>
#include <exception>

#include "conversion/batch.h"
#include "conversion/paths.h"
#include "conversion/startup.h"
#include "platform/application.h"
#include "platform/dialogs.h"

struct TConversion::TState {
  explicit TState(TConversionWindow& window) : Window(window) {}

  struct TRequest {
    TStrings Files;  // a drop's own copy: the drop target frees its list on return
    bool Go = false;
  };

  TConversionWindow& Window;
  std::unique_ptr<TJPEGImage> JpegImage;
  std::unique_ptr<TStringList> Pending;
  bool OverwriteAll = false;
  bool Running = false;
  std::deque<TRequest> Held;
  TStartupReport Report;
  int FailedBatches = 0;

  void RunGo() {
    static const TStrings none;
    ConvertFiles(Window, *JpegImage, Pending ? *Pending : none, OverwriteAll);
    Window.Close();
  }

  // Runs the caller's own batch, then every request held meanwhile. The
  // caller's error propagates after the held ones have run; a held one's
  // error is reported as its own caller would report it.
  template <class Batch>
  void Serve(Batch own) {
    struct TRunningFlag {
      bool& Flag;
      explicit TRunningFlag(bool& flag) : Flag(flag) { Flag = true; }
      ~TRunningFlag() { Flag = false; }
    } running(Running);
    std::exception_ptr ownError;
    try {
      own();
    } catch (...) {
      ++FailedBatches;
      ownError = std::current_exception();
    }
    while (!Held.empty()) {
      TRequest request = std::move(Held.front());
      Held.pop_front();
      // Once the window has been closed the program ends after the running
      // batch: nothing new starts.
      if (Application->Terminated()) continue;
      try {
        if (request.Go) RunGo();
        else ConvertFiles(Window, *JpegImage, request.Files, OverwriteAll);
      } catch (const std::exception& e) {
        ++FailedBatches;
        Application->HandleException(e);
      }
    }
    if (ownError) std::rethrow_exception(ownError);
  }
};

TConversion::TConversion(TConversionWindow& window) : F(std::make_unique<TState>(window)) {}

TConversion::~TConversion() = default;

void TConversion::FormShow(TObject* Sender, const std::vector<std::string>& arguments) {
  TState& s = *F;
  s.JpegImage = std::make_unique<TJPEGImage>();
  TConversionWindow* window = &s.Window;
  s.JpegImage->OnProgress = [window](TObject* sender, TProgressStage stage, std::uint8_t percent, bool redraw,
                                     const TRect& r, const std::string& msg) {
    window->tmpJPGProgress(sender, stage, percent, redraw, r, msg);
  };
  s.Pending = std::make_unique<TStringList>();
  TStringList missing;
  bool optionsGiven = false;
  s.OverwriteAll = false;
  int fileArguments = 0;
  s.Report = {};
  s.Window.TrackBar1Change(Sender);

  bool anyArgument = false;
  for (const std::string& argument : arguments) anyArgument = anyArgument || !argument.empty();
  if (!anyArgument) return;

  s.Window.SetQualityPosition(80);
  for (const std::string& argument : arguments) {
    if (argument.empty()) continue;
    switch (ClassifyArgument(argument)) {
      case akQuality: {
        int value = 0;
        if (TryQualityValue(argument, value)) {
          s.Window.SetQualityPosition(value);  // the track bar clamps to 10..100
          optionsGiven = true;
        } else {
          s.Report.QualityRejected = true;
          MessageDlg(StartupMessages::SQualityFormat, mtError, {mbOK});
          s.Window.SetQualityPosition(80);
        }
        break;
      }
      case akErase:
        s.Window.SetEraseSwitches(true, true);
        optionsGiven = true;
        break;
      case akEraseForGood:
        s.Window.SetEraseSwitches(true, false);
        optionsGiven = true;
        break;
      case akOverwriteAll:
        s.OverwriteAll = true;
        optionsGiven = true;
        break;
      case akFile:
        ++fileArguments;
        (FileExists(argument) ? *s.Pending : missing).push_back(argument);
        break;
    }
  }
  s.Window.TrackBar1Change(Sender);
  s.Report.FileArguments = fileArguments;
  s.Report.MissingArguments = missing;

  if (fileArguments == 0) {
    s.Report.Outcome = soOptionsOnly;
    return;
  }
  if (s.Pending->empty()) {
    s.Report.Outcome = soNoFileFound;
    MessageDlg(StartupMessages::SNoFileFound, mtError, {mbOK});
    return;
  }
  if (!optionsGiven) {
    s.Report.Outcome = soWaitForGo;
    s.Window.TrackBar1Change(Sender);
    s.Window.ShowGoButton();
    return;
  }

  s.Report.Outcome = soConvertAtOnce;
  if (static_cast<std::size_t>(fileArguments) > s.Pending->size()) {
    try {
      WriteNotExistFile(missing);
    } catch (const std::exception& e) {
      s.Report.NotExistFailed = true;
      Application->HandleException(e);
      return;
    }
    MessageDlg(StartupMessages::SNotExistWritten, mtInformation, {mbOK});
  }
  try {
    s.Serve([&] { ConvertFiles(s.Window, *s.JpegImage, *s.Pending, s.OverwriteAll); });
  } catch (const std::exception& e) {
    Application->HandleException(e);
    return;
  }
  s.Window.Close();
}

void TConversion::DropDst1FileDrop(TObject*, const TStrings& Files, int, int) {
  TState& s = *F;
  if (s.Running) {
    s.Held.push_back({Files, false});
    return;
  }
  if (!s.JpegImage) return;  // not shown yet: nothing to convert with
  s.Serve([&] { ConvertFiles(s.Window, *s.JpegImage, Files, s.OverwriteAll); });
}

void TConversion::GoBatch(TObject*) {
  TState& s = *F;
  if (s.Running) {
    s.Held.push_back({{}, true});
    return;
  }
  if (!s.JpegImage) return;
  s.Serve([&] { s.RunGo(); });
}

bool TConversion::BatchRunning() const { return F->Running; }

TJPEGImage* TConversion::FJpegImage() const { return F->JpegImage.get(); }

const TStringList* TConversion::PendingFiles() const { return F->Pending.get(); }

bool TConversion::OverwriteAll() const { return F->OverwriteAll; }

const TStartupReport& TConversion::StartupReport() const { return F->Report; }

int TConversion::FailedBatches() const { return F->FailedBatches; }
