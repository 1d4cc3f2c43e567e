/*
 * Turns bytes into text that a terminal displays without acting on it. Printable reads UTF-8 and
 * escapes just the characters that act or mislead, while Shown tries code page 936 first and
 * otherwise escapes byte by byte. Converted text still goes through Printable, because a character
 * can be hidden even where no control byte was found.
 */
#include "tools/formtool/shown.h"

#include <cstdio>
#include <optional>

#include "platform/os/os.h"
#include "platform/runtime/utf8.h"

namespace formtool {
namespace {

bool IsControl(unsigned char c) { return c < 0x20 || c == 0x7F; }

// Characters that drive a terminal (C1) or that, shown, are invisible or
// change the order and look of what follows: a signer's or a file's name
// could read as another's. These are the format characters and the line
// and paragraph separators.
bool IsHidden(char32_t c) {
  return (c >= 0x80 && c < 0xA0) || c == 0xAD || (c >= 0x600 && c <= 0x605) || c == 0x61C ||
         c == 0x6DD || c == 0x70F || c == 0x890 || c == 0x891 || c == 0x8E2 || c == 0x180E ||
         (c >= 0x200B && c <= 0x200F) || (c >= 0x2028 && c <= 0x202E) ||
         (c >= 0x2060 && c <= 0x206F) || c == 0xFEFF || (c >= 0xFFF9 && c <= 0xFFFB) ||
         c == 0x110BD || c == 0x110CD || (c >= 0x13430 && c <= 0x1343F) ||
         (c >= 0x1BCA0 && c <= 0x1BCA3) || (c >= 0x1D173 && c <= 0x1D17A) ||
         (c >= 0xE0000 && c <= 0xE007F);
}

std::string CodePointEscape(char32_t c) {
  char escape[12];
  std::snprintf(escape, sizeof escape, "\\u%04X", static_cast<unsigned>(c));
  return escape;
}

}  // namespace

std::string HexByte(std::uint8_t byte) {
  char hex[3];
  std::snprintf(hex, sizeof hex, "%02X", byte);
  return hex;
}

std::string Printable(std::string_view text) {
  std::string printable;
  printable.reserve(text.size());
  for (std::size_t i = 0; i < text.size();) {
    const auto byte = static_cast<unsigned char>(text[i]);
    char32_t character = 0;
    const std::size_t length = platform::Utf8Sequence(text.substr(i), character);
    if (length == 0) {
      // A stray byte 0x85 becomes \x85, while 0xE9 is kept as it is.
      printable += byte < 0xA0 ? "\\x" + HexByte(byte) : std::string(1, text[i]);
      ++i;
    } else if (IsControl(byte)) {
      // UTF-8 holds these characters in a single byte, so testing the first byte is enough. Tabs
      // and line breaks count too: a line feed becomes \x0A.
      printable += "\\x" + HexByte(byte);
      ++i;
    } else {
      if (IsHidden(character))
        printable += CodePointEscape(character);
      else
        printable += text.substr(i, length);
      i += length;
    }
  }
  return printable;
}

std::string Shown(const std::string& text) {
  bool plain = true;
  // One control byte, even a line break, rules out conversion for the whole text.
  for (const unsigned char c : text) plain = plain && !IsControl(c);
  if (plain) {
    if (auto converted = platform::Utf8From936(text)) return Printable(*converted);
  }
  std::string escaped;
  for (const unsigned char c : text)
    escaped += c >= 0x20 && c < 0x7F ? std::string(1, static_cast<char>(c)) : "\\x" + HexByte(c);
  return escaped;
}

}  // namespace formtool
