// The modal message dialog service: questions and notices with a kind, a set
// of buttons and a result. What shows them (the Qt dialog, the terminal, a
// test's script) is a presenter installed at start.
#pragma once

#include <cstdint>
#include <string>

struct TEraseOutcome;

enum TMsgDlgType { mtWarning, mtError, mtInformation, mtConfirmation, mtCustom };

enum TMsgDlgBtn { mbYes, mbNo, mbOK, mbCancel, mbAbort, mbRetry, mbIgnore, mbAll, mbNoToAll, mbYesToAll, mbHelp };

// The order in which a dialog offers its buttons, whatever order the set was
// written in: the Qt dialog's row and the terminal's prompt both follow it.
inline constexpr TMsgDlgBtn MsgDlgButtonOrder[] = {mbYes,    mbNo,  mbOK,      mbCancel,   mbAbort, mbRetry,
                                                   mbIgnore, mbAll, mbNoToAll, mbYesToAll, mbHelp};

// A set of buttons, one bit per TMsgDlgBtn.
class TMsgDlgButtons {
 public:
  constexpr TMsgDlgButtons() = default;
  constexpr TMsgDlgButtons(std::initializer_list<TMsgDlgBtn> buttons) {
    for (TMsgDlgBtn b : buttons) FBits |= 1u << b;
  }
  constexpr bool Contains(TMsgDlgBtn b) const { return (FBits >> b) & 1u; }
  constexpr bool operator==(const TMsgDlgButtons&) const = default;

 private:
  std::uint32_t FBits = 0;
};

// Dialog results.
inline constexpr int mrNone = 0, mrOk = 1, mrCancel = 2, mrAbort = 3, mrRetry = 4, mrIgnore = 5, mrYes = 6, mrNo = 7,
                     mrAll = 8, mrNoToAll = 9, mrYesToAll = 10;

// One question or notice as a presenter receives it.
struct TMessageRequest {
  std::string Caption;  // the kind's text, or the application title for the error report
  TMsgDlgType Kind = mtInformation;
  std::string Text;
  TMsgDlgButtons Buttons;
};

class TMessagePresenter {
 public:
  virtual ~TMessagePresenter() = default;
  // Shows the request modally and returns the pressed button's value
  // (mrCancel when the dialog is closed without a choice).
  virtual int Present(const TMessageRequest& request) = 0;
};

// Installs the presenter (not owned); null restores the default, which
// answers every request with mrCancel.
void SetMessagePresenter(TMessagePresenter* presenter);
TMessagePresenter* MessagePresenter();

// Installs a presenter for as long as the scope lives, then puts back the one
// that was installed before, however the scope is left.
class TMessagePresenterScope {
 public:
  explicit TMessagePresenterScope(TMessagePresenter* presenter) : FPrevious(MessagePresenter()) {
    SetMessagePresenter(presenter);
  }
  ~TMessagePresenterScope() { SetMessagePresenter(FPrevious); }
  TMessagePresenterScope(const TMessagePresenterScope&) = delete;
  TMessagePresenterScope& operator=(const TMessagePresenterScope&) = delete;

 private:
  TMessagePresenter* FPrevious;
};

// The kind's caption: "警告", "ｴﾗｰ", "情報".
std::string MsgDlgCaption(TMsgDlgType kind);
// Button captions and values, and the default (Enter) and cancel (Esc) buttons of a set.
std::string MsgDlgButtonCaption(TMsgDlgBtn button);
int MsgDlgButtonResult(TMsgDlgBtn button);
TMsgDlgBtn MsgDlgDefaultButton(TMsgDlgButtons buttons);
TMsgDlgBtn MsgDlgCancelButton(TMsgDlgButtons buttons);

// Shows a message with its kind's caption. Once the application has been told
// to end, every question returns mrCancel at once.
int MessageDlg(const std::string& Msg, TMsgDlgType DlgType, TMsgDlgButtons Buttons, int HelpCtx = 0);
// How many questions and warnings or errors MessageDlg has answered with
// mrCancel, unseen, because the application was ending: each is a file that
// was kept or not converted without anyone choosing so.
int MessagesUnseenAtTheEnd();

// The shell's box for a file it could not erase (`outcome` not Gone): its
// own caption, the name, the reason. Shown also while the application is
// ending, as a system message box is.
void ShowEraseFailure(const std::string& path, const TEraseOutcome& outcome);
