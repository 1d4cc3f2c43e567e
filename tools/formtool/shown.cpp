#include "tools/formtool/shown.h"

#include <iconv.h>

#include <cstdio>
#include <optional>

namespace formtool {
namespace {

constexpr char SourceCodePage[] = "CP936";
constexpr char ShownEncoding[] = "UTF-8";

bool IsControl(unsigned char c) { return c < 0x20 || c == 0x7F; }

// Code page 936 bytes in UTF-8; nothing when they are no valid CP936 text.
std::optional<std::string> ToUtf8(const std::string& text) {
  const iconv_t converter = iconv_open(ShownEncoding, SourceCodePage);
  if (converter == reinterpret_cast<iconv_t>(-1)) return std::nullopt;
  // No character grows beyond three bytes (a one-byte euro sign does).
  std::string out(text.size() * 3 + 1, '\0');
  char* in = const_cast<char*>(text.data());
  std::size_t inLeft = text.size();
  char* to = out.data();
  std::size_t outLeft = out.size();
  const std::size_t result = iconv(converter, &in, &inLeft, &to, &outLeft);
  iconv_close(converter);
  if (result == static_cast<std::size_t>(-1) || inLeft != 0) return std::nullopt;
  out.resize(out.size() - outLeft);
  return out;
}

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
    if (auto converted = ToUtf8(text)) return *converted;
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
