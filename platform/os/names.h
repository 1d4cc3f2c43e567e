// Names that the program takes from outside (a form description, a resource,
// a command line) and makes an entry under, inside a directory it chose.
//
// One rule for all of them: such a name must stand for exactly one entry of
// that directory, as this system's file services will take it once they have
// converted it (on Windows from the program's code page to UTF-16). A name
// that holds a separator could reach another directory; on Windows a name
// that ends in a dot or a space, or holds a colon, would be made as another
// name or as a stream of another file, and a device name ("NUL", "con.txt")
// reaches a device in every directory. Every caller asks the one function
// below, and refuses the name by name.
#pragma once

#include <optional>
#include <string>

#include "platform/runtime/exception.h"

namespace platform {

// Why `name` is no name of one entry here ("would leave its directory", ...),
// or nothing when it is one. Bytes that the system's conversion cannot take
// are left to the file services, which refuse them with the system's own
// cause: they make no name at all.
std::optional<std::string> WhyNotEntryName(const std::string& name);

// Raises "<where>: the name <shown> <why>" when WhyNotEntryName finds fault
// with `name`; `where` is the directory or the file that the name comes
// from, as messages name it, and `shown` the name as they print it.
void RequireEntryName(const std::string& name, const std::string& where, const std::string& shown);
inline void RequireEntryName(const std::string& name, const std::string& where) {
  RequireEntryName(name, where, name);
}

// Whether the system, not the directory, answers to `name`: Windows' device
// names (CON, NUL, COM1, "nul.txt" ...). Never on POSIX.
bool IsDeviceName(const std::string& name);

}  // namespace platform
