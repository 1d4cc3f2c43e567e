// Texts out of an executable turned into UTF-8 that is safe to print: a
// control character, a backslash or a unit that decodes to no character
// stands as an escape (\uXXXX for a UTF-16 unit or a character, \xNN for a
// byte), so that no text of a hostile file can drive a terminal or pass for
// another.
#pragma once

#include <cstdint>
#include <span>
#include <string>

namespace peimage {

// UTF-16 code units, two bytes each (a trailing odd byte is ignored).
std::string ShownUtf16(std::span<const std::uint8_t> units, bool bigEndian);
// Bytes in UTF-8.
std::string ShownUtf8(std::span<const std::uint8_t> bytes);

}  // namespace peimage
