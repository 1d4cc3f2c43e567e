// On Windows a name reaches the system as UTF-16, converted from the
// program's code page; the rule is checked on what the conversion gives, so
// that a byte the code page reads as part of a character cannot hide a
// separator from it, nor a separator appear that the bytes did not show.
#include "platform/os/names.h"

#include <algorithm>
#include <array>

#include "platform/os/win32/paths.h"

namespace platform {

bool IsDeviceName(const std::string& name) {
  std::string stem = name.substr(0, name.find('.'));
  while (!stem.empty() && (stem.back() == ' ' || stem.back() == ':')) stem.pop_back();
  std::transform(stem.begin(), stem.end(), stem.begin(),
                 [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
  static const std::array<std::string, 7> Devices = {"CON",    "PRN",     "AUX",   "NUL",
                                                     "CONIN$", "CONOUT$", "CLOCK$"};
  if (std::find(Devices.begin(), Devices.end(), stem) != Devices.end()) return true;
  return stem.size() == 4 && (stem.starts_with("COM") || stem.starts_with("LPT")) &&
         stem[3] >= '1' && stem[3] <= '9';
}

std::optional<std::string> WhyNotEntryName(const std::string& name) {
  const std::optional<std::wstring> wide = win32::WideFromText(name);
  if (!wide) return std::nullopt;
  if (wide->empty() || *wide == L"." || *wide == L".." ||
      wide->find_first_of(std::wstring(L"\\/\0", 3)) != std::wstring::npos)
    return "would leave its directory";
  // "a:b" is the stream b of the file a.
  if (wide->find(L':') != std::wstring::npos) return "would name a stream of another file";
  // Windows drops them: "x." is made as "x", which no later "x." finds.
  if (wide->back() == L'.' || wide->back() == L' ')
    return "would lose its trailing dot or space on Windows";
  if (IsDeviceName(name)) return "names a device on Windows";
  return std::nullopt;
}

}  // namespace platform
