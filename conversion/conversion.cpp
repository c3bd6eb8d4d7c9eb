// TConversion: the shared objects of a run and the one-batch-at-a-time rule.
// A drop or GO that arrives while a batch runs (the progress notifications,
// the dialogs and the end-of-batch flush dispatch messages) is held and run
// after it, in arrival order. A close (after the start-up step's batch, after
// GO, or the user's) waits until every file the window has taken is
// converted: the window tells the file manager it took a drop the moment it
// does.
#include "conversion/conversion.h"

#include <deque>
#include <exception>
#include <optional>

#include "conversion/batch.h"
#include "conversion/writtenjpegs.h"
#include "image/cores.h"
#include "image/executor.h"
#include "platform/application.h"
#include "platform/quotednames.h"

struct TConversion::TState {
  explicit TState(TConversionWindow& window) : Window(window) {}

  struct TRequest {
    TStrings Files;  // a drop's own copy: the drop target frees its list on return
    bool Go = false;
  };

  TConversionWindow& Window;
  // The run's threads, one per core it may use: every job off the batch's
  // thread runs there (image/executor.h). It goes last, after the image.
  std::optional<TExecutor> Executor;
  std::unique_ptr<TJPEGImage> JpegImage;
  std::unique_ptr<TStringList> Pending;
  bool OverwriteAll = false;
  bool Running = false;
  bool CloseWhenDone = false;  // close once the running batch and the held requests have run
  bool BatchRan = false;
  std::deque<TRequest> Held;
  TStartupReport Report;
  // Every batch of the run, so that no JPEG file of the run is replaced.
  TWrittenJpegs Written;

  void Convert(const TStrings& files) {
    BatchRan = true;
    AddQuotedNames(files);
    // Made at the first batch: a run that converts nothing starts no thread.
    if (!Executor) Executor.emplace(UsableThreads());
    ConvertFiles(Window, *JpegImage, files, OverwriteAll, Written, *Executor);
  }

  // A failed GO batch leaves the window open.
  void RunGo() {
    static const TStrings none;
    Convert(Pending ? *Pending : none);
    CloseWhenDone = true;
  }

  // Runs the caller's own batch, then every request held meanwhile, then
  // closes the window if a batch or the user asked for it. The caller's
  // error propagates after the held ones have run; a held one's error is
  // reported as its own caller would report it.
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
      ownError = std::current_exception();
    }
    for (;;) {
      while (!Held.empty()) {
        TRequest request = std::move(Held.front());
        Held.pop_front();
        try {
          if (request.Go) RunGo();
          else Convert(request.Files);
        } catch (const std::exception& e) {
          Application->HandleException(e);
        }
      }
      if (!CloseWhenDone) break;
      // A drop the window took just now is still on its way: what it takes
      // to arrive (its client messages, the selection's data, the message
      // with its files that taking it posts) does not all come in one round
      // of dispatching. It is held and run before the window closes.
      Application->ProcessMessages();
      Application->ProcessMessages();
      if (Held.empty()) break;
    }
    if (CloseWhenDone) {
      CloseWhenDone = false;
      Window.Close();
    }
    if (ownError) std::rethrow_exception(ownError);
  }
};

TConversion::TConversion(TConversionWindow& window) : F(std::make_unique<TState>(window)) {}

TConversion::~TConversion() = default;

void TConversion::FormShow(TObject*, const std::vector<std::string>& arguments) {
  TState& s = *F;
  s.JpegImage = std::make_unique<TJPEGImage>();
  TConversionWindow* window = &s.Window;
  s.JpegImage->OnProgress = [window](TObject* sender, TProgressStage stage, std::uint8_t percent, bool redraw,
                                     const TRect& r, const std::string& msg) {
    window->tmpJPGProgress(sender, stage, percent, redraw, r, msg);
  };
  s.Pending = std::make_unique<TStringList>();
  s.Report = StartupStep(s.Window, arguments, *s.Pending, s.OverwriteAll);
  if (!s.Report.ConvertNow()) return;
  try {
    s.Serve([&] {
      s.Convert(*s.Pending);
      s.CloseWhenDone = true;
    });
  } catch (const std::exception& e) {
    Application->HandleException(e);
  }
}

void TConversion::DropDst1FileDrop(TObject*, const TStrings& Files, int, int) {
  TState& s = *F;
  if (s.Running) {
    s.Held.push_back({Files, false});
    return;
  }
  if (!s.JpegImage) return;  // not shown yet: nothing to convert with
  s.Serve([&] { s.Convert(Files); });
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

void TConversion::CloseWindow() {
  TState& s = *F;
  if (!s.JpegImage) {
    s.Window.Close();
    return;
  }
  s.CloseWhenDone = true;
  if (!s.Running) s.Serve([] {});
}

TJPEGImage* TConversion::FJpegImage() const { return F->JpegImage.get(); }

const TStringList* TConversion::PendingFiles() const { return F->Pending.get(); }

bool TConversion::OverwriteAll() const { return F->OverwriteAll; }

const TStartupReport& TConversion::StartupReport() const { return F->Report; }

TRunOutcome TConversion::Outcome() const {
  TRunOutcome outcome;
  outcome.QualityRejected = F->Report.QualityRejected;
  outcome.FilesMissing = !F->Report.MissingArguments.empty();
  outcome.BatchRan = F->BatchRan;
  return outcome;
}
