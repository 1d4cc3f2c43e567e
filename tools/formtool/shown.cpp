#include "tools/formtool/shown.h"

#include <cstdio>
#include <optional>

#include "platform/os/os.h"

namespace formtool {
namespace {

bool IsControl(unsigned char c) { return c < 0x20 || c == 0x7F; }

}  // namespace

std::string HexByte(std::uint8_t byte) {
  char hex[3];
  std::snprintf(hex, sizeof hex, "%02X", byte);
  return hex;
}

std::string Shown(const std::string& text) {
  bool plain = true;
  for (const unsigned char c : text) plain = plain && !IsControl(c);
  if (plain) {
    if (auto converted = platform::Utf8From936(text)) return *converted;
  }
  std::string escaped;
  for (const unsigned char c : text)
    escaped += c >= 0x20 && c < 0x7F ? std::string(1, static_cast<char>(c)) : "\\x" + HexByte(c);
  return escaped;
}

std::string WithoutControlBytes(const std::string& message) {
  std::string escaped;
  for (const unsigned char c : message)
    escaped += IsControl(c) ? "\\x" + HexByte(c) : std::string(1, static_cast<char>(c));
  return escaped;
}

}  // namespace formtool
