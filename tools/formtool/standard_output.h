// What formtool prints on standard output, checked: a listing cut short by a
// full disk or a closed pipe must not pass for a whole one.
#pragma once

#include <string_view>

namespace formtool {

// Writes `text` to standard output. Raises "formtool: standard output:
// <reason>" when it cannot be written.
void PrintOut(std::string_view text);
// printf to standard output, checked as PrintOut is. MinGW's printf is the
// C99 one (%zu), which its compiler checks as gnu_printf.
#ifdef __MINGW32__
[[gnu::format(gnu_printf, 1, 2)]]
#else
[[gnu::format(printf, 1, 2)]]
#endif
void PrintOutF(const char* format, ...);

// Writes out what standard output still holds and closes it, raising as
// PrintOut does: called once, when a command has succeeded.
void FinishStandardOutput();

}  // namespace formtool
