// Texts taken from a file, made fit for a terminal: what dump and info print
// and what error messages quote.
//
// Printable is the one gate between such a text and a terminal: standard
// output and standard error pass every line through it (standard_output.h),
// and a text that is quoted inside a line passes it whole first, so that its
// own line breaks cannot start a line that seems formtool's.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace formtool {

// Two hexadecimal digits, upper case.
std::string HexByte(std::uint8_t byte);

// `text` with nothing left in it that a terminal acts on or that changes how
// the rest reads, and nothing else changed. Read as UTF-8 where it is valid
// UTF-8: a C0 control or DEL stands as \xNN; a C1 control (U+0080 to U+009F),
// a bidirectional override or isolate, an invisible format character (zero
// width, byte order mark, soft hyphen, ...) and the line and paragraph
// separators stand as \uXXXX; a byte that is no part of valid UTF-8 and that
// a terminal could take for a C1 control (0x80 to 0x9F) stands as \xNN.
// Other bytes (a message in code page 936, say) stay as they are.
std::string Printable(std::string_view text);

// A text in code page 936 as UTF-8 when it holds no control bytes and
// converts (then through Printable); otherwise its bytes, each one outside
// printable ASCII as \xNN.
std::string Shown(const std::string& text);

}  // namespace formtool
