// The registry of the POSIX stand-in, kept as the text of a registry export:
//
//   Windows Registry Editor Version 5.00
//   <blank line>
//   [KEY]
//   "Name"="Value"
//   <blank line>
//   ...
//
// Lines end in "\n" when written; "\r\n" is read too. Strings are code page
// 936 bytes; inside quotes a backslash or a quote is escaped with a
// backslash. Only string values are interpreted: any other value line of a
// key is kept as it stands.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace platform::posix {

inline constexpr std::string_view RegistryHeader = "Windows Registry Editor Version 5.00";

struct RegistryKey {
  std::string name;                // without the brackets
  std::vector<std::string> lines;  // its value lines, in order
};

struct Registry {
  std::vector<RegistryKey> keys;
};

// Nothing when the text lacks the header line, has a line other than a
// key before the first key, or has a key line without its closing bracket.
std::optional<Registry> ParseRegistry(std::string_view text);
std::string FormatRegistry(const Registry& registry);

// The value of a string value of `key`; value names compare without regard
// to ASCII case, as the registry's do.
std::optional<std::string> GetStringValue(const RegistryKey& key, std::string_view name);
// Replaces the value's line, or appends one when the key has none.
void SetStringValue(RegistryKey& key, std::string_view name, std::string_view value);

}  // namespace platform::posix
