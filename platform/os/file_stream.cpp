/*
 * Passes a stream's reads, writes and seeks to the os.h calls on one handle, opened here from a
 * path or handed over open. A failed open throws, while a failed transfer only lowers the count
 * returned. An owned handle is closed by the destructor.
 */
#include "platform/os/file_stream.h"

#include <utility>

#include "platform/runtime/exception.h"

namespace platform {

namespace {

FileAccess AccessFor(TFileStream::Mode mode) {
  switch (mode) {
    case TFileStream::Mode::OpenRead: return FileAccess::Read;
    case TFileStream::Mode::OpenWrite: return FileAccess::Write;
    case TFileStream::Mode::Create: break;
  }
  return FileAccess::CreateOrTruncate;
}

}  // namespace

TFileStream::TFileStream(const std::string& path, Mode mode)
    : path_(path), handle_(OpenFile(path, AccessFor(mode))) {
  if (!handle_.Valid()) {
    const std::optional<Failure> cause = FailureOf(path);
    if (mode == Mode::Create) throw EFCreateError(path, cause);
    throw EFOpenError(path, cause);
  }
}

TFileStream::TFileStream(FileHandle handle, std::string path, Handle ownership)
    : path_(std::move(path)), handle_(handle), ownsHandle_(ownership == Handle::Owned) {}

TFileStream::~TFileStream() {
  if (ownsHandle_) CloseFile(handle_);
}

std::size_t TFileStream::Read(void* buffer, std::size_t count) {
  const std::int64_t n = ReadFile(handle_, buffer, count);
  // An error gives 0, just as the end of the file does.
  return n < 0 ? 0 : static_cast<std::size_t>(n);
}

std::size_t TFileStream::Write(const void* buffer, std::size_t count) {
  const std::int64_t n = WriteFile(handle_, buffer, count);
  // Both -1 and a short count, say 3 of 10 bytes, keep the cause now, before another failing call
  // replaces it.
  if (n < static_cast<std::int64_t>(count)) writeFailure_ = LastFailure();
  return n < 0 ? 0 : static_cast<std::size_t>(n);
}

std::int64_t TFileStream::Seek(std::int64_t offset, Origin origin) {
  // Origin's values must match whence: 0 begin, 1 current, 2 end.
  return SeekFile(handle_, offset, static_cast<int>(origin));
}

}  // namespace platform
