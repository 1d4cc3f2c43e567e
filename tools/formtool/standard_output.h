// What formtool prints on standard output, checked: a listing cut short by a
// full disk or a closed pipe must not pass for a whole one. Texts are UTF-8:
// a console is given them as characters (Windows shows a console UTF-8
// bytes as its own code page would), a file or a pipe as UTF-8 bytes. Both
// streams are given each line of a text through Printable (shown.h), so that
// no text that reaches them from a file can drive a terminal, whatever road
// it took.
#pragma once

#include <string_view>

namespace formtool {

// Writes `text` to standard output, each line through Printable. Raises "standard output:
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

// Writes `text` to standard error, each line through Printable, unchecked: where a message cannot
// go, the exit status still tells.
void PrintError(std::string_view text);

// Writes out what standard output still holds, raising as PrintOut does:
// for a command that must know its output arrived before it changes a file.
void FlushStandardOutput();

// Writes out what standard output still holds and closes it, raising as
// PrintOut does: called once, when a command has succeeded.
void FinishStandardOutput();

}  // namespace formtool
