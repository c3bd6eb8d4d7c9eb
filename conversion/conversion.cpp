// TConversion: the shared objects of a run and the one-batch-at-a-time rule.
// A drop or GO that arrives while a batch runs (the progress notifications,
// the dialogs and the end-of-batch flush dispatch messages) is held and run
// after it, in arrival order. A close (after the start-up step's batch, after
// GO, or the user's) tells the application to end at once: from then on every
// question answers Cancel and the window takes no new drop. The program ends
// once every file the window had taken is converted: the window tells the
// file manager it took a drop the moment it does.
#include "conversion/conversion.h"

#include <deque>
#include <exception>
#include <optional>

#include "conversion/batch.h"
#include "conversion/writtenjpegs.h"
#include "image/cores.h"
#include "image/executor.h"
#include "image/paths.h"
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
  bool CloseWhenDone = false;  // end once the running batch, the held requests and the taken drops have run
  bool Closed = false;         // the application was told to end
  bool BatchRan = false;
  bool GoRan = false;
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

  // The close comes at once; the program ends when the handler that runs
  // the batches has served what is held and what the window had taken.
  void CloseNow() {
    CloseWhenDone = true;
    if (Closed) return;
    Closed = true;
    Window.Close();
  }

  // A failed GO batch leaves the window open.
  void RunGo() {
    static const TStrings none;
    GoRan = true;
    Convert(Pending ? *Pending : none);
    CloseNow();
  }

  // Runs the caller's own batch, then every request held meanwhile, and
  // after a close every drop the window had taken as well. The caller's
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
      // A drop the window took before the close is still a message on its
      // way: it arrives as a held request and runs before the program ends.
      Window.AwaitDropsInFlight();
      if (Held.empty()) break;
    }
    CloseWhenDone = false;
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
      s.CloseNow();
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
  s.CloseNow();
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
  // Bitmaps named for GO that GO never converted: the window was closed
  // without it, or the terminal's question was answered No.
  if (F->Report.Outcome == soWaitForGo && !F->GoRan && F->Pending)
    for (const std::string& file : *F->Pending)
      if (IsBitmapEntry(file)) outcome.WaitingNotConverted = true;
  return outcome;
}
