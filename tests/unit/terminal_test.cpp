// The terminal front-end's parts: the display probe, the window operations as
// terminal output, and the prompts with their keys.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <netinet/in.h>
#include <optional>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include "platform/application.h"
#include "platform/posixfile.h"
#include "terminal/program.h"
#include "terminal/terminalpresenter.h"
#include "terminal/terminalwindow.h"
#include "tests/support/scopedenv.h"
#include "tests/support/testenv.h"

namespace {

class TListener {
 public:
  // A Unix socket; a leading NUL names an abstract one.
  explicit TListener(const std::string& name) : FFd(socket(AF_UNIX, SOCK_STREAM, 0)) {
    sockaddr_un a{};
    a.sun_family = AF_UNIX;
    std::copy(name.begin(), name.end(), a.sun_path);
    const auto length = socklen_t(offsetof(sockaddr_un, sun_path) + name.size());
    Ok = bind(FFd.Get(), reinterpret_cast<sockaddr*>(&a), length) == 0 && listen(FFd.Get(), 4) == 0;
  }
  // TCP on 127.0.0.1.
  explicit TListener(int port) : FFd(socket(AF_INET, SOCK_STREAM, 0)) {
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(static_cast<std::uint16_t>(port));
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    Ok = bind(FFd.Get(), reinterpret_cast<sockaddr*>(&a), sizeof a) == 0 && listen(FFd.Get(), 4) == 0;
  }
  bool Ok = false;

 private:
  TFileHandle FFd;
};

TEST(TerminalDisplay, ConnectsToTheSocketTheEnvironmentNames) {
  testenv::TempDir dir;
  testenv::ScopedEnvironment env;
  env.Set("DISPLAY", std::nullopt);
  env.Set("WAYLAND_DISPLAY", std::nullopt);
  EXPECT_FALSE(DisplayAvailable());

  // A display number no real server uses, on an abstract socket as X servers
  // on Linux listen.
  const int number = 7000 + getpid() % 1000;
  std::optional<TListener> x;
  x.emplace(std::string(1, '\0') + "/tmp/.X11-unix/X" + std::to_string(number));
  ASSERT_TRUE(x->Ok);
  const std::string n = std::to_string(number);
  const struct {
    std::string display;
    bool answers;
  } cases[] = {{":" + n, true}, {":" + n + ".0", true}, {"unix:" + n, true}, {":" + n + "x", false},
               {"nonsense", false}, {":", false}, {":" + std::to_string(number + 1), false}};
  for (const auto& c : cases) {
    env.Set("DISPLAY", c.display);
    EXPECT_EQ(DisplayAvailable(), c.answers) << c.display;
  }
  x.reset();
  env.Set("DISPLAY", ":" + n);
  EXPECT_FALSE(DisplayAvailable());  // refused

  for (int port = 16000 + getpid() % 1000, tries = 0; tries < 50; ++port, ++tries) {
    TListener tcp(port);
    if (!tcp.Ok) continue;
    env.Set("DISPLAY", "127.0.0.1:" + std::to_string(port - 6000));
    EXPECT_TRUE(DisplayAvailable());
    break;
  }

  env.Set("DISPLAY", std::nullopt);
  TListener wayland(dir / "wayland-9");
  ASSERT_TRUE(wayland.Ok);
  env.Set("WAYLAND_DISPLAY", dir / "wayland-9");
  EXPECT_TRUE(DisplayAvailable());
  env.Set("XDG_RUNTIME_DIR", dir.Path().string());
  env.Set("WAYLAND_DISPLAY", "wayland-9");
  EXPECT_TRUE(DisplayAvailable());
  env.Set("WAYLAND_DISPLAY", "wayland-8");
  EXPECT_FALSE(DisplayAvailable());
}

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
            "品質 100% / 元のBMPファイル: 完全に削除 / 既存のJPEGファイル: 確認して上書き\n"
            "圧縮中: a.bmp\n"
            "圧縮中: b?]0;owned??.bmp\n");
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
  EXPECT_EQ(out.Text(), "品質 80% / 元のBMPファイル: ゴミ箱へ移動 / 既存のJPEGファイル: 確認して上書き\n"
                        "圧縮中: a.bmp\n"
                        "\r" + bar0 + "\x1b[K\r" + bar33 + "\x1b[K\r" + bar100 + "\x1b[K\n");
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
  const int result = presenter.Present({"警告", mtWarning, "a.jpgはすでに存在します。\n上書きしてよろしいですか？", buttons});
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
      {"\n", yesNoAll, mrYes},     {"\r", yesNo, mrYes},       {"y", yesNo, mrYes},
      {"N", yesNoAll, mrNo},       {"\x1b", yesNoAll, mrNo},   {"a", yesNoAll, mrAll},
      {"a\n", yesNo, mrYes},       // no All in this set: the key is ignored
      {"x?\x1b[A\x1bOPn", yesNoAll, mrNo},  // other keys, arrow and F1 sequences are ignored
      {"", yesNoAll, mrCancel},   // end of input closes the dialog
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
  EXPECT_EQ(presenter.Present({"警告", mtWarning, "q", {mbYes, mbNo, mbAll}}), mrNo);
  EXPECT_EQ(presenter.Present({"情報", mtInformation, "one\r\ntwo\rthree", {mbOK}}), mrOk);
  EXPECT_EQ(presenter.Present({"Velmora32", mtError, "bad.", {mbOK}}), mrOk);
  EXPECT_EQ(out.Text(),
            "[警告] q\n-> いいえ(N)（入力が端末ではないため）\n"
            "[情報] one\ntwo\nthree\n"
            "[Velmora32] bad.\n");
  EXPECT_EQ(presenter.UnattendedAnswers(), 1);
  EXPECT_EQ(presenter.ErrorsShown(), 1);
}

}  // namespace
