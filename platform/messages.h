// The texts the window shows and those of the platform stand-ins under it
// (the message dialog, the shell, the control hook), as the user reads them
// (UTF-8). Those with a parameter are built by the functions below.
#pragma once

#include <string>

namespace Messages {
// The message dialog: the captions of its kinds and of its buttons.
inline constexpr const char* SMsgDlgWarning = "警告";
inline constexpr const char* SMsgDlgError = "ｴﾗｰ";
inline constexpr const char* SMsgDlgInformation = "情報";
inline constexpr const char* SMsgDlgConfirm = "確認";
inline constexpr const char* SMsgDlgYes = "はい(&Y)";
inline constexpr const char* SMsgDlgNo = "いいえ(&N)";
inline constexpr const char* SMsgDlgOK = "OK";
inline constexpr const char* SMsgDlgCancel = "ｷｬﾝｾﾙ";
inline constexpr const char* SMsgDlgAbort = "中止(&A)";
inline constexpr const char* SMsgDlgRetry = "再試行(&R)";
inline constexpr const char* SMsgDlgIgnore = "無視(&I)";
inline constexpr const char* SMsgDlgAll = "すべて";
inline constexpr const char* SMsgDlgNoToAll = "すべていいえ";
inline constexpr const char* SMsgDlgYesToAll = "すべてはい";
inline constexpr const char* SMsgDlgHelp = "ﾍﾙﾌﾟ(&H)";

// The window: its labels, and panel 1 of its status bar while a file is
// converted (followed by the file's name).
inline constexpr const char* SQualityLabel = "圧縮率";
inline constexpr const char* SEraseSourceSwitch = "元のBMPファイルを消去";
inline constexpr const char* SToTrashSwitch = "ゴミ箱へ";
inline constexpr const char* SConverting = "圧縮中: ";

// The control hook, when the window it is to hook cannot be found.
inline constexpr const char* SNoHookTarget = "フック先を特定できません。";

// The box the shell shows for a file it could not erase: its caption, and
// its text for the trash (/d) and for good (/dd); `reason` is the system's
// or the trash's own words.
inline constexpr const char* SEraseErrorCaption = "ファイルの削除エラー";
std::string NotTrashed(const std::string& name, const std::string& reason);
std::string NotErased(const std::string& name, const std::string& reason);
}  // namespace Messages
