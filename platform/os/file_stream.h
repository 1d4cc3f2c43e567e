// A stream over a file on disk, through the operating system's files.
#pragma once

#include <string>

#include "platform/os/os.h"
#include "platform/runtime/stream.h"

namespace platform {

// A stream over a file on disk, opened without sharing.
class TFileStream : public TStream {
 public:
  enum class Mode {
    OpenRead,   // an existing file, read access
    OpenWrite,  // an existing file, write access, writing from its start
    Create,     // create or truncate, write access (authoring tools)
  };

  // Whether a stream over a file already open closes it when it goes.
  enum class Handle {
    Borrowed,  // the file stays open: its owner closes it
    Owned,     // the stream closes it
  };

  // Raises EFOpenError (or EFCreateError for Mode::Create) with the path and
  // the system's cause.
  TFileStream(const std::string& path, Mode mode);
  // Over a file that is already open, named `path` in messages.
  TFileStream(FileHandle handle, std::string path, Handle ownership = Handle::Borrowed);
  ~TFileStream() override;

  std::size_t Read(void* buffer, std::size_t count) override;
  std::size_t Write(const void* buffer, std::size_t count) override;
  std::int64_t Seek(std::int64_t offset, Origin origin) override;

  const std::string& Path() const { return path_; }

 protected:
  std::optional<Failure> WriteFailure() const override { return writeFailure_; }

 private:
  std::string path_;
  FileHandle handle_;
  bool ownsHandle_ = true;
  std::optional<Failure> writeFailure_;
};

}  // namespace platform
