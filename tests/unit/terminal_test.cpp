// The terminal front-end's parts: the window operations as terminal output,
// and the prompts with their keys.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include "conversion/commandline.h"
#include "image/posixfile.h"
#include "platform/application.h"
#include "terminal/terminalpresenter.h"
#include "terminal/terminalwindow.h"
#include "tests/support/testenv.h"

namespace {

// Output captured in a file.
class TCapture {
 public:
  TCapture() : FFd(open((dir / "out").c_str(), O_RDWR | O_CREAT | O_TRUNC, 0600)) {}
  int Fd() const { return FFd.Get(); }
  std::string Text() { return testenv::ReadText(dir / "out"); }

 private:
  testenv::TempDir dir;
  TFileHandle FFd;
};

void RunFile(TTerminalWindow& w, const std::string& name, std::initializer_list<int> percents) {
  w.BeginFileDisplay(name);
  for (int p : percents) w.tmpJPGProgress(nullptr, psRunning, static_cast<std::uint8_t>(p), false, {}, "");
  w.EndFileDisplay();
}

TEST(TerminalWindow, OneLinePerFileWithoutATerminal) {
  TCapture out;
  TTerminalOutput output(out.Fd(), false);
  TTerminalWindow w(output);
  w.SetQualityPosition(250);
  w.SetEraseSwitches(true, false);
  RunFile(w, "a.bmp", {0, 50, 100});
  RunFile(w, "b\x1b]0;owned\x07\r.bmp", {0, 100});  // a name that would command the terminal
  EXPECT_EQ(out.Text(),
            "圧縮率 100% / 元のBMPファイル: 完全に削除 / 既存のJPEGファイル: 確認して上書き\n"
            "圧縮中: a.bmp\n"
            "圧縮中: b\\x1b]0;owned\\x07\\r.bmp\n");
}

TEST(TerminalWindow, ABarRedrawnInPlaceOnATerminal) {
  TCapture out;
  TTerminalOutput output(out.Fd(), true);
  TTerminalWindow w(output);
  w.SetEraseSwitches(true, true);
  RunFile(w, "a.bmp", {0, 33, 33, 100});
  const std::string bar0 = "  [------------------------------]   0%";
  const std::string bar33 = "  [#########---------------------]  33%";
  const std::string bar100 = "  [##############################] 100%";
  EXPECT_EQ(out.Text(),
            "圧縮率 80% / 元のBMPファイル: ゴミ箱へ移動 / 既存のJPEGファイル: 確認して上書き\n"
            "圧縮中: a.bmp\n"
            "\r" +
                bar0 + "\x1b[K\r" + bar33 + "\x1b[K\r" + bar100 + "\x1b[K\n");
}

// Keys typed at a prompt, through a pipe standing in for the terminal.
int Answer(const std::string& keys, TMsgDlgButtons buttons, std::string* shown = nullptr) {
  int pipeFds[2];
  if (pipe(pipeFds) != 0) return -99;
  TFileHandle keyboard(pipeFds[0]), typing(pipeFds[1]);
  if (!WriteAll(typing.Get(), keys)) return -99;
  typing.Reset();
  TCapture out;
  TTerminalOutput output(out.Fd(), true);
  TTerminalPresenter presenter(output, keyboard.Get(), true);
  const int result =
      presenter.Present({"警告", mtWarning, "a.jpgはすでに存在します。\n上書きしてよろしいですか？", buttons});
  if (shown) *shown = out.Text();
  return result;
}

TEST(TerminalPrompt, KeysAnswerAsTheDialogsButtons) {
  const TMsgDlgButtons yesNoAll{mbYes, mbNo, mbAll}, yesNo{mbYes, mbNo};
  const struct {
    std::string keys;
    TMsgDlgButtons buttons;
    int result;
  } cases[] = {
      {"\n", yesNoAll, mrYes},
      {"\r", yesNo, mrYes},
      {"y", yesNo, mrYes},
      {"N", yesNoAll, mrNo},
      {"\x1b", yesNoAll, mrNo},
      {"a", yesNoAll, mrAll},
      {"a\n", yesNo, mrYes},                // no All in this set: the key is ignored
      {"x?\x1b[A\x1bOPn", yesNoAll, mrNo},  // other keys, arrow and F1 sequences are ignored
      {"", yesNoAll, mrCancel},             // end of input closes the dialog
      {"\x04", yesNo, mrCancel},
      {"\x1b", TMsgDlgButtons{mbOK}, mrOk},
  };
  for (const auto& c : cases) EXPECT_EQ(Answer(c.keys, c.buttons), c.result) << testing::PrintToString(c.keys);

  std::string shown;
  Answer("a", yesNoAll, &shown);
  EXPECT_EQ(shown,
            "[警告] a.jpgはすでに存在します。\n上書きしてよろしいですか？\n"
            "はい(Y) / いいえ(N) / すべて(A)  [Enter: はい(Y), Esc: いいえ(N)] > すべて(A)\n");
}

TEST(TerminalPrompt, WithoutATerminalQuestionsGetTheEscAnswerAndNoticesArePrinted) {
  TCapture out;
  TTerminalOutput output(out.Fd(), false);
  TTerminalPresenter presenter(output, -1, false);
  TErrorCounter errors(presenter);  // as the terminal program counts them
  EXPECT_EQ(errors.Present({"警告", mtWarning, "q", {mbYes, mbNo, mbAll}}), mrNo);
  EXPECT_EQ(errors.Present({"情報", mtInformation, "one\r\ntwo\rthree", {mbOK}}), mrOk);
  EXPECT_EQ(errors.Present({"Velmora32", mtError, "bad.", {mbOK}}), mrOk);
  EXPECT_EQ(out.Text(),
            "[警告] q\n-> いいえ(N)（入力が端末ではないため）\n"
            "[情報] one\ntwo\nthree\n"
            "[Velmora32] bad.\n");
  EXPECT_EQ(presenter.UnattendedAnswers(), 1);
  EXPECT_EQ(errors.Count(), 1);
}

// A batch ended by an error: the error's line names the file unless its text
// does, and only the next error's; the bitmaps after the file are counted
// and the first few named, names that are not bitmaps left out as the batch
// leaves them out.
TEST(TerminalPrompt, AnErrorThatEndsTheBatchNamesItsFileAndTheBitmapsLeft) {
  TCapture out;
  TTerminalOutput output(out.Fd(), false);
  TTerminalPresenter presenter(output, -1, false);
  TTerminalWindow w(output);
  w.OnBatchEnded = [&presenter](const std::string& path) { presenter.NameInNextError(path); };
  EXPECT_EQ(w.NotReachedLine(), "");

  w.BatchEndedAt({"a.bmp", "d/bad.bmp", "notes.txt", "b.BMP", "c\x1b.bmp"}, 1);
  presenter.Present({"Velmora32", mtError, "bad.", {mbOK}});
  presenter.Present({"ｴﾗｰ", mtError, "later.", {mbOK}});
  EXPECT_EQ(w.NotReachedLine(), "エラーのため、残りのBMPファイル 2 個は変換していません: b.BMP, c\\x1b.bmp");

  w.BatchEndedAt({"x.bmp", "a.bmp", "b.bmp", "c.bmp", "d.bmp", "e.bmp"}, 0);
  presenter.Present({"ｴﾗｰ", mtError, "ﾌｧｲﾙ x.bmp は開けません", {mbOK}});
  EXPECT_EQ(w.NotReachedLine(),
            "エラーのため、残りのBMPファイル 5 個は変換していません: a.bmp, b.bmp, c.bmp ほか 2 個");

  // A name with a comma (or a backslash) reads as one name; a bitmap whose
  // JPEG file the run wrote before the error is not left undone.
  w.EntryConverted("a.bmp");
  w.BatchEndedAt({"a.bmp", "bad.bmp", "a.bmp", "comma, two.bmp", "back\\x2c.bmp"}, 1);
  EXPECT_EQ(w.NotReachedLine(),
            "エラーのため、残りのBMPファイル 2 個は変換していません: comma\\x2c two.bmp, back\\\\x2c.bmp");

  w.BatchEndedAt({"a.bmp", "last.bmp"}, 1);
  EXPECT_EQ(w.NotReachedLine(), "");
  EXPECT_EQ(out.Text(),
            "[Velmora32] bad.（ファイル: d/bad.bmp）\n"
            "[ｴﾗｰ] later.\n"
            "[ｴﾗｰ] ﾌｧｲﾙ x.bmp は開けません\n");
}

}  // namespace
