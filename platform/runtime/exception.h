// The exception classes of the run time, with the messages users see.
//
// A failure is raised as an exception that carries a message text; the text
// is what the top-level handler shows. Derived classes exist so that callers
// and tests can tell the kinds apart: the installer's own code catches none
// of them by kind (its handlers take any exception and show its message),
// while formtool tells the file streams' failures apart to add the file and
// the system's reason.
#pragma once

#include <exception>
#include <string>

namespace platform {

// The general exception class. A failure without a class of its own is
// raised as this class itself ("Wrong file type", "Corrupt compressed
// block", a file source's file that cannot be stored, a malformed
// executable); the codec's ELzrw1KHCompressor derives from it.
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

// A read-exact that found fewer bytes than asked: a stream's, or the form
// reader's in a description that ends too early.
class EReadError : public EStreamError {
 public:
  EReadError() : EStreamError("Stream read error") {}
};

// A write-all that could not write every byte.
class EWriteError : public EStreamError {
 public:
  EWriteError() : EStreamError("Stream write error") {}
};

// A file that could not be opened: a file stream's, or the temporary file a
// file source could not create for the data it reads (named by the path it
// tried).
class EFOpenError : public EStreamError {
 public:
  explicit EFOpenError(const std::string& path) : EStreamError("Cannot open file " + path) {}
};

// A file that could not be created: a file stream's, or a file source's
// temporary file whose extension would lead out of the temporary directory.
class EFCreateError : public EStreamError {
 public:
  explicit EFCreateError(const std::string& path) : EStreamError("Cannot create file " + path) {}
};

}  // namespace platform
