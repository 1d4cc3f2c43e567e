// What formtool knows of the installer: the form it is built around, where
// an installer for Windows keeps that form's description, and the files the
// description carries.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "peimage/pe_image.h"
#include "platform/os/os.h"

namespace formtool {

// The name of the RCDATA resource that holds an installer's description
// ("TFORM1"), which the installer's form looks its description up by.
const std::string& DescriptionResource();

// The form description in `file`, the bytes of the file at `path`: the file
// itself, or the RCDATA "TFORM1" of an installer executable. An executable
// without one is refused as no installer of this system, and a file that is
// neither an executable nor starts as a description does as
// ExpectDescription says.
std::vector<std::uint8_t> DescriptionIn(const std::string& path,
                                        std::span<const std::uint8_t> file);

// Raises, for a file that is not an executable and does not start as a form
// description does (an ELF program, a text), the reader's own message with
// what was expected instead: "<path>: Invalid stream format: not an
// installer or a form description".
void ExpectDescription(const std::string& path, std::span<const std::uint8_t> file);

// The same in two steps, for a caller that wants the executable as well:
// `file` (which must outlive the image) read as an executable, then the
// description that it carries. Failures name `path` in front.
peimage::Image ExecutableIn(const std::string& path, std::span<const std::uint8_t> file);
std::vector<std::uint8_t> DescriptionOf(const std::string& path, const peimage::Image& image);

// A file that a description carries: the file source's name, the name it is
// given back under (<component name><Extension>), and the temporary file
// that its file source unpacked it into, open for reading.
struct CarriedFile {
  std::string component;
  std::string name;
  platform::FileHandle file;
  std::string path;  // the temporary file's, for messages
};

class CarryingForm;

// The files that a description of the installer's form carries, read as the
// installer reads them but without installing: only the bytes that FileData
// holds, never a file that a FileName of the description names. Each stays in
// its temporary file, which this owns and deletes when it goes: memory holds
// the description and a chunk, never a carried file whole, however far the
// description's streams expand. Raises on a file source that stores no file
// and on a description that fails to read.
class CarriedFiles {
 public:
  explicit CarriedFiles(std::span<const std::uint8_t> description);
  ~CarriedFiles();
  CarriedFiles(const CarriedFiles&) = delete;
  CarriedFiles& operator=(const CarriedFiles&) = delete;

  const std::vector<CarriedFile>& Files() const { return files_; }

 private:
  std::unique_ptr<CarryingForm> form_;
  std::vector<CarriedFile> files_;
};

// Reads what `file` carries from its start, handing it to `take` a chunk at a
// time (CarriedChunkSize bytes at most). Returns the bytes read.
constexpr std::size_t CarriedChunkSize = 1 << 16;
std::uint64_t ReadCarried(const CarriedFile& file,
                          const std::function<void(std::span<const std::uint8_t>)>& take);

}  // namespace formtool
