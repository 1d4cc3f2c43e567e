#include "tools/formtool/files.h"

#include <new>
#include <utility>

#include "platform/os/file_stream.h"
#include "platform/os/names.h"
#include "platform/os/os.h"
#include "platform/runtime/exception.h"

namespace formtool {
namespace {

using platform::FileHandle;
using platform::PathDelim;
using platform::PathKind;

// Tried one after the other; each taken name moves on to the next.
constexpr int MaxTemporaryNames = 1000;
constexpr char TemporarySuffix[] = ".formtool-";

// A failure whose message names its file already, and the system's reason
// where there is one.
class NamedFailure : public ExplainedFailure {
 public:
  NamedFailure(const std::string& path, const std::string& message)
      : ExplainedFailure(path + ": " + message) {}
};

constexpr const char* OutOfMemory = "out of memory";

// What "-" stands for in messages.
constexpr const char* StandardOutputShown = "standard output";

platform::Exception NotARegularFile(const std::string& shown) {
  return platform::Exception(shown + ": not a regular file");
}

// A character device or a pipe that a user named, or a link to one, is
// written as it is: no rename can stand in for it. A directory or anything
// else that is no regular file is refused, as a rename would do away with
// it; a file or a link to one is replaced.
bool WrittenInPlace(platform::DirectoryHandle directory, const std::string& name,
                    const std::string& shown) {
  switch (platform::PathKindAt(directory, name)) {
    case PathKind::Other: throw NotARegularFile(shown);
    case PathKind::Stream: return true;
    case PathKind::Link: return platform::PathKindAt(directory, name, true) == PathKind::Stream;
    case PathKind::Missing:
    case PathKind::File: break;
  }
  return false;
}

// The system's reason for the failure just recorded, after `message`.
std::string WithReason(const std::string& message, const platform::Failure& failure) {
  return failure.reason.empty() ? message : message + ": " + failure.reason;
}

// "Cannot create file <shown>" with the reason of the failure just recorded.
ExplainedFailure CannotCreate(const std::string& shown) {
  return ExplainedFailure(
      WithReason(platform::EFCreateError(shown).Message(), platform::LastFailure()));
}

}  // namespace

platform::ByteBuffer ReadWholeFile(platform::TStream& file, std::size_t limit,
                                   const std::string& tooLong) {
  std::optional<platform::ByteBuffer> bytes = platform::ReadToEnd(file, limit);
  if (!bytes) throw platform::Exception(tooLong);
  return std::move(*bytes);
}

platform::ByteBuffer ReadWholeFile(const std::string& path, std::size_t limit,
                                   const std::string& tooLong) {
  platform::TFileStream file(path, platform::TFileStream::Mode::OpenRead);
  try {
    return ReadWholeFile(file, limit, tooLong);
  } catch (const std::bad_alloc&) {
    throw NamedFailure(path, OutOfMemory);
  }
}

platform::ByteBuffer ReadWholeFile(const std::string& path) {
  return ReadWholeFile(path, MaxFileSize, path + " is too large");
}

OutputDirectory::OutputDirectory(const std::string& path, const std::string& failure)
    : handle_(platform::OpenDirectory(path)) {
  if (!handle_.Valid()) throw ExplainedFailure(WithReason(failure, platform::LastFailure()));
}

PlaceOfPath PlaceOf(const std::string& path) {
  // Windows takes '/' as well, and a drive's own current directory ("C:x").
  const std::string separators = PathDelim == '/' ? "/" : std::string("/:") + PathDelim;
  const std::size_t at = path.find_last_of(separators);
  if (at == std::string::npos) return {".", path};
  // The separator stays with the directory, so that "/x" is in "/" and
  // "C:x" in "C:".
  return {path.substr(0, at + 1), path.substr(at + 1)};
}

OutputFile::OutputFile(const std::string& path, ToTerminal terminal)
    : existing_(Existing::Replace), shown_(path) {
  if (path == StandardOutputName) {
    shown_ = StandardOutputShown;
    OpenStandardOutput(terminal);
    return;
  }
  const PlaceOfPath place = PlaceOf(path);
  ownDirectory_ =
      std::make_unique<OutputDirectory>(place.directory, platform::EFCreateError(path).Message());
  directory_ = ownDirectory_->Handle();
  name_ = place.name;
  if (name_.empty()) throw NotARegularFile(shown_);
  if (platform::IsStandardOutput(directory_, name_)) {
    OpenStandardOutput(terminal);
  } else if (WrittenInPlace(directory_, name_, shown_)) {
    OpenStream();
  } else {
    // A new entry: it must be made under the name the user gave (on Windows
    // "out." would be made as "out").
    platform::RequireEntryName(name_, place.directory);
    CreateNew();
  }
}

OutputFile::OutputFile(platform::DirectoryHandle directory, std::string name, Existing existing,
                       std::string shown)
    : directory_(directory), name_(std::move(name)), existing_(existing), shown_(std::move(shown)) {
  const PathKind standing = platform::PathKindAt(directory_, name_);
  if (standing == PathKind::Other || standing == PathKind::Stream) throw NotARegularFile(shown_);
  if (existing_ != Existing::Replace && standing != PathKind::Missing) throw AlreadyExists(shown_);
  CreateNew();
}

void OutputFile::CreateNew() {
  for (int counter = 0; counter < MaxTemporaryNames; ++counter) {
    std::string name = name_ + TemporarySuffix + std::to_string(counter);
    FileHandle file;
    switch (platform::CreateExclusive(directory_, name, file)) {
      case platform::CreateResult::Created:
        // Written through the handle it was created with, so that nothing
        // put under its name afterwards is written instead.
        stream_ = std::make_unique<platform::TFileStream>(file, name,
                                                          platform::TFileStream::Handle::Owned);
        temporary_ = std::move(name);
        return;
      case platform::CreateResult::NameTaken: continue;
      case platform::CreateResult::Failed: break;
    }
    throw CannotCreate(shown_);
  }
  // Every name taken: no reason of the system's says that.
  throw platform::EFCreateError(shown_);
}

void OutputFile::OpenStandardOutput(ToTerminal terminal) {
  if (terminal == ToTerminal::Refuse && platform::IsTerminal(1))
    throw ExplainedFailure(
        "standard output is a terminal: binary output is not written to one unless --force "
        "is given");
  toStandardOutput_ = true;
  stream_ = std::make_unique<platform::TFileStream>(platform::StandardOutput(), shown_,
                                                    platform::TFileStream::Handle::Borrowed);
}

void OutputFile::OpenStream() {
  const FileHandle file = platform::OpenStream(directory_, name_, shown_);
  if (!file.Valid())
    throw ExplainedFailure(
        WithReason(platform::EFOpenError(shown_).Message(), platform::LastFailure()));
  stream_ =
      std::make_unique<platform::TFileStream>(file, shown_, platform::TFileStream::Handle::Owned);
}

OutputFile::~OutputFile() {
  stream_.reset();
  if (!temporary_.empty()) platform::DeleteFile(directory_, temporary_);
}

void OutputFile::Writing(const std::function<void(platform::TStream&)>& write) {
  try {
    write(*stream_);
  } catch (const platform::EWriteError& error) {
    // The file that failed is the temporary one, whose name means nothing to
    // the user: the target stands for it.
    const std::optional<platform::Failure>& cause = error.Cause();
    throw NamedFailure(shown_, cause ? WithReason(error.Message(), *cause) : error.Message());
  }
}

void OutputFile::Commit() {
  stream_.reset();
  if (temporary_.empty()) return;  // written in place
  const bool placed =
      platform::RenameFile(directory_, temporary_, name_, existing_ == Existing::Replace,
                           existing_ == Existing::NewDirectory);
  if (placed) {
    temporary_.clear();
    placed_ = true;
    return;
  }
  const platform::Failure failure = platform::LastFailure();
  platform::DeleteFile(directory_, temporary_);
  temporary_.clear();
  if (existing_ != Existing::Replace &&
      platform::PathKindAt(directory_, name_) != PathKind::Missing)
    throw AlreadyExists(shown_);
  throw ExplainedFailure(WithReason(platform::EFCreateError(shown_).Message(), failure));
}

void OutputFile::DeletePlaced() {
  if (placed_) platform::DeleteFile(directory_, name_);
  placed_ = false;
}

void OutputFile::Keep() {
  if (placed_ && existing_ == Existing::NewDirectory)
    platform::KeepOnInterruption(directory_, name_);
}

void WriteWholeFile(const std::string& path, std::span<const std::uint8_t> bytes,
                    ToTerminal terminal) {
  OutputFile out(path, terminal);
  out.Writing([&](platform::TStream& stream) { stream.WriteBuffer(bytes.data(), bytes.size()); });
  out.Commit();
}

void Reading(const std::string& path, const std::function<void()>& read) {
  try {
    read();
  } catch (const ExplainedFailure&) {
    throw;
  } catch (const platform::EFOpenError&) {
    throw;
  } catch (const platform::EFCreateError&) {
    throw;
  } catch (const platform::Exception& error) {
    throw NamedFailure(path, Explained(error));
  } catch (const std::bad_alloc&) {
    throw NamedFailure(path, OutOfMemory);
  }
}

std::string Explained(const platform::Exception& error) {
  const std::optional<platform::Failure>& cause = error.Cause();
  if (!cause) return error.Message();
  // An open or create error ends in the path it could not open or create;
  // a failed write is reported as "Stream write error" alone, perhaps
  // wrapped ("Error reading FileSource1.FileData: ..."), and the file
  // follows it.
  if (error.Names() == platform::Exception::CausePath::Named)
    return WithReason(error.Message(), *cause);
  return WithReason(cause->path.empty() ? error.Message() : error.Message() + ": " + cause->path,
                    *cause);
}

}  // namespace formtool
