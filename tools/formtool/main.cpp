// formtool: builds and inspects form descriptions and compressed streams.
#include <algorithm>
#include <cstdio>
#include <exception>
#include <string>

#include "filesrc/file_source.h"
#include "platform/runtime/exception.h"
#include "tools/formtool/command.h"
#include "tools/formtool/shown.h"

namespace formtool {
namespace {

std::vector<Command>& Registry() {
  static std::vector<Command> commands;
  return commands;
}

void PrintHelp(std::FILE* out) {
  std::vector<Command> commands = Registry();
  std::sort(commands.begin(), commands.end(),
            [](const Command& a, const Command& b) { return a.order < b.order; });
  std::fprintf(out,
               "usage: formtool COMMAND ARGS...\n\n"
               "Builds and inspects installer form descriptions and "
               "compressed streams.\n\ncommands:\n");
  for (const Command& command : commands)
    std::fprintf(out, "  formtool %s\n      %s\n", command.usage, command.summary);
}

}  // namespace

FormtoolCommand::FormtoolCommand(const Command& command) { Registry().push_back(command); }

void ExpectArguments(const Command& command, const Arguments& arguments, std::size_t count) {
  if (arguments.size() != count) throw UsageError{command.usage};
}

void ParseOptions(const Command& command, const Arguments& arguments,
                  std::initializer_list<ValueOption> values,
                  std::initializer_list<FlagOption> flags, Arguments* positionals) {
  for (std::size_t i = 0; i < arguments.size(); ++i) {
    const std::string& argument = arguments[i];
    const auto flag = std::find_if(flags.begin(), flags.end(),
                                   [&](const FlagOption& f) { return argument == f.name; });
    if (flag != flags.end()) {
      *flag->set = true;
      continue;
    }
    const auto value = std::find_if(values.begin(), values.end(),
                                    [&](const ValueOption& v) { return argument == v.name; });
    if (value == values.end() && positionals != nullptr) {
      positionals->push_back(argument);
      continue;
    }
    if (value == values.end() || i + 1 == arguments.size()) throw UsageError{command.usage};
    *value->value = arguments[++i];
  }
}

}  // namespace formtool

int main(int argc, char** argv) {
  using namespace formtool;
  if (argc < 2) {
    PrintHelp(stderr);
    return 1;
  }
  const std::string name = argv[1];
  if (name == "--help" || name == "-h" || name == "help") {
    PrintHelp(stdout);
    return 0;
  }
  const auto& commands = Registry();
  const auto command = std::find_if(commands.begin(), commands.end(),
                                    [&](const Command& c) { return name == c.name; });
  if (command == commands.end()) {
    std::fprintf(stderr, "formtool: unknown command '%s'; see formtool --help\n", name.c_str());
    return 1;
  }
  // Descriptions are read as the installer reads them, file sources known by
  // their class name.
  filesrc::StartUp();
  try {
    return command->run(Arguments(argv + 2, argv + argc));
  } catch (const UsageError& error) {
    std::fprintf(stderr, "usage: formtool %s\n", error.usage.c_str());
  } catch (const std::exception& error) {
    // A message may quote a text of a description that is not trusted; no
    // byte of it may drive the terminal.
    std::fprintf(stderr, "%s\n", WithoutControlBytes(error.what()).c_str());
  }
  return 1;
}
