#include "tools/formtool/json.h"

#include <cstdio>

namespace formtool::json {
namespace {

constexpr char32_t Replacement = 0xFFFD;

// The character of the UTF-8 sequence at the start of `text` and its
// length; U+FFFD and 1 when no valid sequence starts there (a stray byte, a
// sequence cut short, an overlong form, a surrogate, a number beyond
// U+10FFFF).
std::pair<char32_t, std::size_t> Utf8Character(std::string_view text) {
  const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
  const unsigned char lead = byte(0);
  const std::size_t length = lead < 0x80                   ? 1
                             : lead >= 0xC2 && lead < 0xE0 ? 2
                             : lead >= 0xE0 && lead < 0xF0 ? 3
                             : lead >= 0xF0 && lead < 0xF5 ? 4
                                                           : 0;
  if (length == 0 || length > text.size()) return {Replacement, 1};
  char32_t c = length == 1   ? lead
               : length == 2 ? lead & 0x1F
               : length == 3 ? lead & 0x0F
                             : lead & 0x07;
  for (std::size_t k = 1; k < length; ++k) {
    if ((byte(k) & 0xC0) != 0x80) return {Replacement, 1};
    c = c << 6 | (byte(k) & 0x3F);
  }
  const char32_t least[] = {0, 0, 0x80, 0x800, 0x10000};
  if (c < least[length] || (c >= 0xD800 && c < 0xE000) || c > 0x10FFFF) return {Replacement, 1};
  return {c, length};
}

void AppendEscape(std::string& out, char32_t unit) {
  char escape[8];
  std::snprintf(escape, sizeof escape, "\\u%04X", static_cast<unsigned>(unit));
  out += escape;
}

void Indent(std::string& out, int depth) { out.append(static_cast<std::size_t>(2 * depth), ' '); }

}  // namespace

std::string Quoted(std::string_view text) {
  std::string out = "\"";
  for (std::size_t i = 0; i < text.size();) {
    const auto [c, length] = Utf8Character(text.substr(i));
    i += length;
    if (c == '"' || c == '\\') {
      out += '\\';
      out += static_cast<char>(c);
    } else if (c >= 0x20 && c < 0x7F) {
      out += static_cast<char>(c);
    } else if (c < 0x10000) {
      AppendEscape(out, c);
    } else {
      AppendEscape(out, 0xD800 + ((c - 0x10000) >> 10));
      AppendEscape(out, 0xDC00 + ((c - 0x10000) & 0x3FF));
    }
  }
  return out + "\"";
}

Value& Value::Add(Value item) {
  std::get<ArrayItems>(value_).push_back(std::move(item));
  return *this;
}

Value& Value::Set(std::string key, Value value) {
  std::get<ObjectMembers>(value_).emplace_back(std::move(key), std::move(value));
  return *this;
}

std::string Value::Text() const {
  std::string out;
  Write(out, 0);
  return out + "\n";
}

void Value::Write(std::string& out, int depth) const {
  if (std::holds_alternative<std::nullptr_t>(value_)) {
    out += "null";
  } else if (const bool* flag = std::get_if<bool>(&value_)) {
    out += *flag ? "true" : "false";
  } else if (const std::uint64_t* number = std::get_if<std::uint64_t>(&value_)) {
    out += std::to_string(*number);
  } else if (const std::string* text = std::get_if<std::string>(&value_)) {
    out += Quoted(*text);
  } else if (const ArrayItems* items = std::get_if<ArrayItems>(&value_)) {
    if (items->empty()) {
      out += "[]";
      return;
    }
    out += "[\n";
    for (std::size_t i = 0; i < items->size(); ++i) {
      Indent(out, depth + 1);
      (*items)[i].Write(out, depth + 1);
      out += i + 1 < items->size() ? ",\n" : "\n";
    }
    Indent(out, depth);
    out += "]";
  } else {
    const ObjectMembers& members = std::get<ObjectMembers>(value_);
    if (members.empty()) {
      out += "{}";
      return;
    }
    out += "{\n";
    for (std::size_t i = 0; i < members.size(); ++i) {
      Indent(out, depth + 1);
      out += Quoted(members[i].first) + ": ";
      members[i].second.Write(out, depth + 1);
      out += i + 1 < members.size() ? ",\n" : "\n";
    }
    Indent(out, depth);
    out += "}";
  }
}

}  // namespace formtool::json
