// The terminal front-end: the start-up step and the batch with standard error
// as the window and prompts as the dialogs, and an exit status for scripts.
#include "terminal/program.h"

#include <string>
#include <unistd.h>
#include <vector>

#include "conversion/conversion.h"
#include "platform/application.h"
#include "platform/dialogs.h"
#include "terminal/terminalio.h"
#include "terminal/terminalpresenter.h"
#include "terminal/terminalwindow.h"

namespace {

constexpr const char* UsageText =
    "使い方: velmora32 [/q品質] [/d | /dd] [/a] ファイル.bmp ...\n"
    "  /q品質  JPEG の品質（10〜100、既定 80）。例: /q75\n"
    "  /d      変換した BMP ファイルをゴミ箱へ移動する\n"
    "  /dd     変換した BMP ファイルを完全に削除する\n"
    "  /a      既存の JPEG ファイルを確認せずに上書きする\n"
    "オプションを付けると、すぐに変換して終了します。\n"
    "ファイルだけを指定すると、変換するかどうかを確認します。\n"
    "終了コード: 0 すべて変換（または意図して省略）、1 変換できなかったものあり、2 コマンドラインの誤り";

// Restores the default presenter however the run ends.
class TPresenterScope {
 public:
  explicit TPresenterScope(TMessagePresenter* presenter) { SetMessagePresenter(presenter); }
  ~TPresenterScope() { SetMessagePresenter(nullptr); }
};

}  // namespace

int RunTerminalProgram(int argc, char** argv) {
  Application->Title = "Velmora32";
  TTerminalOutput output(STDERR_FILENO, isatty(STDERR_FILENO) == 1);
  TTerminalPresenter presenter(output, STDIN_FILENO, isatty(STDIN_FILENO) == 1);
  TPresenterScope scope(&presenter);
  TTerminalWindow window(output);
  TConversion conversion(window);
  window.SetConversion(&conversion);

  const std::vector<std::string> arguments(argv + (argc > 0 ? 1 : 0), argv + argc);
  bool notAsked = false;
  try {
    conversion.FormShow(nullptr, arguments);
    const TStartupReport& report = conversion.StartupReport();
    if (report.Outcome == soInteractive || report.Outcome == soOptionsOnly) {
      // Nothing can be dropped on a terminal.
      output.Line(UsageText);
      return 2;
    }
    if (report.Outcome == soWaitForGo) {
      // The window drops missing files silently; here they are named.
      for (const std::string& name : report.MissingArguments) output.Line("見つからないファイル: " + Printable(name));
      const std::string count = std::to_string(conversion.PendingFiles()->size());
      if (!presenter.Interactive()) {
        output.Line("待機中のファイル " + count +
                    " 個は変換しません（入力が端末ではないため確認できません）。"
                    "すぐに変換するには /q80 などのオプションを付けてください。");
        notAsked = true;
      } else {
        window.ShowSettings();
        if (MessageDlg("待機中のファイル " + count + " 個を変換しますか？", mtConfirmation, {mbYes, mbNo}) == mrYes)
          conversion.GoBatch(nullptr);
      }
    }
  } catch (const std::exception& e) {
    Application->HandleException(e);
  }

  const TStartupReport& report = conversion.StartupReport();
  if (report.QualityRejected) return 2;
  if (presenter.ErrorsShown() > 0 || !report.MissingArguments.empty() || presenter.UnattendedAnswers() > 0 || notAsked)
    return 1;
  return 0;
}
