// Builds the conversion's parameterised texts (see messages.h).
#include "conversion/messages.h"

namespace Messages {

// Each function joins fixed Japanese text around the paths it is given, inserted unchanged by
// plain concatenation, so a percent sign in a path has no special meaning.
std::string OverwriteQuestion(const std::string& target) {
  return target + "はすでに存在します。\n上書きしてよろしいですか？";
}

std::string SourceChangedAfterConverting(const std::string& path) {
  return "ファイル " + path + " は変換の後に変更されたため、削除しませんでした。";
}

std::string SourceShort(const std::string& path) {
  return "ファイル " + path + " はピクセルデータが途中で終わっているため、削除しませんでした。";
}

std::string WrittenFromAnother(const std::string& target, const std::string& earlier, const std::string& path) {
  return "ファイル " + target + " は " + earlier + " から作成したため、" + path + " は変換しませんでした。";
}

}  // namespace Messages
