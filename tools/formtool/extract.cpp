// formtool extract: gives back the files that an installer's form description
// carries, read exactly as the installer reads them but without installing.
//
// It is what a careful user runs on an installer not yet trusted, so it
// writes nothing but the bytes that the description carries: a FileName
// that the description sets never leads it to a file of this machine, and
// the files it writes into DIR appear all or none, never over an existing
// file (unless --force) and never through a link.
#include <cstdint>
#include <memory>
#include <set>
#include <span>
#include <string>
#include <vector>

#include "platform/os/names.h"
#include "platform/os/os.h"
#include "platform/runtime/exception.h"
#include "platform/runtime/stream.h"
#include "tools/formtool/command.h"
#include "tools/formtool/files.h"
#include "tools/formtool/installer.h"
#include "tools/formtool/shown.h"

namespace formtool {
namespace {

using namespace platform;

int RunExtract(const Arguments& arguments);

std::string InDirectory(const std::string& directory, const std::string& name) {
  if (!directory.empty() && directory.back() == PathDelim) return directory + name;
  return directory + PathDelim + name;
}

struct Options {
  bool force = false;
  std::string description;
  std::string directory;
};

Options ParseExtractOptions(const Arguments& arguments) {
  Options options;
  Arguments operands;
  ParseOptions(Extract, arguments, {}, {{"--force", &options.force}}, &operands);
  ExpectArguments(Extract, operands, 2);
  options.description = operands[0];
  options.directory = operands[1];
  return options;
}

// DIR, opened once: made when it is missing, itself only (a missing parent
// is a mistake to report), and made anew, so that a name that anything takes
// meanwhile, a planted link too, fails the run rather than be followed. The
// files are then made, renamed and removed through its handle only.
class Directory {
 public:
  explicit Directory(const std::string& path)
      : place_(PlaceOf(WithoutFinalDelims(path))),
        parent_(place_.directory, "Cannot create directory " + path) {
    made_ = !place_.name.empty() && PathKindAt(parent_.Handle(), place_.name) == PathKind::Missing;
    if (!made_) {
      handle_ = std::make_unique<OutputDirectory>(path, "Cannot open directory " + path);
      return;
    }
    RequireEntryName(place_.name, place_.directory);
    const DirectoryHandle handle = MakeDirectory(parent_.Handle(), place_.name, path);
    if (!handle.Valid()) {
      const Failure& failure = LastFailure();
      throw ExplainedFailure("Cannot create directory " + path +
                             (failure.reason.empty() ? "" : ": " + failure.reason));
    }
    handle_ = std::make_unique<OutputDirectory>(handle);
  }
  // A directory made for a run that failed goes again.
  ~Directory() {
    if (!made_) return;
    handle_.reset();
    if (kept_)
      KeepOnInterruption(parent_.Handle(), place_.name);
    else
      RemoveDirectory(parent_.Handle(), place_.name);
  }
  Directory(const Directory&) = delete;
  Directory& operator=(const Directory&) = delete;

  DirectoryHandle Handle() const { return handle_->Handle(); }
  // Whether the files placed in it are all new.
  bool Made() const { return made_; }
  void Keep() { kept_ = true; }

 private:
  static std::string WithoutFinalDelims(std::string path) {
    while (path.size() > 1 && (path.back() == PathDelim || path.back() == '/')) path.pop_back();
    return path;
  }

  PlaceOfPath place_;
  OutputDirectory parent_;
  std::unique_ptr<OutputDirectory> handle_;
  bool made_ = false;
  bool kept_ = false;
};

// Writes every file into DIR, all or none, one carried file at a time. Each
// one placed before a failure is new when DIR is or without --force, and is
// removed again; in a DIR made by the run, an interruption removes them all,
// and DIR with them, until the run has succeeded.
void Write(const CarriedFiles& carried, const Options& options, const Directory& directory) {
  const OutputFile::Existing existing = directory.Made() ? OutputFile::Existing::NewDirectory
                                        : options.force  ? OutputFile::Existing::Replace
                                                         : OutputFile::Existing::Refuse;
  // Every output is written before any is put in place.
  std::vector<std::unique_ptr<OutputFile>> outputs;
  for (const CarriedFile& file : carried.Files()) {
    const std::string& name = file.name;
    outputs.push_back(std::make_unique<OutputFile>(directory.Handle(), name, existing,
                                                   InDirectory(options.directory, Shown(name))));
    Reading(options.description, [&] {
      outputs.back()->Writing([&](TStream& out) {
        ReadCarried(file, [&](std::span<const std::uint8_t> chunk) {
          out.WriteBuffer(chunk.data(), chunk.size());
        });
      });
    });
  }

  std::size_t placed = 0;
  try {
    for (; placed < outputs.size(); ++placed) outputs[placed]->Commit();
  } catch (...) {
    if (!options.force || directory.Made())
      for (std::size_t i = 0; i < placed; ++i) outputs[i]->DeletePlaced();
    throw;
  }
  for (const auto& output : outputs) output->Keep();
}

int RunExtract(const Arguments& arguments) {
  const Options options = ParseExtractOptions(arguments);
  const std::vector<std::uint8_t> description =
      DescriptionIn(options.description, ReadWholeFile(options.description));
  // What the description holds, its names too, is refused under its name.
  std::unique_ptr<CarriedFiles> carried;
  Reading(options.description, [&] {
    carried = std::make_unique<CarriedFiles>(description);
    std::set<std::string> names;
    for (const CarriedFile& file : carried->Files())
      if (!names.insert(file.name).second)
        throw Exception("Two file sources carry " + Shown(file.name));
  });
  // The names come from the description: one that could lead out of DIR,
  // or that Windows would make as another, is refused rather than followed.
  for (const CarriedFile& file : carried->Files())
    RequireEntryName(file.name, options.description, Shown(file.name));

  Directory directory(options.directory);
  try {
    Write(*carried, options, directory);
  } catch (const AlreadyExists& error) {
    throw ExplainedFailure(error.Message() + " (--force replaces it)");
  }
  directory.Keep();
  return 0;
}

}  // namespace

const Command Extract{
    "extract", "extract [--force] FILE DIR",
    "writes each file that the form description or installer FILE carries into DIR "
    "as <component name><Extension>; --force replaces files already there",
    RunExtract};
}  // namespace formtool
