#include "filesrc/file_source.h"

#include <cstdint>
#include <limits>
#include <optional>
#include <utility>

#include "compressstream/compress_stream.h"
#include "platform/os/file_stream.h"
#include "platform/os/names.h"
#include "platform/os/os.h"
#include "platform/runtime/exception.h"

namespace filesrc {

namespace {

using compressstream::TCompressStream;
using platform::TFileStream;

constexpr const char* TempFileStem = "~fs";

bool EndsExtensionSearch(char c) { return c == '\\' || c == ':' || c == platform::PathDelim; }

// "\" and ":" end the search as in Windows paths, and so does the system's
// own directory separator.
std::string ExtractFileExt(const std::string& path) {
  std::size_t dot = std::string::npos;
  for (std::size_t i = 0; i < path.size(); ++i) {
    if (platform::IsLeadByte936(static_cast<std::uint8_t>(path[i]))) {
      ++i;  // the trail byte may be 0x5C, which is no backslash here
      continue;
    }
    if (path[i] == '.')
      dot = i;
    else if (EndsExtensionSearch(path[i]))
      dot = std::string::npos;
  }
  return dot == std::string::npos ? std::string() : path.substr(dot);
}

std::string CannotStore(const std::string& name, const std::string& path, const char* why) {
  return name + " cannot store file: " + path + " (" + why + ")";
}

}  // namespace

TFileSource::TFileSource(platform::TComponent* owner) : TComponent(owner) {}

TFileSource::~TFileSource() { ReleaseFile(); }

const platform::TClass& TFileSource::StaticClass() {
  using namespace platform;
  static const TClass cls(
      "TFileSource", &TComponent::StaticClass(),
      {BooleanProperty<TFileSource>("Compress", &TFileSource::Compress, &TFileSource::SetCompress),
       StringProperty<TFileSource>("DisplayLabel", &TFileSource::DisplayLabel,
                                   &TFileSource::SetDisplayLabel),
       StringProperty<TFileSource>("Extension", &TFileSource::Extension,
                                   &TFileSource::SetExtension),
       // With Store the contents travel instead, and the path means nothing
       // to whoever reads the description.
       StringProperty<TFileSource>("FileName", &TFileSource::FileName, &TFileSource::SetFileName)
           .StoredIf<TFileSource>([](const TFileSource& source) { return !source.Store(); }),
       BooleanProperty<TFileSource>("Store", &TFileSource::Store, &TFileSource::SetStore)},
      ComponentFactory<TFileSource>());
  return cls;
}

void TFileSource::SetCompress(bool value) {
  compress_ = value;
  if (value) store_ = true;
}

std::string TFileSource::FileName() const {
  return platform::FileExists(filePath_) ? filePath_ : std::string();
}

void TFileSource::SetFileName(std::string path) {
  ReleaseFile();
  filePath_ = std::move(path);
  isTemporary_ = false;
  extension_ = ExtractFileExt(filePath_);
}

void TFileSource::DeclareProperties(platform::TFiler& filer) {
  TComponent::DeclareProperties(filer);
  filer.DefineBinaryProperty(
      "FileData", [this](platform::TStream& stream) { ReadFileData(stream); },
      [this](platform::TStream& stream) { WriteFileData(stream); }, store_);
}

void TFileSource::ReadFileData(platform::TStream& stream) {
  ReleaseFile();
  filePath_.clear();
  isTemporary_ = false;
  const TempFile file = CreateTempFile(&file_);
  filePath_ = file.path;
  isTemporary_ = file.created;
  if (!file.created) throw platform::EFOpenError(filePath_, platform::FailureOf(filePath_));

  // Written through the handle it was created with, and later read back
  // through it: in a temporary directory that others may write to, the name
  // may meanwhile stand for another file, but the handle cannot.
  TFileStream out(file_, filePath_);
  if (compress_) {
    TCompressStream().Unpack(stream, out);
    return;
  }
  const auto length = static_cast<std::int32_t>(platform::read_le32(stream));
  if (length < 0) throw platform::Exception("Invalid file length");
  out.CopyFrom(stream, length);
}

void TFileSource::WriteFileData(platform::TStream& stream) {
  if (!platform::FileExists(filePath_))
    throw platform::Exception(CannotStore(Name(), filePath_, "file is missing"));
  // What a file reports as its size is not always what it holds: a pipe
  // reports none and a file of the /proc kind 0. Only the bytes read up to
  // the end give a length that the payload can carry truthfully.
  std::optional<platform::ByteBuffer> contents;
  {
    TFileStream in(filePath_, TFileStream::Mode::OpenRead);
    contents = platform::ReadToEnd(in, std::numeric_limits<std::int32_t>::max());
  }
  if (!contents) throw platform::Exception(CannotStore(Name(), filePath_, "file is too large"));
  const auto size = static_cast<std::int32_t>(contents->size());
  if (compress_) {
    platform::TMemoryStream source(std::move(*contents));
    TCompressStream(packThreads_).Pack(source, stream, size);
    return;
  }
  platform::write_le32(stream, static_cast<std::uint32_t>(size));
  stream.WriteBuffer(contents->data(), contents->size());
}

void StartUp() { platform::RegisterClass(TFileSource::StaticClass()); }

std::string TFileSource::MakeTempFile() { return CreateTempFile(nullptr).path; }

TFileSource::TempFile TFileSource::CreateTempFile(platform::FileHandle* file) {
  const int seconds = platform::LocalSeconds();
  const std::optional<std::string> directory = platform::GetTempPath();
  if (!directory) throw platform::Exception("Temporary directory not found");
  std::string where = *directory;
  if (!where.empty() && where.back() == platform::PathDelim) where.pop_back();
  const std::string stem = TempFileStem + std::to_string(seconds);

  for (unsigned long long counter = 0;; ++counter) {
    // Extension comes from the description: whatever it holds, the name
    // must stay one entry of the temporary directory.
    const std::string name = stem + std::to_string(counter) + extension_;
    platform::RequireEntryName(name, where);
    std::string path = where + platform::PathDelim + name;
    if (platform::FileExists(path)) continue;
    switch (file != nullptr ? platform::CreateNewFile(path, *file)
                            : platform::CreateNewFile(path)) {
      case platform::CreateResult::Created: return {std::move(path), true};
      case platform::CreateResult::NameTaken: continue;
      case platform::CreateResult::Failed: return {std::move(path), false};
    }
  }
}

void TFileSource::ReleaseFile() {
  // Closed first: on Windows closing is what deletes it, and no deletion by
  // name succeeds while it is open.
  platform::CloseFile(std::exchange(file_, platform::FileHandle{}));
  if (isTemporary_) platform::DeleteFile(filePath_);
}

}  // namespace filesrc
