// The message dialog service and the standard error report.
#include <gtest/gtest.h>

#include <stdexcept>

#include "image/imageerrors.h"
#include "platform/application.h"
#include "platform/dialogs.h"
#include "tests/support/scriptedpresenter.h"

namespace {

// Checks two routes to the user, questions asked through MessageDlg and errors reported through
// HandleException, by reading what reaches a scripted presenter instead of a screen. A test queues
// its answers first, makes the call, then inspects the recorded requests. The application object
// is global, so it is replaced with a fresh one before and after each test; otherwise a Terminate
// in one test would change the answers in the next. The caption, button and report text rules are
// also checked directly, without a dialog.
class DialogsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    *Application = TApplication();
    Application->Title = "Velmora32";
  }
  void TearDown() override { *Application = TApplication(); }
  TScriptedPresenter presenter;
};

TEST_F(DialogsTest, KindCaptionsButtonCaptionsAndValues) {
  EXPECT_EQ(MsgDlgCaption(mtWarning), "警告");
  EXPECT_EQ(MsgDlgCaption(mtError), "ｴﾗｰ");
  EXPECT_EQ(MsgDlgCaption(mtInformation), "情報");
  const struct {
    TMsgDlgBtn button;
    const char* caption;
    int value;
  } buttons[] = {
      {mbYes, "はい(&Y)", 6}, {mbNo, "いいえ(&N)", 7}, {mbOK, "OK", 1}, {mbCancel, "ｷｬﾝｾﾙ", 2}, {mbAll, "すべて", 8}};
  for (const auto& b : buttons) {
    EXPECT_EQ(MsgDlgButtonCaption(b.button), b.caption);
    EXPECT_EQ(MsgDlgButtonResult(b.button), b.value);
  }
}

// Esc goes to Cancel when the set has it, otherwise to No, otherwise to a lone OK. So Yes, No and
// Cancel together give Cancel, while Yes, No and All give No.
TEST_F(DialogsTest, EnterAndEscButtonsOfEachSet) {
  const struct {
    TMsgDlgButtons buttons;
    TMsgDlgBtn enter, esc;
  } cases[] = {
      {{mbYes, mbNo}, mbYes, mbNo},
      {{mbYes, mbNo, mbAll}, mbYes, mbNo},
      {{mbOK}, mbOK, mbOK},
      {{mbOK, mbCancel}, mbOK, mbCancel},
      {{mbYes, mbNo, mbCancel}, mbYes, mbCancel},
      {{mbAbort, mbRetry, mbIgnore}, mbRetry, mbCancel},  // nothing to press with Esc: closing gives Cancel
  };
  for (const auto& c : cases) {
    EXPECT_EQ(MsgDlgDefaultButton(c.buttons), c.enter);
    EXPECT_EQ(MsgDlgCancelButton(c.buttons), c.esc);
  }
}

TEST_F(DialogsTest, MessageDlgPresentsKindCaptionTextAndButtons) {
  presenter.Answers = {mrAll};
  EXPECT_EQ(MessageDlg("x", mtWarning, {mbYes, mbNo, mbAll}), mrAll);
  ASSERT_EQ(presenter.Requests.size(), 1u);
  const TMessageRequest& r = presenter.Requests[0];
  EXPECT_EQ(r.Caption, "警告");
  EXPECT_EQ(r.Kind, mtWarning);
  EXPECT_EQ(r.Text, "x");
  EXPECT_EQ(r.Buttons, (TMsgDlgButtons{mbYes, mbNo, mbAll}));
}

TEST_F(DialogsTest, OnceTheApplicationEndsQuestionsAreCancelledUnseenButErrorReportsStillShow) {
  // The queued Yes is the probe: had the question reached the presenter, the result would be mrYes
  // rather than mrCancel.
  presenter.Answers = {mrYes};
  Application->Terminate();
  EXPECT_EQ(MessageDlg("replace?", mtWarning, {mbYes, mbNo}), mrCancel);
  EXPECT_TRUE(presenter.Requests.empty());
  Application->HandleException(EFOpenError("x"));
  EXPECT_EQ(presenter.Requests.size(), 1u);
}

TEST_F(DialogsTest, WithoutPresenterEveryQuestionIsAClosedDialog) {
  // Takes the place of the fixture's presenter until the end of this test.
  TMessagePresenterScope none(nullptr);
  EXPECT_EQ(MessageDlg("q", mtWarning, {mbYes, mbNo}), mrCancel);
}

// The last byte is compared with the dot itself, 0x2E, and only a greater one gets a dot. So "a-"
// (0x2D) stays and "a/" (0x2F) becomes "a/.". Bytes must compare as unsigned, or Japanese endings
// would count as negative and get none. An empty message stays empty.
TEST_F(DialogsTest, ErrorReportAppendsADotAfterBytesThatSortAfterIt) {
  const struct {
    const char* message;
    const char* shown;
  } cases[] = {
      {"abc", "abc."},
      {"abc.", "abc."},
      {"", ""},
      {"a!", "a!"},                                             // 0x21
      {"a-", "a-"},                                             // 0x2D
      {"a/", "a/."},                                            // 0x2F
      {"ﾌｧｲﾙ a.bmp は開けません", "ﾌｧｲﾙ a.bmp は開けません."},  // the last UTF-8 byte is >= 0x80
      {"Win32 ｴﾗｰ。ｺｰﾄﾞ: 8.\nno room", "Win32 ｴﾗｰ。ｺｰﾄﾞ: 8.\nno room."},
  };
  for (const auto& c : cases) EXPECT_EQ(TApplication::ErrorReportText(c.message), c.shown) << c.message;
}

TEST_F(DialogsTest, ErrorReportHasTheTitleTheStopIconAndOk) {
  Application->HandleException(EFCreateError("ﾌｧｲﾙ /t/a.jpg を作成できません"));
  // A standard library exception takes the same path as the application's own types, including the
  // added dot.
  Application->HandleException(std::runtime_error("plain"));
  ASSERT_EQ(presenter.Requests.size(), 2u);
  EXPECT_EQ(presenter.Requests[0].Caption, "Velmora32");
  EXPECT_EQ(presenter.Requests[0].Kind, mtError);
  EXPECT_EQ(presenter.Requests[0].Buttons, TMsgDlgButtons{mbOK});
  EXPECT_EQ(presenter.Requests[0].Text, "ﾌｧｲﾙ /t/a.jpg を作成できません.");
  EXPECT_EQ(presenter.Requests[1].Text, "plain.");
}

TEST_F(DialogsTest, AbortIsSilent) {
  Application->HandleException(EAbort("stop"));
  EXPECT_TRUE(presenter.Requests.empty());
}

}  // namespace
