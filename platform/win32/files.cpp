// Win32 file services, the directory queries and the clock.
#include "platform/win32/windows_api.h"

#include <algorithm>

#include "platform/os.h"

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
  if (setDefaultDllDirectories != nullptr &&
      setDefaultDllDirectories(LOAD_LIBRARY_SEARCH_SYSTEM32))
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

// Runs a query of the GetTempPathA kind, query(buffer, capacity): 0 on
// failure, the size needed (terminating zero included) when the buffer is
// too small, else the length written.
template <typename Query>
std::optional<std::string> QueryPath(Query query) {
  DWORD capacity = query(nullptr, 0);
  std::string buffer;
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

// Neither another open nor this one shares the file.
constexpr DWORD NoSharing = 0;

// ReadFile and WriteFile take 32-bit counts.
constexpr std::size_t MaxTransfer = 0x40000000;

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
  const HANDLE handle = ::CreateFileA(path.c_str(), desiredAccess, NoSharing, nullptr,
                                      disposition, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (handle == INVALID_HANDLE_VALUE) return {};
  return FileHandle{reinterpret_cast<std::intptr_t>(handle)};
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
    if (!::WriteFile(Native(file), bytes + done, ask, &written, nullptr) || written == 0)
      return done == 0 ? -1 : static_cast<std::int64_t>(done);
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
  if (file.Valid()) ::CloseHandle(Native(file));
}

bool FileExists(const std::string& path) {
  if (path.empty()) return false;
  const DWORD attributes = ::GetFileAttributesA(path.c_str());
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) == 0;
}

CreateResult CreateNewFile(const std::string& path) {
  // FILE_FLAG_OPEN_REPARSE_POINT: a link standing under the name counts as
  // the name taken, even when its target does not exist.
  const HANDLE handle =
      ::CreateFileA(path.c_str(), GENERIC_READ | GENERIC_WRITE, NoSharing, nullptr, CREATE_NEW,
                    FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
  if (handle == INVALID_HANDLE_VALUE) {
    const DWORD error = ::GetLastError();
    return error == ERROR_FILE_EXISTS || error == ERROR_ALREADY_EXISTS ? CreateResult::NameTaken
                                                                       : CreateResult::Failed;
  }
  ::CloseHandle(handle);
  return CreateResult::Created;
}

bool DeleteFile(const std::string& path) { return ::DeleteFileA(path.c_str()) != 0; }

bool CopyFile(const std::string& from, const std::string& to, bool failIfExists) {
  return ::CopyFileA(from.c_str(), to.c_str(), failIfExists) != 0;
}

std::optional<std::string> GetTempPath() {
  return QueryPath([](char* buffer, DWORD capacity) { return ::GetTempPathA(capacity, buffer); });
}

std::optional<std::string> GetSystemDirectory() {
  return QueryPath(
      [](char* buffer, DWORD capacity) { return ::GetSystemDirectoryA(buffer, capacity); });
}

int LocalSeconds() {
  SYSTEMTIME now;
  ::GetLocalTime(&now);
  return now.wSecond;
}

}  // namespace platform
