// The message dialog service: kinds, buttons, results and the default and
// cancel buttons of a set, and the application's standard error report.
// Presenters only draw and collect the answer.
#include "platform/dialogs.h"

#include "image/imageerrors.h"
#include "platform/application.h"
#include "platform/erase.h"
#include "platform/messages.h"

namespace {

// Answers everything as if the dialog had been closed: used before a
// front-end installs its presenter.
class TClosedPresenter : public TMessagePresenter {
 public:
  int Present(const TMessageRequest&) override { return mrCancel; }
};

TClosedPresenter ClosedPresenter;
TMessagePresenter* CurrentPresenter = &ClosedPresenter;
int UnseenAtTheEnd = 0;

}  // namespace

void SetMessagePresenter(TMessagePresenter* presenter) { CurrentPresenter = presenter ? presenter : &ClosedPresenter; }

TMessagePresenter* MessagePresenter() { return CurrentPresenter; }

std::string MsgDlgCaption(TMsgDlgType kind) {
  switch (kind) {
    case mtWarning:
      return Messages::SMsgDlgWarning;
    case mtError:
      return Messages::SMsgDlgError;
    case mtInformation:
      return Messages::SMsgDlgInformation;
    case mtConfirmation:
      return Messages::SMsgDlgConfirm;
    case mtCustom:
      break;
  }
  return Application->Title;
}

std::string MsgDlgButtonCaption(TMsgDlgBtn button) {
  switch (button) {
    case mbYes:
      return Messages::SMsgDlgYes;
    case mbNo:
      return Messages::SMsgDlgNo;
    case mbOK:
      return Messages::SMsgDlgOK;
    case mbCancel:
      return Messages::SMsgDlgCancel;
    case mbAbort:
      return Messages::SMsgDlgAbort;
    case mbRetry:
      return Messages::SMsgDlgRetry;
    case mbIgnore:
      return Messages::SMsgDlgIgnore;
    case mbAll:
      return Messages::SMsgDlgAll;
    case mbNoToAll:
      return Messages::SMsgDlgNoToAll;
    case mbYesToAll:
      return Messages::SMsgDlgYesToAll;
    case mbHelp:
      return Messages::SMsgDlgHelp;
  }
  return {};
}

int MsgDlgButtonResult(TMsgDlgBtn button) {
  switch (button) {
    case mbYes:
      return mrYes;
    case mbNo:
      return mrNo;
    case mbOK:
      return mrOk;
    case mbCancel:
      return mrCancel;
    case mbAbort:
      return mrAbort;
    case mbRetry:
      return mrRetry;
    case mbIgnore:
      return mrIgnore;
    case mbAll:
      return mrAll;
    case mbNoToAll:
      return mrNoToAll;
    case mbYesToAll:
      return mrYesToAll;
    case mbHelp:
      return mrNone;  // Help does not close the dialog
  }
  return mrNone;
}

TMsgDlgBtn MsgDlgDefaultButton(TMsgDlgButtons buttons) {
  if (buttons.Contains(mbOK)) return mbOK;
  if (buttons.Contains(mbYes)) return mbYes;
  if (buttons.Contains(mbRetry)) return mbRetry;
  // No preferred button: the first of the row takes Enter.
  for (int b = mbYes; b <= mbHelp; ++b)
    if (buttons.Contains(static_cast<TMsgDlgBtn>(b))) return static_cast<TMsgDlgBtn>(b);
  return mbOK;
}

TMsgDlgBtn MsgDlgCancelButton(TMsgDlgButtons buttons) {
  if (buttons.Contains(mbCancel)) return mbCancel;
  if (buttons.Contains(mbNo)) return mbNo;
  if (buttons.Contains(mbOK)) return mbOK;
  // Nothing to press: Esc then closes the dialog, which gives Cancel's value.
  return mbCancel;
}

int MessageDlg(const std::string& Msg, TMsgDlgType DlgType, TMsgDlgButtons Buttons, int) {
  // A modal loop ends at once when the application is ending, with the value
  // a closed dialog gives.
  if (Application->Terminated()) {
    if (DlgType != mtInformation) ++UnseenAtTheEnd;
    return mrCancel;
  }
  TMessageRequest request;
  request.Caption = MsgDlgCaption(DlgType);
  request.Kind = DlgType;
  request.Text = Msg;
  request.Buttons = Buttons;
  return MessagePresenter()->Present(request);
}

int MessagesUnseenAtTheEnd() { return UnseenAtTheEnd; }

void ShowEraseFailure(const std::string& path, const TEraseOutcome& outcome) {
  TMessageRequest request;
  request.Caption = Messages::SEraseErrorCaption;
  request.Kind = mtError;
  request.Text = outcome.What == TErased::KeptNotUnlinked ? Messages::NotErased(path, outcome.Reason)
                                                          : Messages::NotTrashed(path, outcome.Reason);
  request.Buttons = {mbOK};
  MessagePresenter()->Present(request);
}

std::string TApplication::ErrorReportText(const std::string& message) {
  // Byte order: every byte of a UTF-8 multi-byte character sorts after '.'.
  if (!message.empty() && static_cast<unsigned char>(message.back()) > static_cast<unsigned char>('.'))
    return message + ".";
  return message;
}

void TApplication::HandleException(const std::exception& e) {
  if (dynamic_cast<const EAbort*>(&e)) return;
  const auto* error = dynamic_cast<const Exception*>(&e);
  TMessageRequest request;
  request.Caption = Title;
  request.Kind = mtError;
  request.Text = ErrorReportText(error ? error->Message : std::string(e.what()));
  request.Buttons = {mbOK};
  // The report is a system message box, not a modal form: it shows even when
  // the application is already ending.
  MessagePresenter()->Present(request);
}
