#pragma once

// Environment variables set for one test, the old values put back when this goes.
//
//   testing::ScopedEnvironment environment;
//   environment.Set("GEDAN_SERVICE_ORIGIN", service.Origin());
//   environment.Set("PATH", testing::PathWith(bin));   // the helper in `bin` comes first

#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <stdlib.h>

namespace gedan::testing {

class ScopedEnvironment {
 public:
  ScopedEnvironment() = default;
  ScopedEnvironment(const ScopedEnvironment&) = delete;
  ScopedEnvironment& operator=(const ScopedEnvironment&) = delete;
  ~ScopedEnvironment() { Restore(); }

  // Sets `name` to `value`, or removes it when `value` is null.
  void Set(const char* name, const char* value) {
    const char* old = std::getenv(name);
    saved_.push_back({name, old ? std::optional<std::string>(old) : std::nullopt});
    if (value)
      ::setenv(name, value, 1);
    else
      ::unsetenv(name);
  }
  void Set(const char* name, const std::string& value) { Set(name, value.c_str()); }

  // Puts the old values back now.
  void Restore() {
    for (auto it = saved_.rbegin(); it != saved_.rend(); ++it) {
      if (it->second)
        ::setenv(it->first.c_str(), it->second->c_str(), 1);
      else
        ::unsetenv(it->first.c_str());
    }
    saved_.clear();
  }

 private:
  std::vector<std::pair<std::string, std::optional<std::string>>> saved_;
};

// PATH with `folder` in front, so that a program put there is found first.
inline std::string PathWith(const std::filesystem::path& folder) {
  const char* path = std::getenv("PATH");
  return folder.string() + ":" + (path != nullptr ? path : "");
}

}  // namespace gedan::testing
