// formtool build: lays the installer's form out around an author's two files
// (app/design.h) and writes its description, the resource the installer is
// built with.
#include <cstdint>
#include <string>
#include <vector>

#include "app/design.h"
#include "app/installer_form.h"
#include "formstream/formstream.h"
#include "platform/os/file_stream.h"
#include "platform/os/os.h"
#include "platform/runtime/exception.h"
#include "platform/runtime/stream.h"
#include "tools/formtool/build.h"
#include "tools/formtool/command.h"
#include "tools/formtool/files.h"
#include "tools/formtool/installer.h"

namespace formtool {
namespace {

using namespace platform;

int RunBuild(const Arguments& arguments);

int RunBuild(const Arguments& arguments) {
  BuildOptions options;
  std::string output;  // -o
  bool force = false;  // standard output even when it is a terminal
  std::vector<ValueOption> values = options.Values();
  values.push_back({"-o", &output});
  std::vector<FlagOption> flags = options.Flags();
  flags.push_back({"--force", &force});
  ParseOptions(Build, arguments, values, flags);
  if (options.module.empty()) throw UsageError{Build.usage, "missing --ime FILE"};
  if (options.codeTable.empty()) throw UsageError{Build.usage, "missing --mb FILE"};
  if (output.empty()) throw UsageError{Build.usage, "missing -o OUT"};
  const unsigned threads = PackThreads(Build, options.threads);
  // A description cut short would be worse than none, and the one it was to
  // replace may be the author's only copy.
  WriteWholeFile(output,
                 InstallerDescription(options.module, options.codeTable, options.stored, threads),
                 force ? ToTerminal::Allow : ToTerminal::Refuse);
  return 0;
}

// An input that cannot be opened is named by the option that gave it, not by
// the component of the form that would have read it.
void ExpectReadable(const char* option, const std::string& path) {
  try {
    TFileStream file(path, TFileStream::Mode::OpenRead);
  } catch (const EFOpenError&) {
    const Failure& failure = LastFailure();
    throw ExplainedFailure(std::string(option) + ": " + path +
                           (failure.reason.empty() ? "" : ": " + failure.reason));
  }
}

}  // namespace

const Command Build{"build", "build --ime FILE --mb FILE [--stored] [--threads N] [--force] -o OUT",
                    "writes the installer's form description, carrying the input-method module "
                    "and its code table, to OUT",
                    RunBuild};

std::vector<ValueOption> BuildOptions::Values() {
  return {{"--ime", &module}, {"--mb", &codeTable}, {"--threads", &threads}};
}

std::vector<FlagOption> BuildOptions::Flags() { return {{"--stored", &stored}}; }

std::vector<std::uint8_t> InstallerDescription(const std::string& module,
                                               const std::string& codeTable, bool stored,
                                               unsigned threads) {
  ExpectReadable("--ime", module);
  ExpectReadable("--mb", codeTable);
  app::TForm1 form(nullptr);
  app::DesignForm1(form, module, codeTable, stored);
  // How fast the files are packed is the tool's choice, not the design's.
  for (TComponent* component : form.Components())
    if (auto* source = dynamic_cast<filesrc::TFileSource*>(component))
      source->SetPackThreads(threads);
  return formstream::WriteFormDescription(form);
}
}  // namespace formtool
