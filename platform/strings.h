// String lists: ordered byte strings, duplicates kept.
#pragma once

#include <string>
#include <vector>

using TStrings = std::vector<std::string>;
using TStringList = std::vector<std::string>;
