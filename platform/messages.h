// The texts the platform stand-ins show, as the user reads them (UTF-8).
// Those with a parameter are built by the functions below.
#pragma once

#include <string>

namespace Messages {
// The box the shell shows for a file it could not erase: its caption, and
// its text for the trash (/d) and for good (/dd); `reason` is the system's
// or the trash's own words.
inline constexpr const char* SEraseErrorCaption = "ファイルの削除エラー";
std::string NotTrashed(const std::string& name, const std::string& reason);
std::string NotErased(const std::string& name, const std::string& reason);
}  // namespace Messages
