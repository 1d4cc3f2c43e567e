/*
 * Turns the reason WhyNotEntryName gives into an exception; a name without one passes silently.
 */
#include "platform/os/names.h"

namespace platform {

void RequireEntryName(const std::string& name, const std::string& where, const std::string& shown) {
  const std::optional<std::string> why = WhyNotEntryName(name);
  if (why) throw Exception(where + ": the name " + shown + " " + *why);
}

}  // namespace platform
