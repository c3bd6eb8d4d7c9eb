// Builds the system error's message.
#include "platform/exceptions.h"

namespace Messages {

std::string Win32Error(int code, const std::string& text) {
  return "Win32 ｴﾗｰ。ｺｰﾄﾞ: " + std::to_string(code) + ".\n" + text;
}

}  // namespace Messages
