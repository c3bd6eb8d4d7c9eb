// The handful of window-system value types the program's code is written in.
#pragma once

#include <cstdint>

#include "image/rect.h"

using UINT = std::uint32_t;
using BOOL = int;
using WPARAM = std::uintptr_t;
using LPARAM = std::intptr_t;
using LRESULT = std::intptr_t;
// A window handle: a number that names one window record and is never reused.
// 0 is no window.
using HWND = std::uintptr_t;
