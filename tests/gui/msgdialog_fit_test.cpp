// The message dialog on the screen: a text without breaks between words (a
// long file name) wraps at half the screen's width inside the word, a text
// taller than the screen keeps its beginning and its end, every dialog lies
// wholly on the screen, and a dialog is as wide as its caption needs.
#include <gtest/gtest.h>

#include <QApplication>
#include <QFontMetrics>
#include <QLabel>
#include <QPushButton>
#include <QScreen>
#include <QStyle>
#include <string>

#include "platform/widgets/messageform.h"
#include "tests/support/qtapp.h"

namespace {

using namespace testenv;

const std::string Question = "はすでに存在します。\n上書きしてよろしいですか？";

// The text without its line ends and blanks: the dialog puts in line breaks
// and drops the blank where a line breaks between words.
std::string Unbroken(std::string text) {
  std::erase(text, '\n');
  std::erase(text, ' ');
  return text;
}

std::string Unbroken(const QLabel* label) { return Unbroken(label->text().toStdString()); }

class MessageFormFit : public QtAppTest {};

TEST_F(MessageFormFit, LongNamesBreakInsideTheWordAtHalfTheScreenAndStayOnIt) {
  const QRect screen = QGuiApplication::primaryScreen()->geometry();
  struct Case {
    const char* name;
    std::string text;
  };
  const std::string longName = std::string(240, 'a') + ".jpg" + Question;
  const std::string deepPath = "/home/user/" + std::string(60, 'b') + "/" + std::string(200, 'c') + ".jpg" + Question;
  const std::string words = [] {
    std::string t;
    for (int i = 0; i < 30; ++i) t += "word ";
    return t + Question;
  }();
  for (const Case& c : {Case{"one long word", longName}, Case{"a path", deepPath}, Case{"words", words}}) {
    SCOPED_TRACE(c.name);
    TMessageForm form({"警告", mtWarning, c.text, {mbYes, mbNo}});
    const QLabel* label = form.MessageLabel();
    EXPECT_LE(label->width(), screen.width() / 2);
    // Nothing of the text is lost; only line breaks were put in.
    EXPECT_EQ(Unbroken(label), Unbroken(c.text));
    form.show();
    Settle();
    EXPECT_TRUE(screen.contains(form.frameGeometry())) << form.frameGeometry().x() << "," << form.frameGeometry().y();
    form.close();
  }

  // Text with spaces still breaks between the words.
  TMessageForm form({"警告", mtWarning, words, {mbYes, mbNo}});
  for (const QString& line : form.MessageLabel()->text().split(QLatin1Char('\n')))
    EXPECT_FALSE(line.startsWith(QStringLiteral("ord"))) << "broke inside a word: " << line.toStdString();
}

TEST_F(MessageFormFit, TextTallerThanTheScreenKeepsItsBeginningAndItsEnd) {
  const QRect screen = QGuiApplication::primaryScreen()->geometry();
  const std::string text = "/" + std::string(4000, 'x') + ".jpg" + Question;
  TMessageForm form({"警告", mtWarning, text, {mbYes, mbNo}});
  form.show();
  Settle();
  EXPECT_TRUE(screen.contains(form.frameGeometry()));
  const QString shown = form.MessageLabel()->text();
  EXPECT_EQ(Unbroken(form.MessageLabel()).rfind("/xxxx", 0), 0u);
  EXPECT_TRUE(shown.endsWith(QString::fromUtf8("上書きしてよろしいですか？")));
  EXPECT_TRUE(shown.contains(QString::fromUtf8("…")));
  form.close();
}

// A title bar holds the window's icon and up to three buttons beside the
// caption, which window managers draw bold: the box is at least that wide
// (a narrower one showed "Ve... 2" for "Velmora32").
TEST_F(MessageFormFit, AsWideAsItsCaptionNeeds) {
  for (const char* caption : {"Velmora32", "ｴﾗｰ", "Velmora32 Velmora32 Velmora32 Velmora32"}) {
    SCOPED_TRACE(caption);
    TMessageForm form({caption, mtError, "JPEG ｴﾗｰ #40.", {mbOK}});
    QFont bold = QApplication::font("QMdiSubWindowTitleBar");
    bold.setBold(true);
    EXPECT_GE(form.width(), QFontMetrics(bold).horizontalAdvance(QString::fromUtf8(caption)) + 4 * 24);
    // The row of buttons stays centred in the wider box.
    const QRect ok = form.Button(mbOK)->geometry();
    EXPECT_LE(std::abs(ok.left() - (form.width() - 1 - ok.right())), 1);
  }
}

}  // namespace
