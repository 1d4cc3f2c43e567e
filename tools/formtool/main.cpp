// formtool: builds and inspects form descriptions and compressed streams.
#include <algorithm>
#include <cstdio>
#include <exception>
#include <new>
#include <string>

#include "filesrc/file_source.h"
#include "platform/os/os.h"
#include "platform/runtime/exception.h"
#include "quorvex_version.h"
#include "tools/formtool/command.h"
#include "tools/formtool/files.h"
#include "tools/formtool/shown.h"
#include "tools/formtool/standard_output.h"

namespace formtool {
namespace {

std::vector<Command>& Registry() {
  static std::vector<Command> commands;
  return commands;
}

std::string Help() {
  std::vector<Command> commands = Registry();
  std::sort(commands.begin(), commands.end(),
            [](const Command& a, const Command& b) { return a.order < b.order; });
  std::string help =
      "usage: formtool COMMAND ARGS...\n\n"
      "Builds and inspects installer form descriptions and "
      "compressed streams.\n\ncommands:\n";
  for (const Command& command : commands)
    help += std::string("  formtool ") + command.usage + "\n      " + command.summary + "\n";
  return help;
}

// Runs a command that has been found, turning each failure into its message
// on standard error and exit status 1.
int Run(const Command& command, const Arguments& arguments) {
  try {
    const int status = command.run(arguments);
    FinishStandardOutput();
    return status;
  } catch (const UsageError& error) {
    std::fprintf(stderr, "usage: formtool %s\n", error.usage.c_str());
  } catch (const ExplainedFailure& error) {
    // A message may quote a text of a description that is not trusted; no
    // byte of it may drive the terminal.
    std::fprintf(stderr, "%s\n", WithoutControlBytes(error.what()).c_str());
  } catch (const platform::Exception& error) {
    std::fprintf(stderr, "%s\n", WithoutControlBytes(Explained(error.Message())).c_str());
  } catch (const std::bad_alloc&) {
    std::fprintf(stderr, "formtool: out of memory\n");
  } catch (const std::exception& error) {
    std::fprintf(stderr, "%s\n", WithoutControlBytes(error.what()).c_str());
  }
  return 1;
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
  // A signal that ends the run unwinds nothing: the outputs in progress and
  // the temporary files of descriptions being read are removed by the
  // platform instead. A file-size limit becomes a write error.
  platform::RemoveRegisteredOnInterruption();
  if (argc < 2) {
    std::fputs(Help().c_str(), stderr);
    return 1;
  }
  const std::string name = argv[1];
  if (name == "--help" || name == "-h" || name == "help") {
    const Command help{"--help", "--help", "", 0, [](const Arguments&) {
                         PrintOut(Help());
                         return 0;
                       }};
    return Run(help, {});
  }
  // The same version that a Windows build's version resource carries.
  if (name == "--version") {
    const Command version{"--version", "--version", "", 0, [](const Arguments&) {
                            PrintOut(std::string("formtool ") + QUORVEX_VERSION + "\n");
                            return 0;
                          }};
    return Run(version, {});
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
  return Run(*command, Arguments(argv + 2, argv + argc));
}
