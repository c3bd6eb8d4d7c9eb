// String lists: ordered byte strings, duplicates kept.
#pragma once

#include <string>
#include <vector>

// One type under two names: TStrings is what a handler is given, TStringList
// the list a unit owns (the pending files); either converts to the other for
// free because they are the same vector.
using TStrings = std::vector<std::string>;
using TStringList = TStrings;
