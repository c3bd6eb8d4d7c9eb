// Builds the parameterised error messages.
#include "platform/exceptions.h"

namespace Messages {

std::string FOpenError(const std::string& path) { return "ﾌｧｲﾙ " + path + " は開けません"; }

std::string FCreateError(const std::string& path) { return "ﾌｧｲﾙ " + path + " を作成できません"; }

std::string JPEGError(int code) { return "JPEG ｴﾗｰ #" + std::to_string(code); }

std::string Win32Error(int code, const std::string& text) {
  return "Win32 ｴﾗｰ。ｺｰﾄﾞ: " + std::to_string(code) + ".\n" + text;
}

}  // namespace Messages
