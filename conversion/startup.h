// The pieces of the start-up step: what an argument is, the quality value,
// NotExist.txt and the step's messages.
#pragma once

#include <string>

#include "platform/strings.h"

namespace StartupMessages {
// Lines joined by a lone carriage return.
inline constexpr const char* SQualityFormat =
    "圧縮率指定のパラメータ書式は\"/q(Quality:100までの整数)\"です\r"
    "デフォルトのQuality(80)で処理します";
inline constexpr const char* SNoFileFound = "ファイルが見つかりませんでした";
// Lines joined by CR LF.
inline constexpr const char* SNotExistWritten =
    "指定されたパラメータのうち、不正なもの（存在しないファイル、オプション）がありました。\r\n"
    "不正なパラメータのリストをファイル(NotExist.txt)に書き出します\r\n"
    "Velmoraをインストールしたフォルダを確認してください";
}  // namespace StartupMessages

// Relative: it lands in the working folder.
inline constexpr const char* NotExistFileName = "NotExist.txt";

enum TArgumentKind { akQuality, akErase, akEraseForGood, akOverwriteAll, akFile };

// The first matching row of the option table decides. An argument that begins
// with '/' and holds a second '/' is an absolute path, never an option.
TArgumentKind ClassifyArgument(const std::string& argument);

// Integer conversion: leading blanks, then a sign and decimal digits or '$'
// and hexadecimal digits, and nothing after them.
bool TryStrToInt(const std::string& text, int& value);

// The value of a quality option: at most three bytes after "/q".
bool TryQualityValue(const std::string& argument, int& value);

// Writes the lines, each followed by CR LF, replacing an existing file.
// Raises EFCreateError when the file cannot be created, EWriteError when it
// cannot be written.
void WriteNotExistFile(const TStringList& lines);
