// What a directory holds: its names, and the check that a run left nothing
// in it (no temporary file, no partial output).
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

namespace testsupport {

// The names in `directory`, sorted; none when it does not exist.
inline std::vector<std::string> Entries(const std::filesystem::path& directory) {
  std::vector<std::string> names;
  if (!std::filesystem::is_directory(directory)) return names;
  for (const auto& entry : std::filesystem::directory_iterator(directory))
    names.push_back(entry.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

// Fails the running test, naming what is left, unless `directory` is empty
// (or gone); `when` says which case of the test left it.
inline void ExpectNothingLeft(const std::filesystem::path& directory,
                              const std::string& when = "") {
  std::string left;
  for (const std::string& name : Entries(directory)) left += " " + name;
  EXPECT_EQ(left, "") << "left in " << directory.string() << (when.empty() ? "" : " by " + when);
}

}  // namespace testsupport
