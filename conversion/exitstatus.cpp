// The exit status of a run, the same in both programs.
#include "conversion/exitstatus.h"

// Start-up findings are OR-ed into the outcome, so a flag already set stays set, and the outcome
// is later reduced to one status number.
void TRunOutcome::Add(const TStartupReport& report) {
  QualityRejected = QualityRejected || report.QualityRejected;
  FilesMissing = FilesMissing || !report.MissingArguments.empty();
}

int ExitStatus(const TRunOutcome& outcome) {
  if (outcome.QualityRejected && !outcome.BatchRan) return 2;
  if (outcome.ErrorsShown > 0 || outcome.FilesMissing || outcome.UnattendedAnswers > 0 ||
      outcome.WaitingNotConverted)
    return 1;
  return 0;
}

int TErrorCounter::Present(const TMessageRequest& request) {
  // Counted before it is shown; the answer comes unchanged from the wrapped presenter.
  if (request.Kind == mtError && request.Text != StartupMessages::SQualityFormat) ++FCount;
  return FShown.Present(request);
}
