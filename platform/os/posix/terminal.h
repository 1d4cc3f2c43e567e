// The terminal that the POSIX backend uses for message boxes and forms.
//
// The program's texts are code page 936; the terminal shows them in its own
// encoding, and answers typed there arrive in that encoding too. Everything
// here is internal to platform/posix; tests swap the streams through
// SetTerminal.
#pragma once

#include <cstdio>
#include <optional>
#include <string>
#include <string_view>

namespace platform::posix {

inline constexpr const char* TextEncoding = "CP936";
// Shown when the locale's codeset cannot show Chinese (plain C/ASCII, or a
// single-byte Latin codeset): today's terminals nearly all read UTF-8.
inline constexpr const char* FallbackEncoding = "UTF-8";

// The encoding to show texts in, given the locale's codeset: the codeset
// itself when Chinese converts into it, FallbackEncoding otherwise.
std::string ChooseTerminalEncoding(const std::string& codeset);

// The codeset of the user's locale (setlocale(LC_CTYPE, "")), passed through
// ChooseTerminalEncoding.
std::string LocaleTerminalEncoding();

struct Terminal {
  std::FILE* input;
  std::FILE* output;
  std::string encoding;
};

// The terminal in use: standard input and output in LocaleTerminalEncoding()
// until SetTerminal replaces it. Returns the one it replaces.
Terminal& CurrentTerminal();
Terminal SetTerminal(Terminal terminal);

// Converts code page 936 bytes for the terminal. A byte that is no valid
// character of code page 936, or one the terminal cannot show, becomes '?'.
std::string ToTerminal(std::string_view text, const std::string& encoding);

// One line of input without its line end and surrounding blanks; nothing at
// end of input. Lines of any length are read whole.
std::optional<std::string> ReadAnswer(std::FILE* input);

}  // namespace platform::posix
