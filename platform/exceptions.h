// The program's error classes: the image library's hierarchy and messages,
// and the system's own error.
#pragma once

#include <string>

#include "image/imageerrors.h"

class EWin32Error : public Exception { using Exception::Exception; };

namespace Messages {
std::string Win32Error(int code, const std::string& text);  // "Win32 ｴﾗｰ。ｺｰﾄﾞ: %d.\n%s"
}  // namespace Messages
