// The system's millisecond tick count (32 bits, wrapping), which tests replace
// with a clock of their own so that nothing has to sleep.
#pragma once

#include <cstdint>
#include <functional>

std::uint32_t GetTickCount();

// Replaces the clock; an empty function puts the real one back.
void SetTickCountSource(std::function<std::uint32_t()> source);
