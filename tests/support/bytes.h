// Bytes as the tests write them down: hex text, text, pieces joined, short
// strings and little-endian fields.
#pragma once

#include <cctype>
#include <cstdint>
#include <initializer_list>
#include <span>
#include <sstream>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "platform/runtime/byte_order.h"

namespace testsupport {

using Bytes = std::vector<std::uint8_t>;

// "4B 57 5A": two hex digits a byte, separated by white space. Anything else
// is a mistake in the test, and throws rather than making other bytes.
inline Bytes Hex(const std::string& text) {
  Bytes bytes;
  std::istringstream in(text);
  std::string digits;
  while (in >> digits) {
    std::size_t used = 0;
    const unsigned long value =
        digits.size() == 2 && std::isxdigit(static_cast<unsigned char>(digits[0]))
            ? std::stoul(digits, &used, 16)
            : 0;
    if (used != 2) throw std::invalid_argument("not a hex byte: " + digits);
    bytes.push_back(static_cast<std::uint8_t>(value));
  }
  return bytes;
}

inline Bytes Text(const std::string& text) { return Bytes(text.begin(), text.end()); }

// Bytes lent from elsewhere, such as a memory stream's, as a copy to compare.
inline Bytes AsBytes(std::span<const std::uint8_t> bytes) {
  return Bytes(bytes.begin(), bytes.end());
}

inline Bytes operator+(Bytes a, const Bytes& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

inline Bytes Concat(std::initializer_list<Bytes> parts) {
  Bytes all;
  for (const Bytes& part : parts) all = std::move(all) + part;
  return all;
}

// A short string as form descriptions hold it: its length byte, then its
// bytes; as bytes or as a string. One that does not fit is a mistake in the
// test.
template <class Field = Bytes>
Field Short(const std::string& text) {
  if (text.size() > 255) throw std::invalid_argument("too long for a short string: " + text);
  Field field(text.begin(), text.end());
  field.insert(field.begin(), static_cast<typename Field::value_type>(text.size()));
  return field;
}

// A 32-bit little-endian field, as bytes or, for tests that build their
// streams in strings, as a string of four bytes.
template <class Field = Bytes>
Field Le32(std::uint32_t value) {
  Field field(4, 0);
  platform::write_le32(reinterpret_cast<std::uint8_t*>(field.data()), value);
  return field;
}

// The 32-bit little-endian field at `offset` of bytes held in a string.
inline std::uint32_t Le32At(const std::string& bytes, std::size_t offset) {
  if (offset + 4 > bytes.size()) throw std::out_of_range("no 32-bit field there");
  return platform::read_le32(reinterpret_cast<const std::uint8_t*>(bytes.data() + offset));
}

}  // namespace testsupport
