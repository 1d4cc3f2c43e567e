#include "tools/formtool/files.h"

#include <new>
#include <utility>

#include "platform/os/file_stream.h"
#include "platform/os/os.h"
#include "platform/runtime/exception.h"

namespace formtool {
namespace {

using platform::FileHandle;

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

OutputFile::OutputFile(std::string target, Existing existing, std::string shown)
    : target_(std::move(target)), existing_(existing), shown_(std::move(shown)) {
  const platform::PathKind standing = platform::PathKindAt(target_);
  if (standing == platform::PathKind::Other)
    throw platform::Exception(shown_ + ": not a regular file");
  if (existing_ == Existing::Refuse && standing != platform::PathKind::Missing)
    throw platform::Exception(shown_ + " already exists");
  for (int counter = 0; counter < MaxTemporaryNames; ++counter) {
    std::string name = target_ + TemporarySuffix + std::to_string(counter);
    FileHandle file;
    switch (platform::CreateExclusive(name, file)) {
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

OutputFile::~OutputFile() {
  if (!stream_) return;
  stream_.reset();
  platform::DeleteFile(temporary_);
}

void OutputFile::Writing(const std::function<void(platform::TStream&)>& write) {
  try {
    write(*stream_);
  } catch (const platform::EWriteError& error) {
    // The file that failed is the temporary one, whose name means nothing to
    // the user: the target stands for it.
    const std::optional<platform::Failure>& failure = platform::LastWriteFailure();
    throw NamedFailure(shown_, failure ? WithReason(error.Message(), *failure) : error.Message());
  }
}

void OutputFile::Commit() {
  stream_.reset();
  const bool placed = platform::RenameFile(temporary_, target_, existing_ == Existing::Replace);
  if (placed) {
    temporary_.clear();
    return;
  }
  const platform::Failure failure = platform::LastFailure();
  platform::DeleteFile(temporary_);
  temporary_.clear();
  if (existing_ == Existing::Refuse && platform::PathKindAt(target_) != platform::PathKind::Missing)
    throw platform::Exception(shown_ + " already exists");
  throw ExplainedFailure(WithReason(platform::EFCreateError(shown_).Message(), failure));
}

void WriteWholeFile(const std::string& path, std::span<const std::uint8_t> bytes) {
  OutputFile out(path);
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
    throw NamedFailure(path, Explained(error.Message()));
  } catch (const std::bad_alloc&) {
    throw NamedFailure(path, OutOfMemory);
  }
}

std::string Explained(const std::string& message) {
  // A failed write is reported as "Stream write error" alone, perhaps
  // wrapped ("Error reading FileSource1.FileData: ..."): the file and the
  // reason follow it.
  if (message.ends_with(platform::EWriteError().Message())) {
    const std::optional<platform::Failure>& failure = platform::LastWriteFailure();
    if (!failure) return message;
    return WithReason(failure->path.empty() ? message : message + ": " + failure->path, *failure);
  }
  // The others end in the path they could not open or create.
  const platform::Failure& failure = platform::LastFailure();
  for (const std::string& base : {platform::EFOpenError("").Message(),
                                  platform::EFCreateError("").Message()}) {
    const std::size_t at = message.rfind(base);
    if (at != std::string::npos && !failure.path.empty() &&
        message.compare(at + base.size(), std::string::npos, failure.path) == 0)
      return WithReason(message, failure);
  }
  return message;
}

}  // namespace formtool
