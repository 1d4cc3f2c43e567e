#include "tools/formtool/files.h"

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

// A failure whose message names its file already.
class NamedFailure : public platform::Exception {
 public:
  NamedFailure(const std::string& path, const std::string& message)
      : Exception(path + ": " + message) {}
};

// The temporary file, open for writing from its creation on, so that
// nothing put under its name afterwards is written instead.
class HandleStream : public platform::TStream {
 public:
  explicit HandleStream(FileHandle file) : file_(file) {}
  ~HandleStream() override { platform::CloseFile(file_); }

  std::size_t Read(void*, std::size_t) override { return 0; }
  std::size_t Write(const void* buffer, std::size_t count) override {
    const std::int64_t n = platform::WriteFile(file_, buffer, count);
    return n < 0 ? 0 : static_cast<std::size_t>(n);
  }
  std::int64_t Seek(std::int64_t offset, Origin origin) override {
    return platform::SeekFile(file_, offset, static_cast<int>(origin));
  }

 private:
  FileHandle file_;
};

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
  return ReadWholeFile(file, limit, tooLong);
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
        temporary_ = std::move(name);
        stream_ = std::make_unique<HandleStream>(file);
        return;
      case platform::CreateResult::NameTaken: continue;
      case platform::CreateResult::Failed: break;
    }
    break;
  }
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
    throw NamedFailure(shown_, error.Message());
  }
}

void OutputFile::Commit() {
  stream_.reset();
  const bool placed = platform::RenameFile(temporary_, target_, existing_ == Existing::Replace);
  if (placed) return;
  platform::DeleteFile(temporary_);
  if (existing_ == Existing::Refuse && platform::PathKindAt(target_) != platform::PathKind::Missing)
    throw platform::Exception(shown_ + " already exists");
  throw platform::EFCreateError(shown_);
}

void WriteWholeFile(const std::string& path, std::span<const std::uint8_t> bytes) {
  OutputFile out(path);
  out.Writing([&](platform::TStream& stream) { stream.WriteBuffer(bytes.data(), bytes.size()); });
  out.Commit();
}

void Reading(const std::string& path, const std::function<void()>& read) {
  try {
    read();
  } catch (const NamedFailure&) {
    throw;
  } catch (const platform::EFOpenError&) {
    throw;
  } catch (const platform::EFCreateError&) {
    throw;
  } catch (const platform::Exception& error) {
    throw NamedFailure(path, error.Message());
  }
}

}  // namespace formtool
