/*
 * Turns UTF-16 or UTF-8 bytes into UTF-8 text fit to show. Both decoders join units or bytes into
 * characters and hand them to one shared step, which appends each character or writes it as an
 * escape. Malformed input raises nothing: it appears in the result as escapes.
 */
#include "peimage/detail/shown_text.h"

#include <cstdio>

#include "platform/runtime/utf8.h"

namespace peimage {
namespace {

void Escape(std::string& out, const char* format, unsigned value) {
  char escape[12];
  std::snprintf(escape, sizeof escape, format, value);
  out += escape;
}

void AppendCharacter(std::string& out, char32_t c) {
  if (c < 0x20 || c == 0x7F || (c >= 0x80 && c < 0xA0) || c == U'\\' ||
      (c >= 0xD800 && c < 0xE000) || c > 0x10FFFF) {
    Escape(out, "\\u%04X", static_cast<unsigned>(c));
  } else {
    platform::AppendUtf8(out, c);
  }
}

}  // namespace

std::string ShownUtf16(std::span<const std::uint8_t> units, bool bigEndian) {
  const std::size_t count = units.size() / 2;
  const auto unit = [&](std::size_t i) -> char32_t {
    const std::uint8_t a = units[2 * i], b = units[2 * i + 1];
    return bigEndian ? (char32_t{a} << 8 | b) : (char32_t{b} << 8 | a);
  };
  std::string out;
  for (std::size_t i = 0; i < count; ++i) {
    const char32_t u = unit(i);
    if (u >= 0xD800 && u < 0xDC00 && i + 1 < count && unit(i + 1) >= 0xDC00 &&
        unit(i + 1) < 0xE000) {
      // D83D DE00 gives 0x10000 + (0x3D << 10) + 0x200 = 0x1F600.
      AppendCharacter(out, 0x10000 + ((u - 0xD800) << 10) + (unit(i + 1) - 0xDC00));
      ++i;
    } else {
      AppendCharacter(out, u);  // an unpaired surrogate is escaped
    }
  }
  return out;
}

std::string ShownUtf8(std::span<const std::uint8_t> bytes) {
  std::string out;
  for (std::size_t i = 0; i < bytes.size();) {
    const std::uint8_t lead = bytes[i];
    const std::size_t length = lead < 0x80                   ? 1
                               : lead >= 0xC2 && lead < 0xE0 ? 2
                               : lead >= 0xE0 && lead < 0xF0 ? 3
                               : lead >= 0xF0 && lead < 0xF5 ? 4
                                                             : 0;
    char32_t c = length == 1   ? lead
                 : length == 2 ? lead & 0x1F
                 : length == 3 ? lead & 0x0F
                               : lead & 0x07;
    bool valid = length != 0 && i + length <= bytes.size();
    for (std::size_t k = 1; valid && k < length; ++k) {
      valid = (bytes[i + k] & 0xC0) == 0x80;
      c = c << 6 | (bytes[i + k] & 0x3F);
    }
    // Overlong forms and surrogates are no characters.
    const char32_t least[] = {0, 0, 0x80, 0x800, 0x10000};
    if (valid && (c < least[length] || (c >= 0xD800 && c < 0xE000) || c > 0x10FFFF)) valid = false;
    // Just the lead byte is escaped and reading resumes at the byte after it: C3 41 shows as \xC3
    // followed by A.
    if (!valid) {
      Escape(out, "\\x%02X", lead);
      ++i;
      continue;
    }
    AppendCharacter(out, c);
    i += length;
  }
  return out;
}

}  // namespace peimage
