// The operating-system services that the program calls, behind one interface.
//
// Two backends implement this header, chosen at build time: platform/win32
// (the real Windows API) and platform/posix (a stand-in written for POSIX
// systems). Nothing outside platform/ asks which one it runs on. Texts and
// paths are byte strings in code page 936.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>

namespace platform {

// The separator of directories in a path: '\\' on Windows, '/' on POSIX.
// Fixed texts that begin with a backslash ("\\quorv07.mb") go through
// NativePath() so that they use it.
extern const char PathDelim;
std::string NativePath(std::string text);

// --- Files ---------------------------------------------------------------

// An open file; the backend's own handle in an integer. Invalid() is the
// value of no file.
struct FileHandle {
  std::intptr_t value = -1;
  bool Valid() const { return value != -1; }
};

enum class FileAccess { Read, Write, CreateOrTruncate };

// Opens without sharing. Returns an invalid handle on failure.
FileHandle OpenFile(const std::string& path, FileAccess access);
// Returns the bytes transferred, or -1 on failure.
std::int64_t ReadFile(FileHandle file, void* buffer, std::size_t count);
std::int64_t WriteFile(FileHandle file, const void* buffer, std::size_t count);
// whence: 0 begin, 1 current, 2 end. Returns the new position or -1.
std::int64_t SeekFile(FileHandle file, std::int64_t offset, int whence);
void CloseFile(FileHandle file);

// True when a file, not a directory, of that name is found.
bool FileExists(const std::string& path);

enum class CreateResult { Created, NameTaken, Failed };
// Creates an empty file exclusively: never opens a file that already stands
// under that name (nor follows a link planted there). On POSIX the file is
// readable and writable by its owner only. The file is closed again at once.
CreateResult CreateNewFile(const std::string& path);

// DeleteFileA. Returns false on failure.
bool DeleteFile(const std::string& path);

// CopyFileA. With failIfExists false an existing target is replaced.
bool CopyFile(const std::string& from, const std::string& to, bool failIfExists);

// GetTempPathA: the user's temporary directory with a final separator, or
// nothing when it cannot be determined.
std::optional<std::string> GetTempPath();
// GetSystemDirectoryA: the system directory without a final separator.
std::optional<std::string> GetSystemDirectory();

// The seconds (0 to 59) of the current local time.
int LocalSeconds();

// --- Whole-file outputs (the authoring tools) ----------------------------

// What stands at a path, a link not followed.
enum class PathKind { Missing, File, Link, Other };
PathKind PathKindAt(const std::string& path);

// Creates a new file exclusively, as CreateNewFile does, but with the access
// rights of an ordinary new file, and keeps it open for writing in `file`.
CreateResult CreateExclusive(const std::string& path, FileHandle& file);

// Gives the closed file `from` the name `to` in the same directory. With
// `replaceExisting` a file or a link standing at `to` is replaced (a link
// itself, never the file it leads to); without it the renaming fails when
// anything stands there. Returns false on failure; `from` then still exists.
bool RenameFile(const std::string& from, const std::string& to, bool replaceExisting);

// --- Resources -------------------------------------------------------------

// An RCDATA resource of the running executable, held while it is read:
// FindRcData locates, loads and locks it (FindResourceA, LoadResource,
// LockResource, SizeofResource), and the holder's destruction releases it
// (FreeResource). A holder that found nothing converts to false.
class RcData {
 public:
  RcData() = default;
  RcData(std::span<const std::uint8_t> bytes, void* handle)
      : bytes_(bytes), handle_(handle), found_(true) {}
  ~RcData();
  RcData(const RcData&) = delete;
  RcData& operator=(const RcData&) = delete;

  explicit operator bool() const { return found_; }
  std::span<const std::uint8_t> Bytes() const { return bytes_; }

 private:
  std::span<const std::uint8_t> bytes_;
  void* handle_ = nullptr;  // the backend's resource handle
  bool found_ = false;
};

RcData FindRcData(const std::string& name);

// --- Input Method Manager --------------------------------------------------

// ImmInstallIMEA: installs the input-method module under a display name.
// Returns the keyboard-layout handle, or 0 on failure.
std::uintptr_t ImmInstallIME(const std::string& imeFileName,
                             const std::string& layoutText);

// --- Code page 936 -----------------------------------------------------------

// True for a byte that begins a double-byte character in code page 936.
constexpr bool IsLeadByte936(std::uint8_t byte) {
  return byte >= 0x81 && byte <= 0xFE;
}

}  // namespace platform
