// Where the POSIX backend keeps what Windows keeps in its own directories.
#pragma once

#include <optional>
#include <string>

namespace platform::posix {

// The directory that stands in for the Windows installation:
// $QUORVEX_PLATFORM_DIR, or else quorvex-platform in
// ${XDG_DATA_HOME:-$HOME/.local/share}. Created with its parents on each
// call; nothing when it cannot be determined or created.
std::optional<std::string> PlatformDirectory();

// Creates `path` and its missing parents; true when it is a directory then.
bool MakeDirectories(const std::string& path);

}  // namespace platform::posix
