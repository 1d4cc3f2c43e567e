// formtool stamp: an installer for Windows without a compiler. A prebuilt
// installer (the stub) gets another form description in its RCDATA "TFORM1";
// its code, imports, manifest and other resources stay as they are.
#include <array>
#include <cstdint>
#include <cstdio>
#include <span>
#include <string>
#include <vector>

#include "peimage/pe_image.h"
#include "platform/runtime/exception.h"
#include "platform/runtime/stream.h"
#include "tools/formtool/build.h"
#include "tools/formtool/command.h"
#include "tools/formtool/files.h"
#include "tools/formtool/installer.h"
#include "tools/formtool/sha256.h"
#include "tools/formtool/standard_output.h"

namespace formtool {
namespace {

struct StampOptions {
  std::string stub;         // --stub
  std::string description;  // --description
  BuildOptions build;       // the description built here instead
  unsigned threads = 1;     // build.threads as a number
  bool stripSignature = false;
  std::string output;               // -o
  bool force = false;               // standard output even when it is a terminal
  peimage::VersionSetting version;  // --file-version, --product-version
};

int RunStamp(const Arguments& arguments);

// The value of a version option: four decimal numbers from 0 to 65535
// joined by dots, as the version resource holds them.
std::array<std::uint16_t, 4> VersionNumbers(const std::string& option, const std::string& text) {
  std::array<std::uint16_t, 4> numbers{};
  std::size_t at = 0;
  for (std::size_t i = 0; i < numbers.size(); ++i) {
    const std::size_t end = i + 1 < numbers.size() ? text.find('.', at) : text.size();
    const std::string part = text.substr(at, end == std::string::npos ? end : end - at);
    const bool digits = !part.empty() && part.size() <= 5 &&
                        part.find_first_not_of("0123456789") == std::string::npos;
    if (end == std::string::npos || !digits || std::stoul(part) > 0xFFFF)
      throw UsageError{Stamp.usage, option +
                                        " takes four numbers from 0 to 65535 joined by dots "
                                        "(A.B.C.D), not '" +
                                        text + "'"};
    numbers[i] = static_cast<std::uint16_t>(std::stoul(part));
    at = end + 1;
  }
  return numbers;
}

StampOptions ParseStampOptions(const Arguments& arguments) {
  StampOptions options;
  BuildOptions& build = options.build;
  std::vector<ValueOption> values = build.Values();
  // No argument holds a NUL: what still does was not given (one given
  // empty is a wrong version, not none).
  const std::string unset(1, '\0');
  std::string fileVersion = unset, productVersion = unset;
  values.insert(values.end(), {{"--stub", &options.stub},
                               {"--description", &options.description},
                               {"--file-version", &fileVersion},
                               {"--product-version", &productVersion},
                               {"-o", &options.output}});
  std::vector<FlagOption> flags = build.Flags();
  flags.push_back({"--strip-signature", &options.stripSignature});
  flags.push_back({"--force", &options.force});
  ParseOptions(Stamp, arguments, values, flags);
  const bool described = !options.description.empty();
  const bool built = !build.module.empty() && !build.codeTable.empty();
  const bool half = build.module.empty() != build.codeTable.empty();
  const auto refuse = [](const std::string& problem) { throw UsageError{Stamp.usage, problem}; };
  if (options.stub.empty()) refuse("missing --stub EXE");
  if (options.output.empty()) refuse("missing -o OUT");
  if (half) refuse("--ime and --mb go together");
  if (described && built) refuse("--description or --ime and --mb, not both");
  if (!described && !built) refuse("missing --description FILE, or --ime FILE and --mb FILE");
  if (described && (build.stored || !build.threads.empty()))
    refuse("--stored and --threads shape a description built here, not a --description");
  if (built) options.threads = PackThreads(Stamp, build.threads);
  if (fileVersion != unset) options.version.file = VersionNumbers("--file-version", fileVersion);
  if (productVersion != unset)
    options.version.product = VersionNumbers("--product-version", productVersion);
  return options;
}

int RunStamp(const Arguments& arguments) {
  const StampOptions options = ParseStampOptions(arguments);
  const platform::ByteBuffer stub = ReadWholeFile(options.stub);
  if (!peimage::Image::LooksLikeExecutable(stub))
    throw platform::Exception(options.stub + ": not an executable");
  // The description is a file read whole, or one built here.
  platform::ByteBuffer read;
  std::vector<std::uint8_t> built;
  std::span<const std::uint8_t> description;
  if (!options.description.empty()) {
    read = ReadWholeFile(options.description);
    description = read;
  } else {
    built = InstallerDescription(options.build.module, options.build.codeTable,
                                 options.build.stored, options.threads);
    description = built;
  }

  // An installer that would fail at its first step is no use to ship.
  const std::string& source = options.description.empty() ? options.output : options.description;
  Reading(source, [&] { CarriedFiles{description}; });

  std::vector<std::uint8_t> installer;
  try {
    installer = peimage::Image(stub).WithRcData(DescriptionResource(), description,
                                                options.stripSignature, options.version);
  } catch (const platform::Exception& error) {
    throw platform::Exception(options.stub + ": " + error.Message());
  }
  OutputFile out(options.output, options.force ? ToTerminal::Allow : ToTerminal::Refuse);
  out.Writing(
      [&](platform::TStream& stream) { stream.WriteBuffer(installer.data(), installer.size()); });
  // The digest does not go into the installer's bytes on standard output.
  // It is printed before the installer is put in place: a command that
  // fails, if only at its last line, leaves the output as it was.
  const std::string digest = Sha256Hex(installer) + "  " + options.output + "\n";
  if (out.IsStandardOutput()) {
    PrintError(digest);
  } else {
    PrintOut(digest);
    FlushStandardOutput();
  }
  out.Commit();
  return 0;
}

}  // namespace

const Command Stamp{
    "stamp",
    "stamp --stub EXE (--description FILE | --ime FILE --mb FILE [--stored] [--threads N]) "
    "[--file-version A.B.C.D] [--product-version A.B.C.D] [--strip-signature] [--force] -o OUT",
    "writes to OUT the installer EXE carrying another form description: FILE, or one "
    "built as 'build' does, and the file or product version given in its version resource; "
    "prints OUT's SHA-256",
    RunStamp};
}  // namespace formtool
