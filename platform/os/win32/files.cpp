// Win32 file services, the directory queries and the clock.
#include "platform/os/win32/windows_api.h"

#include <algorithm>
#include <cstdio>
#include <map>
#include <optional>
#include <vector>

#include "platform/os/os.h"
#include "platform/os/win32/interruption.h"
#include "platform/os/win32/paths.h"
#include "platform/os/win32/system_error.h"

namespace platform {
namespace {

// Loads of libraries by name (the input-method manager's, the theme's, the
// shell's) must never find a DLL planted beside the installer or in the
// current directory, which for an installer is often the download folder.
// SetDefaultDllDirectories is missing on Windows before 8 without its update,
// so it is looked up; where it is missing, SetDllDirectoryA("") at least
// takes the current directory out of the search.
void RestrictDllSearchPath() {
  using SetDefaultDllDirectoriesProc = BOOL(WINAPI*)(DWORD);
  const HMODULE kernel32 = ::GetModuleHandleA("kernel32.dll");
  const auto setDefaultDllDirectories = reinterpret_cast<SetDefaultDllDirectoriesProc>(
      reinterpret_cast<void*>(::GetProcAddress(kernel32, "SetDefaultDllDirectories")));
  if (setDefaultDllDirectories != nullptr && setDefaultDllDirectories(LOAD_LIBRARY_SEARCH_SYSTEM32))
    return;
  ::SetDllDirectoryA("");
}

// Runs before every other static initialiser of the program (priority 101 is
// the first one open to programs). It lives here because every program of
// this system links the file services, so this object file is always taken
// from the library.
struct DllSearchPathRestriction {
  DllSearchPathRestriction() { RestrictDllSearchPath(); }
};
__attribute__((init_priority(101))) const DllSearchPathRestriction dllSearchPathRestriction;

// A directory query may be told the path has grown between asking for the
// size and asking for the path; it is asked again, but not for ever.
constexpr int MaxQueryAttempts = 4;

// Runs a query of the GetTempPathW kind, query(buffer, capacity): 0 on
// failure, the size needed (terminating zero included) when the buffer is
// too small, else the length written.
template <typename Query>
std::optional<std::wstring> QueryPath(Query query) {
  DWORD capacity = query(nullptr, 0);
  std::wstring buffer;
  for (int attempt = 0; attempt < MaxQueryAttempts && capacity != 0; ++attempt) {
    buffer.resize(capacity);
    const DWORD length = query(buffer.data(), capacity);
    if (length == 0) return std::nullopt;
    if (length < capacity) {
      buffer.resize(length);
      return buffer;
    }
    capacity = length;
  }
  return std::nullopt;
}

HANDLE Native(FileHandle file) { return reinterpret_cast<HANDLE>(file.value); }

// The path each open file was opened by, for the report of a failed write.
std::map<std::intptr_t, std::string>& OpenPaths() {
  static std::map<std::intptr_t, std::string> paths;
  return paths;
}

// Neither another open nor this one shares the file.
constexpr DWORD NoSharing = 0;

// The temporary files that CreateNewFile keeps open: handle and path.
std::map<std::intptr_t, std::string>& HeldTemporaryFiles() {
  static std::map<std::intptr_t, std::string> paths;
  return paths;
}

bool HeldOpen(const std::string& path) {
  return std::any_of(HeldTemporaryFiles().begin(), HeldTemporaryFiles().end(),
                     [&](const auto& held) { return held.second == path; });
}

// What an open beside such a file must share: its handle writes, and it is
// deleted when closed.
constexpr DWORD HeldSharing = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;

constexpr DWORD CopyBufferSize = 64 * 1024;

// ReadFile and WriteFile take 32-bit counts.
constexpr std::size_t MaxTransfer = 0x40000000;

// Fresh names (a new copy beside its target, the private directory) are
// tried this many times; each attempt draws a new one, so only someone
// taking names on purpose makes them all fail.
constexpr int FreshNameAttempts = 16;

// A name no other run is likely to draw: the process, the clock and the
// attempt, in hexadecimal.
std::string FreshName(const char* stem, int attempt) {
  LARGE_INTEGER counter;
  ::QueryPerformanceCounter(&counter);
  char name[64];
  std::snprintf(name, sizeof name, "%s%lx%llx%x", stem, ::GetCurrentProcessId(),
                static_cast<unsigned long long>(counter.QuadPart) & 0xFFFFFF, attempt);
  return name;
}

// A directory as the system names it, in the program's code page. A name
// that code page cannot spell (a user name in another script, under a code
// page 936 program) is given by its short form, which is ASCII, where the
// volume keeps short names.
std::optional<std::string> DirectoryText(const std::optional<std::wstring>& directory) {
  if (!directory) return std::nullopt;
  if (std::optional<std::string> text = win32::TextFromWide(directory->data(), directory->size()))
    return text;
  const std::optional<std::wstring> shortName = QueryPath([&](wchar_t* buffer, DWORD capacity) {
    return ::GetShortPathNameW(directory->c_str(), buffer, capacity);
  });
  if (shortName)
    if (std::optional<std::string> text = win32::TextFromWide(shortName->data(), shortName->size()))
      return text;
  ::SetLastError(ERROR_NO_UNICODE_TRANSLATION);
  return std::nullopt;
}

bool NameTaken(DWORD error) { return error == ERROR_FILE_EXISTS || error == ERROR_ALREADY_EXISTS; }

// Why MoveFileExW could not replace what stands at `path` now, or nothing:
// a directory, a read-only file, or a file that a program holds open
// without sharing its deletion (a loaded input method's table, say), which
// an open for deletion finds out without touching it.
std::optional<DWORD> Irreplaceable(const std::string& path) {
  const DWORD attributes = win32::AttributesAt(path);
  if (attributes == INVALID_FILE_ATTRIBUTES) return std::nullopt;
  if (attributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_READONLY)) return ERROR_ACCESS_DENIED;
  const HANDLE probe =
      win32::CreateFileAt(path, DELETE, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                          OPEN_EXISTING, FILE_FLAG_OPEN_REPARSE_POINT);
  if (probe == INVALID_HANDLE_VALUE) {
    const DWORD error = ::GetLastError();
    // Gone meanwhile: nothing stands in the way.
    if (error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND) return std::nullopt;
    return error;
  }
  ::CloseHandle(probe);
  return std::nullopt;
}

}  // namespace

const char PathDelim = '\\';

// Paths here already use the backslash, and a trail byte of a double-byte
// character may equal '/' or '\\': nothing is rewritten.
std::string NativePath(std::string text) { return text; }

FileHandle OpenFile(const std::string& path, FileAccess access) {
  DWORD desiredAccess = GENERIC_READ;
  DWORD disposition = OPEN_EXISTING;
  switch (access) {
    case FileAccess::Read: break;
    case FileAccess::Write: desiredAccess = GENERIC_WRITE; break;
    case FileAccess::CreateOrTruncate:
      desiredAccess = GENERIC_WRITE;
      disposition = CREATE_ALWAYS;
      break;
  }
  HANDLE handle =
      win32::CreateFileAt(path, desiredAccess, NoSharing, disposition, FILE_ATTRIBUTE_NORMAL);
  // A temporary file that this process holds open itself (CreateNewFile with
  // a handle) can only be opened beside that handle, sharing what it does;
  // since it lets others only read, reading it shares nothing with anyone
  // else. (A tool reads back what a file source wrote, by its name.)
  if (handle == INVALID_HANDLE_VALUE && access == FileAccess::Read &&
      ::GetLastError() == ERROR_SHARING_VIOLATION && HeldOpen(path))
    handle =
        win32::CreateFileAt(path, GENERIC_READ, HeldSharing, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL);
  if (handle == INVALID_HANDLE_VALUE) {
    // A file that a failed creation should have made is missing because of
    // that failure, whose reason says more than "file not found".
    const DWORD error = ::GetLastError();
    if (error != ERROR_FILE_NOT_FOUND || LastFailure().path != path) win32::Failed(path, error);
    return {};
  }
  const FileHandle file{reinterpret_cast<std::intptr_t>(handle)};
  OpenPaths()[file.value] = path;
  return file;
}

std::int64_t ReadFile(FileHandle file, void* buffer, std::size_t count) {
  auto* bytes = static_cast<char*>(buffer);
  std::size_t done = 0;
  while (done < count) {
    DWORD read = 0;
    const DWORD ask = static_cast<DWORD>(std::min(count - done, MaxTransfer));
    if (!::ReadFile(Native(file), bytes + done, ask, &read, nullptr))
      return done == 0 ? -1 : static_cast<std::int64_t>(done);
    if (read == 0) break;
    done += read;
  }
  return static_cast<std::int64_t>(done);
}

std::int64_t WriteFile(FileHandle file, const void* buffer, std::size_t count) {
  const auto* bytes = static_cast<const char*>(buffer);
  std::size_t done = 0;
  while (done < count) {
    DWORD written = 0;
    const DWORD ask = static_cast<DWORD>(std::min(count - done, MaxTransfer));
    const BOOL wrote = ::WriteFile(Native(file), bytes + done, ask, &written, nullptr);
    if (!wrote || written == 0) {
      // Nothing written without an error: no room left.
      const DWORD error = wrote ? ERROR_DISK_FULL : ::GetLastError();
      const auto opened = OpenPaths().find(file.value);
      const std::string path = opened != OpenPaths().end() ? opened->second : std::string();
      win32::Failed(path, error);
      return done == 0 ? -1 : static_cast<std::int64_t>(done);
    }
    done += written;
  }
  return static_cast<std::int64_t>(done);
}

std::int64_t SeekFile(FileHandle file, std::int64_t offset, int whence) {
  static constexpr DWORD MoveMethod[] = {FILE_BEGIN, FILE_CURRENT, FILE_END};
  LARGE_INTEGER distance;
  distance.QuadPart = offset;
  LARGE_INTEGER position;
  if (!::SetFilePointerEx(Native(file), distance, &position, MoveMethod[whence])) return -1;
  return position.QuadPart;
}

void CloseFile(FileHandle file) {
  if (!file.Valid()) return;
  HeldTemporaryFiles().erase(file.value);
  OpenPaths().erase(file.value);
  ::CloseHandle(Native(file));
}

bool FileExists(const std::string& path) {
  if (path.empty()) return false;
  const DWORD attributes = win32::AttributesAt(path);
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) == 0;
}

CreateResult CreateNewFile(const std::string& path) {
  win32::InterruptionsDeferred deferred;
  // FILE_FLAG_OPEN_REPARSE_POINT: a link standing under the name counts as
  // the name taken, even when its target does not exist.
  const HANDLE handle =
      win32::CreateFileAt(path, GENERIC_READ | GENERIC_WRITE, NoSharing, CREATE_NEW,
                          FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT);
  if (handle == INVALID_HANDLE_VALUE) {
    const DWORD error = ::GetLastError();
    win32::Failed(path, error);
    return NameTaken(error) ? CreateResult::NameTaken : CreateResult::Failed;
  }
  ::CloseHandle(handle);
  RemoveOnInterruption(path);
  return CreateResult::Created;
}

CreateResult CreateNewFile(const std::string& path, FileHandle& file) {
  win32::InterruptionsDeferred deferred;
  // Others may read the file but neither write, delete nor rename it while
  // it is held, and it goes with the handle, even when the process is ended
  // without a word: no deletion by name could succeed while it is open, the
  // one at the end of the session included.
  const HANDLE handle = win32::CreateFileAt(
      path, GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ, CREATE_NEW,
      FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT | FILE_FLAG_DELETE_ON_CLOSE);
  if (handle == INVALID_HANDLE_VALUE) {
    const DWORD error = ::GetLastError();
    win32::Failed(path, error);
    return NameTaken(error) ? CreateResult::NameTaken : CreateResult::Failed;
  }
  RemoveOnInterruption(path);
  file = FileHandle{reinterpret_cast<std::intptr_t>(handle)};
  OpenPaths()[file.value] = path;
  HeldTemporaryFiles()[file.value] = path;
  return CreateResult::Created;
}

bool DeleteFile(const std::string& path) {
  win32::InterruptionsDeferred deferred;
  const bool deleted = win32::DeleteFileAt(path) != 0 || win32::Failed(path);
  KeepOnInterruption(path);
  return deleted;
}

namespace {

// A directory held open. Without sharing its deletion nobody can rename or
// remove it while it is held, so its path keeps naming it: the names inside
// it that the wide API takes are the directory's own. `keepName` is for a
// directory of the run's own; the system directory is held sharing
// everything, as others may hold it in any way.
std::intptr_t HoldDirectory(const std::string& path, bool keepName) {
  const DWORD sharing = FILE_SHARE_READ | FILE_SHARE_WRITE | (keepName ? 0 : FILE_SHARE_DELETE);
  const HANDLE handle =
      win32::CreateFileAt(path, FILE_LIST_DIRECTORY, sharing, OPEN_EXISTING,
                          FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT);
  if (handle == INVALID_HANDLE_VALUE) {
    win32::Failed(path);
    return -1;
  }
  return reinterpret_cast<std::intptr_t>(handle);
}

std::string PathIn(const Directory& directory, const std::string& name) {
  return directory.path + PathDelim + name;
}

}  // namespace

void CloseDirectory(Directory& directory) {
  if (directory.handle != -1) ::CloseHandle(reinterpret_cast<HANDLE>(directory.handle));
  directory.handle = -1;
}

std::optional<StagedFile> StageCopy(FileHandle from, const std::string& fromName,
                                    const Directory& directory, const std::string& name) {
  StagedFile file{name, PathIn(directory, name), {}, {}, false};
  if (!from.Valid()) {
    win32::Failed(fromName, ERROR_INVALID_HANDLE);
    return std::nullopt;
  }
  // What MoveFileExW would refuse to replace is refused now, so that nothing
  // is written in vain and a caller that installs something else between
  // the two steps finds out before it does.
  if (const std::optional<DWORD> error = Irreplaceable(file.target)) {
    win32::Failed(file.target, *error);
    return std::nullopt;
  }
  for (int attempt = 0; attempt < FreshNameAttempts; ++attempt) {
    file.staged = FreshName("~qv", attempt) + ".tmp";
    const std::string staged = PathIn(directory, file.staged);
    HANDLE handle;
    {
      win32::InterruptionsDeferred deferred;
      handle = win32::CreateFileAt(staged, GENERIC_WRITE, NoSharing, CREATE_NEW,
                                   FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT);
      if (handle != INVALID_HANDLE_VALUE) RemoveOnInterruption(staged);
    }
    if (handle == INVALID_HANDLE_VALUE) {
      const DWORD error = ::GetLastError();
      if (NameTaken(error)) continue;
      win32::Failed(file.target, error);
      return std::nullopt;
    }
    bool written = SeekFile(from, 0, 0) == 0 || win32::Failed(fromName);
    std::vector<char> buffer(CopyBufferSize);
    while (written) {
      DWORD read = 0;
      if (!::ReadFile(Native(from), buffer.data(), CopyBufferSize, &read, nullptr)) {
        written = win32::Failed(fromName);
        break;
      }
      if (read == 0) break;
      DWORD wrote = 0;
      const BOOL ok = ::WriteFile(handle, buffer.data(), read, &wrote, nullptr);
      // Fewer bytes written without an error: no room left.
      if (!ok || wrote != read)
        written = win32::Failed(file.target, ok ? ERROR_DISK_FULL : ::GetLastError());
    }
    if (!::CloseHandle(handle) && written) written = win32::Failed(file.target);
    if (written) return file;
    DiscardFile(directory, file);
    return std::nullopt;
  }
  win32::Failed(directory.path, ERROR_FILE_EXISTS);
  return std::nullopt;
}

bool PlaceFile(const Directory& directory, StagedFile& file) {
  const std::string staged = PathIn(directory, file.staged);
  win32::InterruptionsDeferred deferred;
  if (!win32::MoveFileAt(staged, file.target, MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH))
    return win32::Failed(file.target);
  file.placed = true;
  KeepOnInterruption(staged);
  RemoveOnInterruption(file.target);
  // Held sharing only reading: nobody can change, rename or delete it while
  // it is handed on by name (to the Input Method Manager).
  const HANDLE handle = win32::CreateFileAt(file.target, GENERIC_READ, FILE_SHARE_READ,
                                            OPEN_EXISTING, FILE_FLAG_OPEN_REPARSE_POINT);
  if (handle != INVALID_HANDLE_VALUE)
    file.file = FileHandle{reinterpret_cast<std::intptr_t>(handle)};
  return true;
}

void DiscardFile(const Directory& directory, StagedFile& file) {
  // Closed first: no deletion by name succeeds while it is held.
  const bool placed = file.placed;
  KeepFile(file);
  const std::string path = placed ? file.target : PathIn(directory, file.staged);
  win32::InterruptionsDeferred deferred;
  win32::DeleteFileAt(path);
  KeepOnInterruption(path);
}

void KeepFile(StagedFile& file) {
  if (file.file.Valid()) ::CloseHandle(Native(file.file));
  file.file = {};
  if (file.placed) KeepOnInterruption(file.target);
}

std::optional<Directory> CreatePrivateDirectory(const std::string& parent) {
  win32::InterruptionsDeferred deferred;
  for (int attempt = 0; attempt < FreshNameAttempts; ++attempt) {
    Directory made{-1, -1, FreshName("quorvex-", attempt), {}};
    made.path = parent + made.name;
    // CreateDirectoryW fails where anything stands under the name already.
    if (win32::CreateDirectoryAt(made.path)) {
      RemoveOnInterruption(made.path, true);
      made.handle = HoldDirectory(made.path, true);
      if (made.handle != -1) return made;
      win32::RemoveDirectoryAt(made.path);
      KeepOnInterruption(made.path);
      return std::nullopt;
    }
    const DWORD error = ::GetLastError();
    if (!NameTaken(error)) {
      win32::Failed(parent, error);
      return std::nullopt;
    }
  }
  win32::Failed(parent, ERROR_ALREADY_EXISTS);
  return std::nullopt;
}

bool RemovePrivateDirectory(Directory& directory) {
  // Let go first: held without sharing its deletion, it cannot be removed.
  CloseDirectory(directory);
  return RemoveDirectory(directory.path);
}

bool RemoveDirectory(const std::string& path) {
  win32::InterruptionsDeferred deferred;
  const bool removed = win32::RemoveDirectoryAt(path) != 0 || win32::Failed(path);
  KeepOnInterruption(path);
  return removed;
}

std::optional<Directory> OpenSystemDirectory() {
  std::optional<std::string> path = GetSystemDirectory();
  if (!path) return std::nullopt;
  const std::intptr_t handle = HoldDirectory(*path, false);
  if (handle == -1) return std::nullopt;
  return Directory{handle, -1, {}, std::move(*path)};
}

std::optional<std::string> GetTempPath() {
  return DirectoryText(
      QueryPath([](wchar_t* buffer, DWORD capacity) { return ::GetTempPathW(capacity, buffer); }));
}

std::optional<std::string> GetSystemDirectory() {
  return DirectoryText(QueryPath(
      [](wchar_t* buffer, DWORD capacity) { return ::GetSystemDirectoryW(buffer, capacity); }));
}

int LocalSeconds() {
  SYSTEMTIME now;
  ::GetLocalTime(&now);
  return now.wSecond;
}

}  // namespace platform
