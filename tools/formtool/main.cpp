// formtool: builds and inspects form descriptions and compressed streams.
#include <algorithm>
#include <cstdio>
#include <exception>
#include <new>
#include <string>
#include <string_view>

#include "compressstream/compress_stream.h"
#include "filesrc/file_source.h"
#include "platform/os/os.h"
#include "platform/runtime/exception.h"
#include "quorvex_version.h"
#include "tools/formtool/command.h"
#include "tools/formtool/crypto.h"
#include "tools/formtool/files.h"
#include "tools/formtool/shown.h"
#include "tools/formtool/standard_output.h"

namespace formtool {
namespace {

// Every command, in the order --help lists them.
const Command* const Commands[] = {&Pack,  &Unpack, &BlockCompress, &BlockExpand, &DumpCommand,
                                   &Build, &Stamp,  &Extract,       &Info,        &Verify};

// The same version that a Windows build's version resource carries, then
// what info can check of a signature in this build.
std::string VersionText() {
  return std::string("formtool ") + QUORVEX_VERSION + "\n" +
         (crypto::VerifiesSignatures()
              ? "signatures: verified with libcrypto\n"
              : "signatures: not verified, formtool was built without libcrypto; digests are "
                "compared\n");
}

// What --threads takes, said wherever a command offers it.
std::string ThreadsHelp() {
  return "--threads N: compress on N threads, N from 1 to " + std::to_string(MaxThreadsGiven) +
         " (more than " + std::to_string(compressstream::TCompressStream::MaxThreads) +
         " are taken as " + std::to_string(compressstream::TCompressStream::MaxThreads) +
         "); on every processor when not given.\n"
         "The bytes written are the same whatever the number.\n";
}

std::string Help() {
  std::string help =
      "usage: formtool COMMAND ARGS...\n\n"
      "Builds and inspects installer form descriptions and "
      "compressed streams.\n\ncommands:\n";
  for (const Command* command : Commands)
    help += std::string("  formtool ") + command->usage + "\n      " + command->summary + "\n";
  return help + "\n" + ThreadsHelp();
}

// What "formtool COMMAND --help" prints.
std::string CommandHelp(const Command& command) {
  const std::string help =
      std::string("usage: formtool ") + command.usage + "\n\n" + command.summary + "\n";
  if (std::string_view(command.usage).find("--threads") == std::string_view::npos) return help;
  return help + "\n" + ThreadsHelp();
}

// True when the arguments ask for help: a "--help" among the options, which
// a "--" ends.
bool AsksForHelp(const Arguments& arguments) {
  for (const std::string& argument : arguments) {
    if (argument == "--") return false;
    if (argument == "--help") return true;
  }
  return false;
}

bool IsOption(const std::string& argument) { return argument.size() > 1 && argument[0] == '-'; }

// What an argument that a command does not take is called.
std::string Unexpected(const std::string& argument) {
  if (IsOption(argument)) return "unknown option '" + argument + "'";
  return "unexpected argument '" + argument + "'";
}

// A failure's line on standard error: said by the command, as its usage
// errors are, so that a script's log tells which tool and step failed.
std::string Failed(const Command& command, const std::string& message) {
  return "formtool " + std::string(command.name) + ": " + Printable(message) + "\n";
}

// Runs a command that has been found, turning each failure into its message
// on standard error and exit status 1, 2 for a usage error.
int Run(const Command& command, const Arguments& arguments) {
  try {
    const int status = command.run(arguments);
    FinishStandardOutput();
    return status;
  } catch (const UsageError& error) {
    // The problem may quote an argument, whose bytes must not drive the
    // terminal either: one line, escaped as every message is.
    PrintError(Printable("formtool " + std::string(command.name) + ": " + error.problem) +
               "\nusage: formtool " + error.usage + "\n");
    return ExitUsage;
  } catch (const ExplainedFailure& error) {
    // A message may quote a text of a file that is not trusted: it is one
    // line, its own line breaks escaped.
    PrintError(Failed(command, error.what()));
  } catch (const platform::Exception& error) {
    PrintError(Failed(command, Explained(error)));
  } catch (const std::bad_alloc&) {
    PrintError(Failed(command, "out of memory"));
  } catch (const std::exception& error) {
    PrintError(Failed(command, error.what()));
  }
  return ExitFailure;
}

// Prints `text` on standard output, checked as a command's output is.
int Print(const std::string& text) {
  try {
    PrintOut(text);
    FinishStandardOutput();
    return 0;
  } catch (const platform::Exception& error) {
    PrintError("formtool: " + error.Message() + "\n");
  }
  return ExitFailure;
}

}  // namespace

void ExpectArguments(const Command& command, const Arguments& arguments, std::size_t count) {
  if (arguments.size() < count) {
    throw UsageError{command.usage, "too few arguments (" + std::to_string(count) + " wanted, " +
                                        std::to_string(arguments.size()) + " given)"};
  }
  if (arguments.size() > count) {
    throw UsageError{command.usage, "unexpected argument '" + arguments[count] + "'"};
  }
}

Arguments Operands(const Command& command, const Arguments& arguments, std::size_t count) {
  Arguments operands;
  ParseOptions(command, arguments, {}, {}, &operands);
  ExpectArguments(command, operands, count);
  return operands;
}

void ParseOptions(const Command& command, const Arguments& arguments,
                  const std::vector<ValueOption>& values, const std::vector<FlagOption>& flags,
                  Arguments* positionals) {
  for (std::size_t i = 0; i < arguments.size(); ++i) {
    const std::string& argument = arguments[i];
    if (argument == "--") {
      if (positionals == nullptr && i + 1 < arguments.size())
        throw UsageError{command.usage, "unexpected argument '" + arguments[i + 1] + "'"};
      if (positionals != nullptr)
        positionals->insert(positionals->end(), arguments.begin() + i + 1, arguments.end());
      return;
    }
    const auto flag = std::find_if(flags.begin(), flags.end(),
                                   [&](const FlagOption& f) { return argument == f.name; });
    if (flag != flags.end()) {
      if (*flag->set && positionals != nullptr)
        positionals->push_back(argument);
      else
        *flag->set = true;
      continue;
    }
    const auto value = std::find_if(values.begin(), values.end(),
                                    [&](const ValueOption& v) { return argument == v.name; });
    // "-" alone names standard output (or input): an operand.
    if (value == values.end() && (positionals == nullptr || IsOption(argument)))
      throw UsageError{command.usage, Unexpected(argument)};
    if (value == values.end()) {
      positionals->push_back(argument);
      continue;
    }
    if (i + 1 == arguments.size())
      throw UsageError{command.usage, "option '" + argument + "' needs a value"};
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
  // Arguments and file names in UTF-8, whatever the system's code page.
  const std::vector<std::string> argumentsGiven = platform::UseUtf8(argc, argv);
  if (argumentsGiven.size() < 2) {
    PrintError("formtool: no command given\n" + Help());
    return ExitUsage;
  }
  const std::string& name = argumentsGiven[1];
  if (name == "--help" || name == "-h" || name == "help") return Print(Help());
  if (name == "--version") return Print(VersionText());
  const auto found = std::find_if(std::begin(Commands), std::end(Commands),
                                  [&](const Command* c) { return name == c->name; });
  if (found == std::end(Commands)) {
    PrintError("formtool: unknown command '" + name + "'; see formtool --help\n");
    return ExitUsage;
  }
  const Arguments arguments(argumentsGiven.begin() + 2, argumentsGiven.end());
  const Command& command = **found;
  if (AsksForHelp(arguments)) return Print(CommandHelp(command));
  // Descriptions are read as the installer reads them, file sources known by
  // their class name.
  filesrc::StartUp();
  return Run(command, arguments);
}
