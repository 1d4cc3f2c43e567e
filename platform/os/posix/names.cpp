// On POSIX the file services take a name's bytes as they are: only '/' parts
// a path, and a zero ends it.
#include "platform/os/names.h"

namespace platform {

std::optional<std::string> WhyNotEntryName(const std::string& name) {
  if (name.empty() || name == "." || name == ".." ||
      name.find_first_of(std::string("/\0", 2)) != std::string::npos)
    return "would leave its directory";
  return std::nullopt;
}

bool IsDeviceName(const std::string&) { return false; }

}  // namespace platform
