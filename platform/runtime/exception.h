// The exception classes of the run time, with the messages users see.
//
// A failure is raised as an exception that carries a message text and, when
// the system refused a call, the cause: which file and the system's reason.
// The message is what the top-level handler shows; the place that shows it
// adds the cause, in its own words, once. Derived classes exist so that
// callers and tests can tell the kinds apart: the installer's own code
// catches none of them by kind (its handlers take any exception and show its
// message), while formtool tells the file streams' failures apart to name
// the file the user gave.
#pragma once

#include <exception>
#include <optional>
#include <string>

namespace platform {

// Why the system refused a call: the file or directory concerned (may be
// empty), the system's error code (errno on POSIX, GetLastError on Windows;
// 0 for a reason of the program's own) and the system's own text for it,
// which never holds the path.
struct Failure {
  std::string path;
  std::string reason;
  int code = 0;
};

// The general exception class. A failure without a class of its own is
// raised as this class itself ("Wrong file type", "Corrupt compressed
// block", a file source's file that cannot be stored, a malformed
// executable); the codec's ELzrw1KHCompressor derives from it.
class Exception : public std::exception {
 public:
  explicit Exception(std::string message) : message_(std::move(message)) {}
  // A failure that reports another in its own words ("Error reading X.Y: "
  // and the other's message) keeps the other's cause.
  Exception(std::string message, const Exception& reported)
      : message_(std::move(message)), cause_(reported.cause_), names_(reported.names_) {}

  const std::string& Message() const noexcept { return message_; }
  const char* what() const noexcept override { return message_.c_str(); }

  // The system's cause, when the system refused a call; nothing otherwise.
  const std::optional<Failure>& Cause() const noexcept { return cause_; }
  // How the message stands to the cause's path: it ends in it ("Cannot open
  // file PATH"), so that the reason follows it directly, or it does not name
  // it ("Stream write error"), so that whoever shows it names the file.
  enum class CausePath { Named, NotNamed };
  CausePath Names() const noexcept { return names_; }

 protected:
  Exception(std::string message, std::optional<Failure> cause, CausePath names)
      : message_(std::move(message)), cause_(std::move(cause)), names_(names) {}

 private:
  std::string message_;
  std::optional<Failure> cause_;
  CausePath names_ = CausePath::NotNamed;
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

// A write-all that could not write every byte; a file's stream gives the
// file and why (a full disk).
class EWriteError : public EStreamError {
 public:
  explicit EWriteError(std::optional<Failure> cause = std::nullopt)
      : EStreamError("Stream write error", std::move(cause), CausePath::NotNamed) {}
};

// A file that could not be opened: a file stream's, or the temporary file a
// file source could not create for the data it reads (named by the path it
// tried).
class EFOpenError : public EStreamError {
 public:
  explicit EFOpenError(const std::string& path, std::optional<Failure> cause = std::nullopt)
      : EStreamError("Cannot open file " + path, std::move(cause), CausePath::Named) {}
};

// A file that could not be created: a file stream's, or a file source's
// temporary file whose extension would lead out of the temporary directory.
class EFCreateError : public EStreamError {
 public:
  explicit EFCreateError(const std::string& path, std::optional<Failure> cause = std::nullopt)
      : EStreamError("Cannot create file " + path, std::move(cause), CausePath::Named) {}
};

}  // namespace platform
