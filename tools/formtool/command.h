// formtool's commands. Each command lives in a file of its own and registers
// itself with a static FormtoolCommand; main.cpp dispatches and turns every
// exception into its message on standard error and exit status 1.
#pragma once

#include <string>
#include <vector>

namespace formtool {

using Arguments = std::vector<std::string>;

struct Command {
  const char* name;     // "pack"
  const char* usage;    // "pack IN OUT"
  const char* summary;  // one line for --help
  int order;            // place in --help
  // Returns the exit status; raises platform::Exception on failure. A
  // usage error is reported by throwing UsageError.
  int (*run)(const Arguments& arguments);
};

struct UsageError {
  std::string usage;
};

// Raises UsageError unless there are exactly `count` arguments.
void ExpectArguments(const Command& command, const Arguments& arguments,
                     std::size_t count);

struct FormtoolCommand {
  explicit FormtoolCommand(const Command& command);
};

}  // namespace formtool
