// Builds the parameterised error messages.
#include "image/imageerrors.h"

namespace Messages {

std::string FOpenError(const std::string& path) { return "ﾌｧｲﾙ " + path + " は開けません"; }

std::string FCreateError(const std::string& path) { return "ﾌｧｲﾙ " + path + " を作成できません"; }

// The code is written in decimal, so 7 ends the text with "#7"; BeginBlocks passes libjpeg's
// JERR_NOTIMPL when its setup check fails.
std::string JPEGError(int code) { return "JPEG ｴﾗｰ #" + std::to_string(code); }

std::string SourceChangedAfterLoading(const std::string& path) {
  return "ﾌｧｲﾙ " + path + " は読み込みの後に変更されました";
}

}  // namespace Messages
