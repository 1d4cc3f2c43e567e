// TFileSource: a component that carries one whole file inside the form
// description that holds it, and gives it back as a temporary file.
//
// Reading a description hands the component its "FileData"; it writes the
// bytes into a temporary file of its own, which FileName then names and which
// the component deletes when it is destroyed (or when FileName is assigned).
// Writing a description records the file that FileName names as "FileData",
// stored as it is or packed with TCompressStream. The payload's two forms and
// the temporary file's name are described in doc/file-source.md.
#pragma once

#include <string>

#include "platform/components/component.h"
#include "platform/os/os.h"
#include "platform/runtime/stream.h"

namespace filesrc {

class TFileSource : public platform::TComponent {
 public:
  // Every property empty or false.
  explicit TFileSource(platform::TComponent* owner);
  // Deletes the component's own temporary file, if it has one.
  ~TFileSource() override;

  // Published, in this order: Compress, DisplayLabel, Extension, FileName
  // (recorded only when Store is false), Store; none has a default.
  static const platform::TClass& StaticClass();
  const platform::TClass& ClassType() const override { return StaticClass(); }

  // FileData is packed with TCompressStream. Setting it also sets Store.
  bool Compress() const { return compress_; }
  void SetCompress(bool value);

  // A free label, recorded with the description and used for nothing else.
  const std::string& DisplayLabel() const { return displayLabel_; }
  void SetDisplayLabel(std::string value) { displayLabel_ = std::move(value); }

  // Ends every temporary file name, dot included (".IME").
  const std::string& Extension() const { return extension_; }
  void SetExtension(std::string value) { extension_ = std::move(value); }

  // The file the component refers to, or the empty text when no file (a
  // directory does not count) stands at that path.
  std::string FileName() const;
  // Refers to an outside file from now on: the component's own temporary
  // file is deleted first, and Extension becomes the extension of `path`.
  void SetFileName(std::string path);

  // The description carries the file's contents (FileData) rather than its
  // path (FileName).
  bool Store() const { return store_; }
  void SetStore(bool value) { store_ = value; }

  // The threads that WriteFileData packs on (TCompressStream's Threads), 1
  // until set. No property: the bytes packed are the same for any number,
  // so a description has nothing to record.
  unsigned PackThreads() const { return packThreads_; }
  void SetPackThreads(unsigned value) { packThreads_ = value; }

  // "Left" and "Top" of the base, then the binary "FileData" when Store.
  void DeclareProperties(platform::TFiler& filer) override;

  // FileData's read routine: writes the payload that `stream` holds from its
  // position into a new temporary file, stored or packed as Compress says.
  // The file belongs to the component as soon as it exists, so a failure
  // part-way still leaves it to be deleted; an earlier temporary file of the
  // component is deleted first. The file is written through the handle it
  // was created with, which the component keeps (File()). Raises "Invalid
  // file length" for a negative stored length, the stream's read error for
  // a short payload, "Cannot open file <path>" when the temporary file could
  // not be created, and the compressed stream's errors.
  virtual void ReadFileData(platform::TStream& stream);

  // FileData's write routine: records the file FileName names into `stream`.
  // Raises "<Name> cannot store file: <path> (file is missing)" when there is
  // no such file (nothing is written then), and "... (file is too large)"
  // for a file whose length does not fit FileData's 32-bit length.
  virtual void WriteFileData(platform::TStream& stream);

  // A new, empty temporary file made for this component: the temporary
  // directory, "~fs", the seconds of the local time, the first free counter
  // from 0 and Extension. The file is created exclusively (readable by its
  // owner only on POSIX); a name taken by anyone in between moves the
  // counter on. Raises "Temporary directory not found" when the system names
  // no temporary directory.
  std::string MakeTempFile();

  // Closes and deletes the component's own temporary file, if it has one;
  // FileName's path is left as it is.
  void ReleaseFile();

  // The component's own temporary file, open from its creation until it is
  // deleted: read through it, its contents are the bytes FileData gave,
  // whatever another user has done to the name in a temporary directory
  // open to others. Invalid when the component has no temporary file.
  platform::FileHandle File() const { return file_; }

 private:
  struct TempFile {
    std::string path;
    bool created;  // false: the creation failed, and opening it will too
  };
  // With `file`, the created file stays open in it.
  TempFile CreateTempFile(platform::FileHandle* file);

  bool compress_ = false;
  std::string displayLabel_;
  std::string extension_;
  std::string filePath_;
  bool store_ = false;
  unsigned packThreads_ = 1;
  bool isTemporary_ = false;
  platform::FileHandle file_;
};

// The unit's start-up: registers TFileSource with the component library, so
// that a description may name the class for a component that no field of its
// form declares. Whoever reads descriptions runs it first: the installer
// among its units, formtool before its command. Running it again does no
// harm.
void StartUp();

}  // namespace filesrc
