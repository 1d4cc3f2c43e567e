// Names that Windows compares without regard to case: resource names,
// registry keys and values. Only ASCII letters fold; the bytes of code page
// 936 characters compare as they are.
#pragma once

#include <string_view>

namespace platform::posix {

constexpr char AsciiLower(char c) {
  return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

constexpr bool SameName(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i)
    if (AsciiLower(a[i]) != AsciiLower(b[i])) return false;
  return true;
}

}  // namespace platform::posix
