// The texts the terminal front-end shows, as the user reads them (UTF-8).
// The dialogs' own texts come from the layers that raise them
// (conversion/messages.h, image/imageerrors.h, platform/messages.h); the
// file being converted is named after the window's status bar text
// (platform/messages.h, SConverting).
#pragma once

#include <string>

namespace Messages {

// Why no one can answer a question (the reason in its parentheses).
inline constexpr const char* SInputNotTerminal = "入力が端末ではないため";
inline constexpr const char* SOutputNotTerminal = "質問を端末に表示できないため";
inline constexpr const char* SInBackground = "バックグラウンドで実行中のため";

// The settings line: quality, what becomes of the bitmaps, of existing JPEG
// files. The quality is 圧縮率, as the window and the /q message call it.
inline std::string SettingsLine(int quality, bool eraseSource, bool toRecycleBin, bool overwriteAll) {
  return "圧縮率 " + std::to_string(quality) + "% / 元のBMPファイル: " +
         (!eraseSource   ? "残す"
          : toRecycleBin ? "ゴミ箱へ移動"
                         : "完全に削除") +
         " / 既存のJPEGファイル: " + (overwriteAll ? "確認せずに上書き" : "確認して上書き");
}
// A missing file, named when files wait for GO.
inline constexpr const char* SMissingFile = "見つからないファイル: ";
// Files waiting for GO, when no one can be asked, and the question.
inline std::string WaitingNotConverted(const std::string& count, const std::string& reason) {
  return "待機中のファイル " + count + " 個は変換しません（" + reason +
         "、確認できません）。すぐに変換するには /q80 などのオプションを付けてください。";
}
inline std::string ConvertWaitingQuestion(const std::string& count) {
  return "待機中のファイル " + count + " 個を変換しますか？";
}
// The displays the environment names (joined by 、) could not be used: the
// command line is carried out here instead of in the window.
inline std::string DisplayNotTaken(const std::string& display) {
  return "ディスプレイ " + display + " に接続できないため、端末で実行します。";
}
// An error that ended the batch names its file after the text, unless the
// text names it already.
inline std::string ErrorConcernsFile(const std::string& name) { return "（ファイル: " + name + "）"; }
// After such an error: the bitmaps named after the file, which the batch
// never reached (the first few by name, then how many more).
inline std::string NotReachedLine(const std::string& count, const std::string& firstNames, const std::string& more) {
  return "エラーのため、残りのBMPファイル " + count + " 個は変換していません: " + firstNames +
         (more.empty() ? "" : " ほか " + more + " 個");
}
// A question answered without asking: the button taken, and why.
inline std::string AnsweredUnasked(const std::string& button, const std::string& reason) {
  return "-> " + button + "（" + reason + "）";
}

}  // namespace Messages
