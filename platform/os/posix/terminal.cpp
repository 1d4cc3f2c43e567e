#include "platform/os/posix/terminal.h"

#include <iconv.h>
#include <langinfo.h>

#include <cerrno>
#include <clocale>
#include <cstdlib>
#include <memory>

#include "platform/os/os.h"

namespace platform::posix {
namespace {

// "是否": two characters that any encoding able to show Chinese has.
constexpr std::string_view ChineseProbe = "\xCA\xC7\xB7\xF1";
constexpr char Unshowable = '?';
constexpr std::size_t ConvertStep = 256;
constexpr std::string_view Blanks = " \t\r\n\v\f";

struct IconvCloser {
  void operator()(void* cd) const { ::iconv_close(static_cast<iconv_t>(cd)); }
};
using Converter = std::unique_ptr<void, IconvCloser>;

Converter OpenConverter(const std::string& encoding) {
  const iconv_t cd = ::iconv_open(encoding.c_str(), TextEncoding);
  if (cd == reinterpret_cast<iconv_t>(-1)) return nullptr;
  return Converter(cd);
}

bool IsTrailByte936(unsigned char byte) { return byte >= 0x40 && byte <= 0xFE && byte != 0x7F; }

// Bytes of the character that starts at `text` (1 or 2), for skipping one
// that cannot be converted.
std::size_t CharacterLength(std::string_view text) {
  if (text.size() >= 2 && IsLeadByte936(static_cast<unsigned char>(text[0])) &&
      IsTrailByte936(static_cast<unsigned char>(text[1])))
    return 2;
  return 1;
}

// Converts all of `text`, replacing what cannot be converted when `replace`
// is set and failing on it otherwise.
bool Convert(iconv_t cd, std::string_view text, std::string& result, bool replace) {
  std::string input(text);
  char* in = input.data();
  std::size_t inLeft = input.size();
  char buffer[ConvertStep];
  while (inLeft > 0) {
    char* out = buffer;
    std::size_t outLeft = sizeof buffer;
    const std::size_t inexact = ::iconv(cd, &in, &inLeft, &out, &outLeft);
    result.append(buffer, out);
    if (inexact == static_cast<std::size_t>(-1)) {
      if (errno == E2BIG) continue;
    } else if (inexact == 0 || replace) {
      continue;
    }
    if (!replace) return false;
    // A byte that is no character, or a character the terminal has no place
    // for.
    const std::size_t skip = CharacterLength({in, inLeft});
    result += Unshowable;
    in += skip;
    inLeft -= skip;
  }
  // Back to the initial shift state, for encodings that have one.
  char* out = buffer;
  std::size_t outLeft = sizeof buffer;
  ::iconv(cd, nullptr, nullptr, &out, &outLeft);
  result.append(buffer, out);
  return true;
}

}  // namespace

std::string ChooseTerminalEncoding(const std::string& codeset) {
  if (codeset.empty()) return FallbackEncoding;
  const Converter converter = OpenConverter(codeset);
  std::string probe;
  if (!converter || !Convert(static_cast<iconv_t>(converter.get()), ChineseProbe, probe, false))
    return FallbackEncoding;
  return codeset;
}

std::string LocaleTerminalEncoding() {
  std::setlocale(LC_CTYPE, "");
  return ChooseTerminalEncoding(::nl_langinfo(CODESET));
}

Terminal& CurrentTerminal() {
  static Terminal terminal{stdin, stdout, LocaleTerminalEncoding()};
  return terminal;
}

Terminal SetTerminal(Terminal terminal) {
  Terminal previous = CurrentTerminal();
  CurrentTerminal() = std::move(terminal);
  return previous;
}

std::string ToTerminal(std::string_view text, const std::string& encoding) {
  std::string result;
  const Converter converter = OpenConverter(encoding);
  if (!converter) {
    // Only ASCII is safe to show in an encoding iconv does not know.
    for (char c : text) result += static_cast<unsigned char>(c) < 0x80 ? c : Unshowable;
    return result;
  }
  Convert(static_cast<iconv_t>(converter.get()), text, result, true);
  return result;
}

std::optional<std::string> ReadAnswer(std::FILE* input) {
  char* line = nullptr;
  std::size_t capacity = 0;
  const ssize_t length = ::getline(&line, &capacity, input);
  std::unique_ptr<char, decltype(&std::free)> owned(line, &std::free);
  if (length < 0) return std::nullopt;
  std::string_view answer(line, static_cast<std::size_t>(length));
  const std::size_t first = answer.find_first_not_of(Blanks);
  if (first == std::string_view::npos) return std::string();
  const std::size_t last = answer.find_last_not_of(Blanks);
  return std::string(answer.substr(first, last - first + 1));
}

}  // namespace platform::posix

namespace platform {

std::optional<std::string> Utf8From936(const std::string& text) {
  const posix::Converter converter = posix::OpenConverter("UTF-8");
  std::string result;
  if (!converter || !posix::Convert(static_cast<iconv_t>(converter.get()), text, result, false))
    return std::nullopt;
  return result;
}

}  // namespace platform
