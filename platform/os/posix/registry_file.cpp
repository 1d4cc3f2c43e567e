/*
 * Turns registry text into keys with their value lines, and back again. ParseRegistry only splits
 * the lines and checks the header and the brackets; value lines stay text until GetStringValue or
 * SetStringValue parses them one by one, so a value of another type goes back out through
 * FormatRegistry as it was read. TakeQuoted undoes Quoted, and both must step over double-byte
 * characters in the same way.
 */
#include "platform/os/posix/registry_file.h"

#include "platform/os/os.h"
#include "platform/runtime/ascii.h"

namespace platform::posix {
namespace {

constexpr char Quote = '"';
constexpr char Escape = '\\';

// Quotes `text`; the second byte of a double-byte character may be a
// backslash and stays as it is.
std::string Quoted(std::string_view text) {
  std::string result(1, Quote);
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (IsLeadByte936(static_cast<unsigned char>(c)) && i + 1 < text.size()) {
      result += c;
      result += text[++i];
      continue;
    }
    if (c == Quote || c == Escape) result += Escape;
    result += c;
  }
  return result + Quote;
}

// Reads a quoted string at the start of `text` and removes it from `text`;
// nothing when `text` does not start with a complete one.
std::optional<std::string> TakeQuoted(std::string_view& text) {
  if (text.empty() || text.front() != Quote) return std::nullopt;
  std::string result;
  for (std::size_t i = 1; i < text.size(); ++i) {
    char c = text[i];
    // Without this step the byte pair 81 5C, one character, would have its 5C read as an escape,
    // and a closing quote right after it would become text.
    if (IsLeadByte936(static_cast<unsigned char>(c)) && i + 1 < text.size()) {
      result += c;
      result += text[++i];
      continue;
    }
    if (c == Quote) {
      text.remove_prefix(i + 1);
      return result;
    }
    if (c == Escape) {
      if (++i == text.size()) return std::nullopt;
      c = text[i];
    }
    result += c;
  }
  return std::nullopt;
}

struct StringLine {
  std::string name;
  std::optional<std::string> value;  // nothing for a value of another type
};

// A quoted name and '=' are enough: "Count"=dword:1 gives the name Count without a value, and so
// does a quoted value with anything after it. A line such as @="x" gives nothing.
std::optional<StringLine> ParseValueLine(std::string_view line) {
  std::optional<std::string> name = TakeQuoted(line);
  if (!name || line.empty() || line.front() != '=') return std::nullopt;
  line.remove_prefix(1);
  std::optional<std::string> value = TakeQuoted(line);
  if (!line.empty()) value.reset();
  return StringLine{std::move(*name), std::move(value)};
}

std::string ValueLine(std::string_view name, std::string_view value) {
  return Quoted(name) + '=' + Quoted(value);
}

}  // namespace

std::optional<Registry> ParseRegistry(std::string_view text) {
  Registry registry;
  bool headerSeen = false;
  while (!text.empty()) {
    const std::size_t end = text.find('\n');
    std::string_view line = text.substr(0, end);
    // Without a last newline `end` is npos, and end + 1 would wrap to 0, remove nothing and loop
    // for ever.
    text.remove_prefix(end == std::string_view::npos ? text.size() : end + 1);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    if (!headerSeen) {
      if (line != RegistryHeader) return std::nullopt;
      headerSeen = true;
    } else if (line.empty()) {
      continue;
    } else if (line.front() == '[') {
      // A lone "[" fails here too, so the line cut below has at least its two brackets.
      if (line.back() != ']') return std::nullopt;
      registry.keys.push_back({std::string(line.substr(1, line.size() - 2)), {}});
    } else if (registry.keys.empty()) {
      return std::nullopt;
    } else {
      registry.keys.back().lines.emplace_back(line);
    }
  }
  if (!headerSeen) return std::nullopt;
  return registry;
}

std::string FormatRegistry(const Registry& registry) {
  std::string text(RegistryHeader);
  text += "\n\n";
  for (const RegistryKey& key : registry.keys) {
    text += '[' + key.name + "]\n";
    for (const std::string& line : key.lines) text += line + '\n';
    text += '\n';
  }
  return text;
}

std::optional<std::string> GetStringValue(const RegistryKey& key, std::string_view name) {
  for (const std::string& line : key.lines) {
    const std::optional<StringLine> parsed = ParseValueLine(line);
    // The first line of that name decides, even when its value is of another type and the answer
    // is therefore nothing.
    if (parsed && SameText(parsed->name, name)) return parsed->value;
  }
  return std::nullopt;
}

void SetStringValue(RegistryKey& key, std::string_view name, std::string_view value) {
  for (std::string& line : key.lines) {
    const std::optional<StringLine> parsed = ParseValueLine(line);
    if (parsed && SameText(parsed->name, name)) {
      // The name keeps its stored spelling; a value of another type becomes a string.
      line = ValueLine(parsed->name, value);
      return;
    }
  }
  key.lines.push_back(ValueLine(name, value));
}

}  // namespace platform::posix
