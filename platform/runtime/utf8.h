// UTF-8, read and written once for every library that shows texts: one
// decoder for what a terminal or a JSON reader will take as characters, one
// encoder for what is made of them.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace platform {

// The character that stands for what is no text.
inline constexpr char32_t ReplacementCharacter = 0xFFFD;

// The length of the valid UTF-8 sequence at the start of `text`, and its
// character; 0 when none starts there (a stray byte, a sequence cut short,
// an overlong form, a surrogate or a number beyond U+10FFFF).
std::size_t Utf8Sequence(std::string_view text, char32_t& character);

// Appends `c` in UTF-8.
void AppendUtf8(std::string& out, char32_t c);

}  // namespace platform
