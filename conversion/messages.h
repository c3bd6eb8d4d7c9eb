// The texts the start-up step, the command line and the batch show, as the
// user reads them (UTF-8). Those with a parameter are built by the functions
// below. The image library's texts are in image/imageerrors.h, the
// platform's and the window's in platform/messages.h, the terminal's in
// terminal/messages.h.
#pragma once

#include <string>

namespace Messages {

// The start-up step. Lines joined by a lone carriage return.
inline constexpr const char* SQualityFormat =
    "圧縮率指定のパラメータ書式は\"/q(Quality:100までの整数)\"です\r"
    "デフォルトのQuality(80)で処理します";
inline constexpr const char* SNoFileFound = "ファイルが見つかりませんでした";
// Lines joined by CR LF.
inline constexpr const char* SNotExistWritten =
    "指定されたパラメータのうち、不正なもの（存在しないファイル、オプション）がありました。\r\n"
    "不正なパラメータのリストをファイル(NotExist.txt)に書き出します\r\n"
    "Velmoraをインストールしたフォルダを確認してください";

// --help.
inline constexpr const char* SUsage =
    "使い方: velmora32 [/q圧縮率] [/d | /dd] [/a] ファイル.bmp ...\n"
    "  /q圧縮率     JPEG の圧縮率（10〜100、既定 80）。例: /q75\n"
    "  /d           変換したBMPファイルをゴミ箱へ移動する\n"
    "  /dd          変換したBMPファイルを完全に削除する\n"
    "  /a           既存のJPEGファイルを確認せずに上書きする\n"
    "  --help, -h   この説明を表示する\n"
    "  --version    バージョンを表示する\n"
    "  --           これ以降の引数はすべてファイル名として扱う\n"
    "オプションを付けると、すぐに変換して終了します。\n"
    "ファイルだけを指定すると、ウィンドウでは GO! ボタンを押すまで待ち、端末では変換するかどうかを確認します。\n"
    "終了コード: 0 すべて変換（または意図して省略）、1 変換できなかったものあり、2 コマンドラインの誤り";

// The batch.
// The overwrite question for an existing target.
std::string OverwriteQuestion(const std::string& target);
// The notice shown instead of erasing a source that changed after it was
// converted: "ファイル %s は変換の後に変更されたため、削除しませんでした。". Not to be
// confused with the error of a file that changed while it was encoded
// (image/imageerrors.h, SourceChangedAfterLoading), after which it is encoded
// once more.
std::string SourceChangedAfterConverting(const std::string& path);
// The notice shown instead of erasing a source whose pixel data end early.
std::string SourceShort(const std::string& path);
// The error shown instead of replacing `target`, the picture of the bitmap
// `earlier` (written by this run, or the only one left of an erased bitmap),
// with the picture of `path`.
std::string WrittenFromAnother(const std::string& target, const std::string& earlier, const std::string& path);

}  // namespace Messages
