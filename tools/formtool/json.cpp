/*
 * Holds JSON values as a tree and prints it as indented ASCII text. Text starts Write at depth 0,
 * and Write calls itself one level deeper for array items and object members, appending to one
 * shared string. Strings and member names both go through Quoted, so the escaping rules live in
 * one place.
 */
#include "tools/formtool/json.h"

#include <cstdio>

#include "platform/runtime/utf8.h"

namespace formtool::json {
namespace {

void AppendEscape(std::string& out, char32_t unit) {
  char escape[12];
  std::snprintf(escape, sizeof escape, "\\u%04X", static_cast<unsigned>(unit));
  out += escape;
}

void Indent(std::string& out, int depth) { out.append(static_cast<std::size_t>(2 * depth), ' '); }

}  // namespace

std::string Quoted(std::string_view text) {
  std::string out = "\"";
  for (std::size_t i = 0; i < text.size();) {
    char32_t c = platform::ReplacementCharacter;
    const std::size_t length = platform::Utf8Sequence(text.substr(i), c);
    // A length of 0 means malformed input: stepping over one byte keeps the loop moving, and c was
    // preset for that case.
    i += length == 0 ? 1 : length;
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
  // Throws std::bad_variant_access when this value is not an array.
  std::get<ArrayItems>(value_).push_back(std::move(item));
  return *this;
}

Value& Value::Set(std::string key, Value value) {
  // Equal keys are not looked for: one set twice is printed twice.
  std::get<ObjectMembers>(value_).emplace_back(std::move(key), std::move(value));
  return *this;
}

std::string Value::Text() const {
  std::string out;
  Write(out, 0);
  return out + "\n";
}

// The caller has already indented the first line; depth serves the lines after it.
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
