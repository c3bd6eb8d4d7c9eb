// Scoped environment and working folder (see scopedenv.h).
#include "tests/support/scopedenv.h"

#include <cstdlib>

namespace testenv {

// Puts back the folder and variables that Set and ChangeFolder saved before their first change.
ScopedEnvironment::~ScopedEnvironment() {
  if (FOldFolder) {
    // The overload with an error code keeps the destructor from throwing if the old folder is
    // gone.
    std::error_code ignored;
    std::filesystem::current_path(*FOldFolder, ignored);
  }
  for (const auto& [name, value] : FSaved) {
    if (value) setenv(name.c_str(), value->c_str(), 1);
    else unsetenv(name.c_str());
  }
}

void ScopedEnvironment::Set(const std::string& name, const std::optional<std::string>& value) {
  // With A=1 at first, setting 2 and then 3 still saves only the 1.
  if (!FSaved.count(name)) {
    const char* old = std::getenv(name.c_str());
    FSaved[name] = old ? std::optional<std::string>(old) : std::nullopt;
  }
  if (value) setenv(name.c_str(), value->c_str(), 1);
  else unsetenv(name.c_str());
}

void ScopedEnvironment::ChangeFolder(const std::filesystem::path& folder) {
  if (!FOldFolder) FOldFolder = std::filesystem::current_path();
  std::filesystem::current_path(folder);
}

}  // namespace testenv
