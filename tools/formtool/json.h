// JSON for scripts: what info --json and verify --json print. The text is
// ASCII whatever it holds, so that no terminal, code page or console can
// change it on its way: every character beyond ASCII, and every control
// character, stands as \uXXXX (a pair of them beyond U+FFFF), as the JSON
// grammar allows; a parser gives the characters back.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

namespace formtool::json {

// A JSON value: null, true or false, a whole number, a text, an array or an
// object whose members keep the order in which they were set.
class Value {
 public:
  static Value Null() { return Value(nullptr); }
  static Value Bool(bool value) { return Value(value); }
  static Value Number(std::uint64_t value) { return Value(value); }
  // `text` in UTF-8; a byte that is no part of valid UTF-8 stands as
  // U+FFFD, the replacement character.
  static Value String(std::string_view text) { return Value(std::string(text)); }
  static Value Array() { return Value(ArrayItems()); }
  static Value Object() { return Value(ObjectMembers()); }

  // Appends to an array; returns it.
  Value& Add(Value item);
  // Sets a member of an object, after those set before; returns it.
  Value& Set(std::string key, Value value);

  // The value as text, indented by two spaces a level, ending with a line
  // break.
  std::string Text() const;

 private:
  using ArrayItems = std::vector<Value>;
  using ObjectMembers = std::vector<std::pair<std::string, Value>>;
  template <typename T>
  explicit Value(T value) : value_(std::move(value)) {}
  void Write(std::string& out, int depth) const;

  std::variant<std::nullptr_t, bool, std::uint64_t, std::string, ArrayItems, ObjectMembers> value_;
};

// `text` as a JSON string, quotes included, by the rules above.
std::string Quoted(std::string_view text);

}  // namespace formtool::json
