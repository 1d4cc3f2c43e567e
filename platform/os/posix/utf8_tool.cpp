// A tool that works in UTF-8: on POSIX, paths and arguments are the bytes
// the system passes, and a terminal takes UTF-8 bytes as they are.
#include <unistd.h>

#include <string>
#include <vector>

#include "platform/os/os.h"

namespace platform {

std::vector<std::string> UseUtf8(int argc, char** argv) { return {argv, argv + argc}; }

ConsoleWrite WriteConsoleText(int, const std::string&) { return ConsoleWrite::NotConsole; }

bool IsTerminal(int stream) { return ::isatty(stream) == 1; }

}  // namespace platform
