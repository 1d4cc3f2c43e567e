// Files and the environment as the tests arrange them: a private temporary
// directory, whole files written and read back as bytes, and an environment
// variable changed for one scope (the names in a directory come with it).
#pragma once

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "platform/os/os.h"
#include "tests/support/directory_entries.h"

#ifdef _WIN32
#include <random>

#include "platform/os/win32/windows_api.h"
#else
#include <stdlib.h>
#endif

namespace testsupport {

// A fresh directory under the temporary directory, its name starting with
// `prefix`; it goes, with everything in it, when the object goes.
class TempDir {
 public:
  explicit TempDir(const std::string& prefix) {
#ifdef _WIN32
    // MinGW has no mkdtemp.
    path_ =
        (std::filesystem::temp_directory_path() / (prefix + std::to_string(std::random_device{}())))
            .string();
    std::filesystem::create_directories(path_);
#else
    std::string pattern = (std::filesystem::temp_directory_path() / (prefix + "XXXXXX")).string();
    if (::mkdtemp(pattern.data()) == nullptr)
      throw std::runtime_error("cannot create a directory like " + pattern);
    path_ = pattern;
#endif
  }
  ~TempDir() { std::filesystem::remove_all(path_); }
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  std::string operator/(const std::string& name) const {
    return path_ + platform::PathDelim + name;
  }
  const std::string& path() const { return path_; }

 private:
  std::string path_;
};

inline void WriteText(const std::string& path, const std::string& text) {
  std::ofstream(path, std::ios::binary) << text;
}

#ifdef _WIN32
// A file source's temporary file is held open by the test itself, and goes
// when that handle closes: a reader must share writing and deleting with it.
inline std::string ReadText(const std::string& path) {
  const HANDLE file = ::CreateFileA(path.c_str(), GENERIC_READ,
                                    FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                    OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return {};
  std::string text;
  char buffer[4096];
  DWORD read = 0;
  while (::ReadFile(file, buffer, sizeof buffer, &read, nullptr) && read > 0)
    text.append(buffer, read);
  ::CloseHandle(file);
  return text;
}
#else
inline std::string ReadText(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}
#endif

#ifndef _WIN32
// Sets (or with nothing, unsets) a variable for the life of the object. The
// Windows tests change no variables: MinGW has no setenv.
class ScopedEnv {
 public:
  ScopedEnv(const char* name, const std::optional<std::string>& value) : name_(name) {
    if (const char* old = std::getenv(name)) old_ = old;
    if (value)
      ::setenv(name, value->c_str(), 1);
    else
      ::unsetenv(name);
  }
  ~ScopedEnv() {
    if (old_)
      ::setenv(name_, old_->c_str(), 1);
    else
      ::unsetenv(name_);
  }
  ScopedEnv(const ScopedEnv&) = delete;
  ScopedEnv& operator=(const ScopedEnv&) = delete;

 private:
  const char* name_;
  std::optional<std::string> old_;
};
#endif

}  // namespace testsupport
