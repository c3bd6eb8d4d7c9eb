// The message dialog as a person meets it: caption and icon of the kind,
// buttons in their fixed order, Enter, Esc, the buttons' letters and the
// close box.
#include <gtest/gtest.h>

#include <QAccessible>
#include <QApplication>
#include <QLabel>
#include <QPushButton>
#include <QScreen>
#include <QStyle>
#include <QTest>
#include <QTimer>
#include <functional>
#include <tuple>

#include "platform/application.h"
#include "platform/dialogs.h"
#include "platform/quotednames.h"
#include "platform/widgets/messageform.h"
#include "platform/widgets/qtapplication.h"
#include "tests/support/qtapp.h"

namespace {

using namespace testenv;

const TMsgDlgBtn AllButtons[] = {mbYes,    mbNo,  mbOK,      mbCancel,   mbAbort, mbRetry,
                                 mbIgnore, mbAll, mbNoToAll, mbYesToAll, mbHelp};

std::vector<std::string> RowCaptions(const TMessageForm& form) {
  std::vector<std::string> captions;
  for (QPushButton* button : form.ButtonRow()) captions.push_back(button->text().toStdString());
  return captions;
}

// Types a key at the dialog as the user would and returns the result, or -1
// when the dialog stayed open.
int Answer(TMessageForm& form, int key) {
  form.show();
  QApplication::setActiveWindow(&form);
  Settle();
  TypeKey(&form, key);
  return form.isVisible() ? -1 : form.result();
}

struct ButtonCase {
  const char* name;
  TMsgDlgButtons buttons;
  std::vector<std::string> row;
  int enter;
  int escape;
  int letterY = -1;  // Y alone (and with Shift or Alt); -1: the dialog stays open
  int letterN = -1;
};

class MessageForm : public QtAppTest, public ::testing::WithParamInterface<ButtonCase> {};

TEST_P(MessageForm, ButtonsStandInOrderAndAnswerEnterEscAndClose) {
  const ButtonCase& c = GetParam();
  const TMessageRequest request{"警告", mtWarning, "b.jpgはすでに存在します。\n上書きしてよろしいですか？", c.buttons};
  {
    TMessageForm form(request);
    EXPECT_EQ(RowCaptions(form), c.row);
    // One row, left to right, centred in the dialog.
    const auto row = form.ButtonRow();
    for (size_t i = 1; i < row.size(); ++i) {
      EXPECT_LT(row[i - 1]->geometry().right(), row[i]->geometry().left());
      EXPECT_EQ(row[i - 1]->y(), row[i]->y());
    }
    const int leftGap = row.front()->geometry().left();
    const int rightGap = form.width() - 1 - row.back()->geometry().right();
    EXPECT_LE(std::abs(leftGap - rightGap), 1);
    EXPECT_EQ(Answer(form, Qt::Key_Return), c.enter);
  }
  {
    TMessageForm form(request);
    EXPECT_EQ(Answer(form, Qt::Key_Escape), c.escape);
  }
  // The underlined letter presses its button, alone as with Alt; a letter no
  // button has does nothing.
  for (const auto& [key, modifiers, result] :
       {std::tuple{Qt::Key_Y, Qt::NoModifier, c.letterY}, std::tuple{Qt::Key_Y, Qt::ShiftModifier, c.letterY},
        std::tuple{Qt::Key_Y, Qt::AltModifier, c.letterY}, std::tuple{Qt::Key_N, Qt::NoModifier, c.letterN},
        std::tuple{Qt::Key_A, Qt::NoModifier, -1}, std::tuple{Qt::Key_Y, Qt::ControlModifier, -1}}) {
    TMessageForm form(request);
    form.show();
    QApplication::setActiveWindow(&form);
    Settle();
    TypeKey(&form, key, modifiers);
    // Alt with the letter is Qt's shortcut, which shows the press before the
    // click: the answer comes a moment later.
    if (result != -1) (void)QTest::qWaitFor([&form] { return !form.isVisible(); }, 5000);
    EXPECT_EQ(form.isVisible() ? -1 : form.result(), result) << key << " " << modifiers;
  }
  {
    TMessageForm form(request);
    form.show();
    Settle();
    form.close();  // the close box and Alt+F4
    EXPECT_FALSE(form.isVisible());
    EXPECT_EQ(form.result(), mrCancel);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Sets, MessageForm,
    ::testing::Values(
        ButtonCase{"YesNo", {mbYes, mbNo}, {"はい(&Y)", "いいえ(&N)"}, mrYes, mrNo, mrYes, mrNo},
        ButtonCase{"YesNoAll", {mbAll, mbNo, mbYes}, {"はい(&Y)", "いいえ(&N)", "すべて"}, mrYes, mrNo, mrYes, mrNo},
        ButtonCase{"OK", {mbOK}, {"OK"}, mrOk, mrOk},
        ButtonCase{"OKCancel", {mbCancel, mbOK}, {"OK", "ｷｬﾝｾﾙ"}, mrOk, mrCancel},
        ButtonCase{"YesNoOKAll",
                   {mbAll, mbOK, mbNo, mbYes},
                   {"はい(&Y)", "いいえ(&N)", "OK", "すべて"},
                   mrOk,
                   mrNo,
                   mrYes,
                   mrNo},
        // Without a default Enter presses the button that has the
        // focus; without Cancel, No or OK, Esc does nothing.
        ButtonCase{"AllOnly", {mbAll}, {"すべて"}, mrAll, -1}),
    [](const auto& info) { return std::string(info.param.name); });

class MessageFormLook : public QtAppTest {};

TEST_F(MessageFormLook, ALineFeedInANameIsShownEscapedNotAsALine) {
  AddQuotedNames({"/tmp/a\nb.bmp"});
  TMessageForm form(
      {"警告", mtWarning, "/tmp/a\nb.jpgはすでに存在します。\n上書きしてよろしいですか？", {mbYes, mbNo}});
  EXPECT_EQ(form.MessageLabel()->text().toStdString(),
            "/tmp/a\\nb.jpgはすでに存在します。\n上書きしてよろしいですか？");
}

// A byte that is not UTF-8 and a right-to-left override: neither may become a
// replacement character or turn the fixed text after the name around.
TEST_F(MessageFormLook, ANameThatIsNotPlainTextIsShownEscaped) {
  AddQuotedNames(
      {"/tmp/写真\xff\xe2\x80\xae"
       "gpj.bmp"});
  TMessageForm form({"警告",
                     mtWarning,
                     "/tmp/写真\xff\xe2\x80\xae"
                     "gpj.jpgはすでに存在します。\n上書きしてよろしいですか？",
                     {mbYes, mbNo}});
  EXPECT_EQ(form.MessageLabel()->text().toStdString(),
            "/tmp/写真\\xff\\u202egpj.jpgはすでに存在します。\n上書きしてよろしいですか？");
}

TEST_F(MessageFormLook, EveryButtonStandsInTheFixedOrder) {
  const TMessageRequest request{
      "情報",
      mtInformation,
      "x",
      {mbHelp, mbYesToAll, mbNoToAll, mbAll, mbIgnore, mbRetry, mbAbort, mbCancel, mbOK, mbNo, mbYes}};
  TMessageForm form(request);
  std::vector<std::string> expected;
  for (TMsgDlgBtn b : AllButtons) expected.push_back(MsgDlgButtonCaption(b));
  EXPECT_EQ(RowCaptions(form), expected);
}

TEST_F(MessageFormLook, TheIconIsNamedByTheKindAlsoUnderTheProgramsTitle) {
  for (const auto& [caption, kind, name] :
       {std::tuple{"警告", mtWarning, "警告"}, std::tuple{"ｴﾗｰ", mtError, "ｴﾗｰ"},
        std::tuple{"情報", mtInformation, "情報"}, std::tuple{"Velmora32", mtError, "ｴﾗｰ"}}) {
    TMessageForm form({caption, kind, "x", {mbOK}});
    ASSERT_NE(form.IconLabel(), nullptr);
    QAccessibleInterface* icon = QAccessible::queryAccessibleInterface(form.IconLabel());
    ASSERT_NE(icon, nullptr);
    EXPECT_EQ(icon->text(QAccessible::Name).toStdString(), name) << caption;
  }
}

TEST_F(MessageFormLook, CaptionAndIconFollowTheKind) {
  struct Kind {
    TMsgDlgType kind;
    const char* caption;
    QStyle::StandardPixmap icon;
  };
  for (const Kind& k :
       {Kind{mtWarning, "警告", QStyle::SP_MessageBoxWarning}, Kind{mtError, "ｴﾗｰ", QStyle::SP_MessageBoxCritical},
        Kind{mtInformation, "情報", QStyle::SP_MessageBoxInformation}}) {
    EXPECT_EQ(MsgDlgCaption(k.kind), k.caption);
    TMessageForm form({MsgDlgCaption(k.kind), k.kind, "text", {mbOK}});
    EXPECT_EQ(form.windowTitle().toStdString(), k.caption);
    ASSERT_NE(form.IconLabel(), nullptr);
    const QImage shown = form.IconLabel()->pixmap().toImage().convertToFormat(QImage::Format_ARGB32);
    const QImage expected = form.style()
                                ->standardIcon(k.icon, nullptr, &form)
                                .pixmap(32, 32)
                                .toImage()
                                .convertToFormat(QImage::Format_ARGB32);
    EXPECT_FALSE(shown.isNull());
    EXPECT_EQ(shown, expected) << k.caption;
  }
}

TEST_F(MessageFormLook, TextWrapsAtHalfTheScreenAndEveryLineBreakBreaks) {
  const int half = QGuiApplication::primaryScreen()->geometry().width() / 2;
  std::string longText;
  for (int i = 0; i < 12; ++i) longText += "指定されたパラメータのうち、";
  TMessageForm wide({"情報", mtInformation, longText, {mbOK}});
  EXPECT_LE(wide.MessageLabel()->width(), half);
  EXPECT_GT(wide.MessageLabel()->width(), half - 40);
  const int lineHeight = wide.MessageLabel()->fontMetrics().height();
  EXPECT_GE(wide.MessageLabel()->height(), 2 * lineHeight);

  // CR alone, LF alone and CR LF each end a line.
  for (const char* text : {"one\rtwo\rthree", "one\ntwo\nthree", "one\r\ntwo\r\nthree"}) {
    TMessageForm form({"ｴﾗｰ", mtError, text, {mbOK}});
    EXPECT_EQ(form.MessageLabel()->text(), QStringLiteral("one\ntwo\nthree"));
    EXPECT_GE(form.MessageLabel()->height(), 3 * lineHeight);
  }
}

TEST_F(MessageFormLook, FixedSizeCentredOnTheScreenAndApplicationModal) {
  TMessageForm form({"警告", mtWarning, "b.jpgはすでに存在します。", {mbYes, mbNo}});
  form.show();
  Settle();
  EXPECT_EQ(form.minimumSize(), form.maximumSize());
  EXPECT_EQ(form.size(), form.minimumSize());
  const QPoint screenCentre = QGuiApplication::primaryScreen()->geometry().center();
  EXPECT_LE((form.frameGeometry().center() - screenCentre).manhattanLength(), 1);
  EXPECT_EQ(form.windowModality(), Qt::ApplicationModal);
  EXPECT_FALSE(form.windowFlags().testFlag(Qt::WindowContextHelpButtonHint));
  form.close();
}

// Through the presenter, as the program asks: the error report's look and
// the other windows blocked while the dialog is open.
TEST_F(MessageFormLook, PresenterShowsTheErrorReportModallyOverTheWindow) {
  InstallQtApplication();
  TQtMessagePresenter dialogs;
  TMessagePresenterScope dialogScope(&dialogs);
  QWidget window;
  window.setWindowFlag(Qt::WindowStaysOnTopHint);
  ShowActive(&window);

  QString title;
  bool hasIcon = false;
  bool blocked = false;
  QTimer::singleShot(0, [&] {
    auto* form = qobject_cast<TMessageForm*>(QApplication::activeModalWidget());
    ASSERT_NE(form, nullptr);
    title = form->windowTitle();
    hasIcon = form->IconLabel() != nullptr;
    blocked =
        form->isModal() && form->windowFlags().testFlag(Qt::WindowStaysOnTopHint) && form->parentWidget() == &window;
    TypeKey(form, Qt::Key_Return);
  });
  const int result = MessagePresenter()->Present({"Velmora32", mtError, "ﾌｧｲﾙ x.bmp は開けません.", {mbOK}});
  EXPECT_EQ(result, mrOk);
  EXPECT_EQ(title.toStdString(), "Velmora32");
  EXPECT_TRUE(hasIcon);
  EXPECT_TRUE(blocked);
}

}  // namespace
