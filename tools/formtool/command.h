// formtool's commands. Each command lives in a file of its own and defines
// its Command, declared below; main.cpp lists them in one table, dispatches, answers
// "COMMAND --help" with the command's usage and summary, and turns every
// exception into its message on standard error, after "formtool COMMAND: ":
// exit status 2 for a usage error, 1 for any other failure.
#pragma once

#include <string>
#include <vector>

namespace formtool {

using Arguments = std::vector<std::string>;

struct Command {
  const char* name;     // "pack"
  const char* usage;    // "pack IN OUT"
  const char* summary;  // one line for --help
  // Returns the exit status; raises platform::Exception on failure. A
  // usage error is reported by throwing UsageError.
  int (*run)(const Arguments& arguments);
};

// A command line the command cannot take: what was wrong with it ("unknown
// option '--frob'"), said first, and the command's usage.
struct UsageError {
  std::string usage;
  std::string problem;
};

// The exit statuses of a run.
constexpr int ExitFailure = 1;
constexpr int ExitUsage = 2;

// Raises UsageError unless there are exactly `count` arguments.
void ExpectArguments(const Command& command, const Arguments& arguments, std::size_t count);

// The arguments of a command that takes no options, a "--" before them
// dropped; raises UsageError unless `count` remain.
Arguments Operands(const Command& command, const Arguments& arguments, std::size_t count);

// A command's options: "NAME VALUE" pairs and flags "NAME", in any order.
struct ValueOption {
  const char* name;
  std::string* value;
};
struct FlagOption {
  const char* name;
  bool* set;
};
// Raises UsageError on a NAME without its VALUE, on an argument that looks
// like an option ("-x", "--xyz"; "-" alone is a file) and is none of them,
// and on any other argument unless the command takes `positionals`, which
// then receive such arguments in their order. A flag that is set already is
// a positional argument, for a command that takes them: "extract --force
// --force D" reads the file named --force. A "--" ends the options: every
// argument after it is a positional one, whatever it looks like.
void ParseOptions(const Command& command, const Arguments& arguments,
                  const std::vector<ValueOption>& values, const std::vector<FlagOption>& flags,
                  Arguments* positionals = nullptr);

// The threads that packing compresses on, from the value of --threads: a
// number from 1 to MaxThreadsGiven, or every processor when `value` is
// empty. Raises UsageError for anything else. The stream takes a count above
// TCompressStream::MaxThreads as that many.
inline constexpr unsigned MaxThreadsGiven = 999;
unsigned PackThreads(const Command& command, const std::string& value);

// The commands, each defined in its own file; main.cpp's table gives their
// order in --help.
extern const Command Pack, Unpack, BlockCompress, BlockExpand, DumpCommand, Build, Stamp, Extract,
    Info, Verify;

}  // namespace formtool
