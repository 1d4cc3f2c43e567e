// Texts taken from a description, made fit for a terminal: what dump prints
// and what error messages quote.
#pragma once

#include <cstdint>
#include <string>

namespace formtool {

// Two hexadecimal digits, upper case.
std::string HexByte(std::uint8_t byte);

// A text in code page 936 as UTF-8 when it holds no control bytes and
// converts; otherwise its bytes, each one outside printable ASCII as \xNN.
std::string Shown(const std::string& text);

// `message` with each control byte as \xNN and nothing else changed: for
// messages that may quote texts of unknown origin.
std::string WithoutControlBytes(const std::string& message);

}  // namespace formtool
