// The exception classes of the run time, with the messages users see.
//
// Every failure in this system is raised as an exception that carries a
// message text; the text is what the top-level handler shows. Derived classes
// exist so that callers and tests can tell the kinds apart, but nothing in the
// program's own code catches them.
#pragma once

#include <exception>
#include <string>

namespace platform {

// The general exception class; "Wrong file type" and the file source's
// missing-file message are raised as this class itself.
class Exception : public std::exception {
 public:
  explicit Exception(std::string message) : message_(std::move(message)) {}
  const std::string& Message() const noexcept { return message_; }
  const char* what() const noexcept override { return message_.c_str(); }

 private:
  std::string message_;
};

class EStreamError : public Exception {
 public:
  using Exception::Exception;
};

// A read-exact that found fewer bytes than asked.
class EReadError : public EStreamError {
 public:
  EReadError() : EStreamError("Stream read error") {}
};

// A write-all that could not write every byte.
class EWriteError : public EStreamError {
 public:
  EWriteError() : EStreamError("Stream write error") {}
};

// A file stream whose file could not be opened.
class EFOpenError : public EStreamError {
 public:
  explicit EFOpenError(const std::string& path) : EStreamError("Cannot open file " + path) {}
};

// A file stream whose file could not be created.
class EFCreateError : public EStreamError {
 public:
  explicit EFCreateError(const std::string& path) : EStreamError("Cannot create file " + path) {}
};

}  // namespace platform
