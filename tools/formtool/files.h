// Whole files in and out, the same way for every command.
//
// Inputs are read to their end, whatever size they report, so that a pipe
// or a file of the /proc kind is carried whole. Outputs appear whole or not
// at all: they are written under a temporary name beside the target and put
// in place only once complete, so that a failure leaves an existing file as
// it was and no partial file behind.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "platform/runtime/exception.h"
#include "platform/runtime/stream.h"

namespace formtool {

// A failure whose message is complete: it names its file and gives the
// system's reason where there is one, and is shown as it is.
class ExplainedFailure : public platform::Exception {
 public:
  using Exception::Exception;
};

// `message` followed by the system's reason when it is one of the platform's
// own that the reason belongs to: a message ending in "Stream write error"
// gets the file whose write failed and why (LastWriteFailure), one ending in
// "Cannot open file PATH" or "Cannot create file PATH" why that PATH failed,
// when LastFailure names it.
std::string Explained(const std::string& message);

// The longest file that the tool takes in: the most that the 32-bit signed
// lengths of descriptions and streams can count.
constexpr std::size_t MaxFileSize = 0x7FFFFFFF;

// The whole of the file at `path`, read to its end. Raises `tooLong` when it
// holds more than `limit` bytes, "Cannot open file <path>" when it cannot be
// opened and "<path>: out of memory" when it cannot be held.
platform::ByteBuffer ReadWholeFile(const std::string& path, std::size_t limit,
                                   const std::string& tooLong);
// The same for a file already open, from its position on.
platform::ByteBuffer ReadWholeFile(platform::TStream& file, std::size_t limit,
                                   const std::string& tooLong);
// The same up to MaxFileSize: "<path> is too large" beyond.
platform::ByteBuffer ReadWholeFile(const std::string& path);

class OutputFile {
 public:
  enum class Existing { Replace, Refuse };

  // Creates the temporary file beside `target`, removed at an interruption
  // until it is put in place. Raises "<shown>: not a regular file" when a
  // directory, device or pipe stands at `target` (a rename would do away
  // with it), with Refuse "<shown> already exists" when anything stands
  // there, and "Cannot create file <shown>: <reason>" when no temporary file
  // can be made. `shown` is the target as messages print it.
  OutputFile(std::string target, Existing existing, std::string shown);
  explicit OutputFile(const std::string& target) : OutputFile(target, Existing::Replace, target) {}
  // Removes the temporary file unless Commit() put it in place.
  ~OutputFile();
  OutputFile(const OutputFile&) = delete;
  OutputFile& operator=(const OutputFile&) = delete;

  // Runs `write` on the temporary file, naming the target in front of the
  // message of a write error and the reason after it ("<shown>: Stream
  // write error: No space left on device").
  void Writing(const std::function<void(platform::TStream&)>& write);

  // Closes the temporary file and renames it to the target: over what stands
  // there with Replace, keeping the permissions of a file replaced, only onto
  // a free name with Refuse (a link is never followed either way). Raises on
  // failure, the target being left as it was.
  void Commit();

  const std::string& Target() const { return target_; }

 private:
  std::string target_;
  Existing existing_;
  std::string shown_;
  std::string temporary_;
  std::unique_ptr<platform::TStream> stream_;
};

// Writes `bytes` to `path` through an OutputFile that replaces what stands
// there: the file appears whole or not at all.
void WriteWholeFile(const std::string& path, std::span<const std::uint8_t> bytes);

// Runs `read`, which reads the file `path`, naming the file in front of the
// message of any failure but an open error (whose message names it already),
// Explained, and "<path>: out of memory" when memory runs out.
void Reading(const std::string& path, const std::function<void()>& read);

}  // namespace formtool
