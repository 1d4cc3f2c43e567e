// Whole files in and out, the same way for every command.
//
// Inputs are read to their end, whatever size they report, so that a pipe
// or a file of the /proc kind is carried whole. Outputs appear whole or not
// at all: they are written under a temporary name beside the target and put
// in place only once complete, so that a failure leaves an existing file as
// it was and no partial file behind. Standard output, a device and a pipe,
// which no rename can stand in for, are written as they are.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "platform/os/file_stream.h"
#include "platform/os/os.h"
#include "platform/runtime/exception.h"
#include "platform/runtime/stream.h"

namespace formtool {

// A failure whose message is complete: it names its file and gives the
// system's reason where there is one, and is shown as it is.
class ExplainedFailure : public platform::Exception {
 public:
  using Exception::Exception;
};

// An output that is refused because something stands at its name:
// "<shown> already exists".
class AlreadyExists : public platform::Exception {
 public:
  explicit AlreadyExists(const std::string& shown) : Exception(shown + " already exists") {}
};

// The message of `error` followed by the system's cause that it carries: a
// message that names the file ("Cannot open file PATH") by why, ": REASON";
// one that does not ("Stream write error") by the file and why,
// ": PATH: REASON".
std::string Explained(const platform::Exception& error);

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

// An output's directory, opened once: every name the output makes, renames
// and removes in it is reached through this handle (os.h), so that the
// directory swapped for a link or another one meanwhile changes nothing.
class OutputDirectory {
 public:
  // Opens `path`, links on the way followed; raises `failure` followed by
  // the system's reason when it cannot.
  OutputDirectory(const std::string& path, const std::string& failure);
  // Takes over an open directory.
  explicit OutputDirectory(platform::DirectoryHandle handle) : handle_(handle) {}
  ~OutputDirectory() { platform::CloseDirectory(handle_); }
  OutputDirectory(const OutputDirectory&) = delete;
  OutputDirectory& operator=(const OutputDirectory&) = delete;

  platform::DirectoryHandle Handle() const { return handle_; }

 private:
  platform::DirectoryHandle handle_;
};

// The directory that holds `path` and the name of `path` in it ("." for a
// bare name); the name is empty for a path that ends in a separator.
struct PlaceOfPath {
  std::string directory;
  std::string name;
};
PlaceOfPath PlaceOf(const std::string& path);

// The name that stands for standard output where an output file is named.
constexpr const char* StandardOutputName = "-";

// Whether an output may go to standard output when that is a terminal: the
// commands that write files write bytes that are no text, which would only
// garble the screen and could drive it, so that they refuse unless their
// --force asks for it, as compressors do.
enum class ToTerminal { Refuse, Allow };

class OutputFile {
 public:
  // What may stand at the name: a file to replace, nothing (or the command
  // fails), or nothing since the directory is the run's own, made by it: the
  // placed file then goes at an interruption, as the directory does, until
  // Keep().
  enum class Existing { Replace, Refuse, NewDirectory };

  // The output file a user named on the command line. "-" is standard
  // output, and so is a path that leads to the file standard output is open
  // on (/dev/stdout); both are written to standard output as it is. A
  // character device or a pipe, or a link to one, is written in place. Any
  // other output is written to a new file made exclusively beside it, which
  // Commit() renames over what stands there: a file, or a link (replaced
  // itself, never followed). Raises "<path>: not a regular file" when a
  // directory or anything else stands there, which a rename would do away
  // with, "Cannot create file <path>: <reason>" when no new file can be
  // made, and with Refuse "standard output is a terminal: ..." when the
  // output is standard output and that is a terminal.
  OutputFile(const std::string& path, ToTerminal terminal);

  // The output file `name` in `directory`, which others may write to: it is
  // always made anew beside the name and renamed there, never written in
  // place. Raises as above, and with Refuse AlreadyExists when anything
  // stands there. `shown` is the target as messages print it.
  OutputFile(platform::DirectoryHandle directory, std::string name, Existing existing,
             std::string shown);

  // Removes the new file unless Commit() put it in place.
  ~OutputFile();
  OutputFile(const OutputFile&) = delete;
  OutputFile& operator=(const OutputFile&) = delete;

  // Runs `write` on the output, naming the target in front of the message of
  // a write error and the reason after it ("<shown>: Stream write error: No
  // space left on device").
  void Writing(const std::function<void(platform::TStream&)>& write);

  // Closes the new file and renames it to the target: over what stands
  // there with Replace, keeping the permissions of a file replaced, only onto
  // a free name with Refuse (a link is never followed either way). Raises on
  // failure, the target being left as it was. An output written in place is
  // only closed.
  void Commit();

  // Removes again the file that Commit() put in place, if it did.
  void DeletePlaced();

  // Keeps the file that Commit() put in place at an interruption from now
  // on (NewDirectory): the run it belongs to has succeeded.
  void Keep();

  // Whether the output is standard output.
  bool IsStandardOutput() const { return toStandardOutput_; }
  // Whether it is written in place (standard output, a device, a pipe):
  // its writer cannot go back to what it wrote.
  bool InPlace() const { return stream_ != nullptr && temporary_.empty(); }

 private:
  void CreateNew();
  void OpenStandardOutput(ToTerminal terminal);
  void OpenStream();

  std::unique_ptr<OutputDirectory> ownDirectory_;  // for a path the user named
  platform::DirectoryHandle directory_;
  std::string name_;
  Existing existing_;
  std::string shown_;
  std::string temporary_;  // empty once renamed, and for an output in place
  bool toStandardOutput_ = false;
  bool placed_ = false;
  std::unique_ptr<platform::TStream> stream_;
};

// Writes `bytes` to `path` through an OutputFile that replaces what stands
// there: the file appears whole or not at all (a stream excepted).
void WriteWholeFile(const std::string& path, std::span<const std::uint8_t> bytes,
                    ToTerminal terminal);

// Runs `read`, which reads the file `path`, naming the file in front of the
// message of any failure but an open error (whose message names it already),
// Explained, and "<path>: out of memory" when memory runs out.
void Reading(const std::string& path, const std::function<void()>& read);

}  // namespace formtool
