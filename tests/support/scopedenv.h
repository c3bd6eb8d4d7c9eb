// Environment variables and the working folder changed for one scope: what
// was there before (a value, or no variable at all; the old folder) comes
// back when the guard goes, so one test never leaks its setting into the next.
#pragma once

#include <filesystem>
#include <map>
#include <optional>
#include <string>

namespace testenv {

class ScopedEnvironment {
 public:
  ScopedEnvironment() = default;
  ~ScopedEnvironment();
  ScopedEnvironment(const ScopedEnvironment&) = delete;
  ScopedEnvironment& operator=(const ScopedEnvironment&) = delete;

  // Sets `name`, or removes it for std::nullopt. Any number of times; the
  // value from before the first change is the one restored.
  void Set(const std::string& name, const std::optional<std::string>& value);
  // Makes `folder` the working folder until the guard goes.
  void ChangeFolder(const std::filesystem::path& folder);

 private:
  std::map<std::string, std::optional<std::string>> FSaved;
  std::optional<std::filesystem::path> FOldFolder;
};

}  // namespace testenv
