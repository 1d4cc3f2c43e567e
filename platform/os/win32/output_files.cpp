// Whole-file outputs: a new file made exclusively beside its target, then
// renamed into place, inside a directory held open.
//
// A directory held open without sharing its deletion can be neither renamed
// nor removed until it is closed. The names inside it are reached through the
// path that the system resolved for that handle (GetFinalPathNameByHandleW),
// with no link on the way left to resolve again, so that what is made there
// lands in the directory that was opened.
#include "platform/os/win32/windows_api.h"

#include <optional>
#include <string>

#include "platform/os/names.h"
#include "platform/os/os.h"
#include "platform/os/win32/interruption.h"
#include "platform/os/win32/paths.h"
#include "platform/os/win32/system_error.h"

namespace platform {
namespace {

HANDLE Handle(DirectoryHandle directory) { return reinterpret_cast<HANDLE>(directory.value); }

// Read and traverse, shared for reading and writing but not for deleting:
// the directory stays where it is while it is open.
constexpr DWORD DirectoryAccess = FILE_LIST_DIRECTORY | FILE_TRAVERSE | FILE_READ_ATTRIBUTES;
constexpr DWORD DirectorySharing = FILE_SHARE_READ | FILE_SHARE_WRITE;

// `name` inside the open `directory`, as the program's code page spells it;
// nothing when the directory's path cannot be had or spelt.
std::optional<std::string> Inside(DirectoryHandle directory, const std::string& name) {
  std::wstring path(MAX_PATH, L'\0');
  for (;;) {
    const DWORD length = ::GetFinalPathNameByHandleW(Handle(directory), path.data(),
                                                     static_cast<DWORD>(path.size()), 0);
    if (length == 0) return std::nullopt;
    if (length < path.size()) {
      path.resize(length);
      break;
    }
    path.resize(length);
  }
  const std::optional<std::string> text = win32::TextFromWide(path.data(), path.size());
  if (!text) return std::nullopt;
  return *text + PathDelim + name;
}

// The path that a caller's file service takes for `name` in `directory`: the
// device itself for a device name. Records a failure for `name` when there
// is none.
std::optional<std::string> PathFor(DirectoryHandle directory, const std::string& name) {
  if (IsDeviceName(name)) return "\\\\.\\" + name.substr(0, name.find('.'));
  std::optional<std::string> path = Inside(directory, name);
  if (!path) win32::Failed(name, ::GetLastError());
  return path;
}

// Removes `name` from `directory` with `remove` (DeleteFile or
// RemoveDirectory), no longer to be removed at an interruption once gone.
bool RemoveIn(DirectoryHandle directory, const std::string& name,
              BOOL (*remove)(const std::string& path)) {
  const std::optional<std::string> path = PathFor(directory, name);
  if (!path) return false;
  win32::InterruptionsDeferred deferred;
  const bool removed = remove(*path) || win32::Failed(name, ::GetLastError());
  KeepOnInterruption(*path);
  return removed;
}

bool IsStreamType(DWORD type) { return type == FILE_TYPE_CHAR || type == FILE_TYPE_PIPE; }

}  // namespace

DirectoryHandle OpenDirectory(const std::string& path) {
  const HANDLE handle = win32::CreateFileAt(path, DirectoryAccess, DirectorySharing, OPEN_EXISTING,
                                            FILE_FLAG_BACKUP_SEMANTICS);
  if (handle == INVALID_HANDLE_VALUE) {
    win32::Failed(path, ::GetLastError());
    return {};
  }
  BY_HANDLE_FILE_INFORMATION info{};
  if (!::GetFileInformationByHandle(handle, &info) ||
      !(info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)) {
    ::CloseHandle(handle);
    win32::Failed(path, ERROR_DIRECTORY);
    return {};
  }
  return DirectoryHandle{reinterpret_cast<std::intptr_t>(handle)};
}

void CloseDirectory(DirectoryHandle directory) {
  if (directory.Valid()) ::CloseHandle(Handle(directory));
}

DirectoryHandle MakeDirectory(DirectoryHandle parent, const std::string& name,
                              const std::string& path) {
  const std::optional<std::string> made = Inside(parent, name);
  if (!made) {
    win32::Failed(path, ::GetLastError());
    return {};
  }
  win32::InterruptionsDeferred deferred;
  // CreateDirectory fails where anything stands under the name, a link too.
  if (!win32::CreateDirectoryAt(*made)) {
    win32::Failed(path, ::GetLastError());
    return {};
  }
  RemoveOnInterruption(*made, true);
  // Opened as itself (FILE_FLAG_OPEN_REPARSE_POINT): a link put in its place
  // meanwhile is found to be one, and refused.
  const HANDLE handle =
      win32::CreateFileAt(*made, DirectoryAccess, DirectorySharing, OPEN_EXISTING,
                          FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT);
  BY_HANDLE_FILE_INFORMATION info{};
  const DWORD error = handle == INVALID_HANDLE_VALUE                 ? ::GetLastError()
                      : !::GetFileInformationByHandle(handle, &info) ? ::GetLastError()
                      : (info.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) ||
                              !(info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)
                          ? ERROR_ALREADY_EXISTS
                          : ERROR_SUCCESS;
  if (error == ERROR_SUCCESS) return DirectoryHandle{reinterpret_cast<std::intptr_t>(handle)};
  if (handle != INVALID_HANDLE_VALUE) ::CloseHandle(handle);
  win32::Failed(path, error);
  KeepOnInterruption(*made);
  return {};
}

bool RemoveDirectory(DirectoryHandle parent, const std::string& name) {
  return RemoveIn(parent, name, win32::RemoveDirectoryAt);
}

PathKind PathKindAt(DirectoryHandle directory, const std::string& name, bool followLink) {
  if (name.empty()) return PathKind::Missing;
  if (IsDeviceName(name)) return PathKind::Stream;
  const std::optional<std::string> path = Inside(directory, name);
  if (!path) return PathKind::Missing;
  const DWORD attributes = win32::AttributesAt(*path);
  if (attributes == INVALID_FILE_ATTRIBUTES) return PathKind::Missing;
  if (!(attributes & FILE_ATTRIBUTE_REPARSE_POINT))
    return attributes & FILE_ATTRIBUTE_DIRECTORY ? PathKind::Other : PathKind::File;
  if (!followLink) return PathKind::Link;
  const HANDLE handle =
      win32::CreateFileAt(*path, 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                          OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS);
  if (handle == INVALID_HANDLE_VALUE) return PathKind::Missing;
  BY_HANDLE_FILE_INFORMATION info{};
  const PathKind kind = IsStreamType(::GetFileType(handle))                ? PathKind::Stream
                        : !::GetFileInformationByHandle(handle, &info)     ? PathKind::Other
                        : info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY ? PathKind::Other
                                                                           : PathKind::File;
  ::CloseHandle(handle);
  return kind;
}

FileHandle OpenStream(DirectoryHandle directory, const std::string& name, const std::string& path) {
  const std::optional<std::string> at = PathFor(directory, name);
  if (!at) return {};
  // OPEN_EXISTING: nothing is created, nor is a file truncated.
  const HANDLE handle =
      win32::CreateFileAt(*at, GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, OPEN_EXISTING, 0);
  if (handle == INVALID_HANDLE_VALUE) {
    win32::Failed(path, ::GetLastError());
    return {};
  }
  if (!IsStreamType(::GetFileType(handle))) {
    ::CloseHandle(handle);
    win32::Failed(path, ERROR_ALREADY_EXISTS);
    return {};
  }
  return FileHandle{reinterpret_cast<std::intptr_t>(handle)};
}

FileHandle StandardOutput() {
  const HANDLE handle = ::GetStdHandle(STD_OUTPUT_HANDLE);
  // No standard output at all is no file: every write to it fails.
  return handle == nullptr ? FileHandle{} : FileHandle{reinterpret_cast<std::intptr_t>(handle)};
}

bool IsStandardOutput(DirectoryHandle directory, const std::string& name) {
  const HANDLE output = ::GetStdHandle(STD_OUTPUT_HANDLE);
  if (output == nullptr || output == INVALID_HANDLE_VALUE ||
      ::GetFileType(output) != FILE_TYPE_DISK)
    return false;
  const std::optional<std::string> path = Inside(directory, name);
  if (!path || IsDeviceName(name)) return false;
  const HANDLE named =
      win32::CreateFileAt(*path, 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                          OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS);
  if (named == INVALID_HANDLE_VALUE) return false;
  BY_HANDLE_FILE_INFORMATION a{}, b{};
  const bool same = ::GetFileInformationByHandle(named, &a) &&
                    ::GetFileInformationByHandle(output, &b) &&
                    a.dwVolumeSerialNumber == b.dwVolumeSerialNumber &&
                    a.nFileIndexHigh == b.nFileIndexHigh && a.nFileIndexLow == b.nFileIndexLow;
  ::CloseHandle(named);
  return same;
}

CreateResult CreateExclusive(DirectoryHandle directory, const std::string& name, FileHandle& file) {
  if (IsDeviceName(name)) {
    win32::Failed(name, ERROR_FILE_EXISTS);
    return CreateResult::NameTaken;
  }
  const std::optional<std::string> path = PathFor(directory, name);
  if (!path) return CreateResult::Failed;
  // Made and registered at once, for an interruption to find it either not
  // made or registered.
  win32::InterruptionsDeferred deferred;
  // FILE_FLAG_OPEN_REPARSE_POINT: a link standing under the name counts as
  // the name taken, even when its target does not exist. FILE_SHARE_DELETE
  // alone, so that an interruption can remove the file while it is being
  // written: it goes when the ended process's handle closes.
  const HANDLE handle = win32::CreateFileAt(*path, GENERIC_WRITE, FILE_SHARE_DELETE, CREATE_NEW,
                                            FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT);
  if (handle == INVALID_HANDLE_VALUE) {
    const DWORD error = ::GetLastError();
    win32::Failed(name, error);
    return error == ERROR_FILE_EXISTS || error == ERROR_ALREADY_EXISTS ? CreateResult::NameTaken
                                                                       : CreateResult::Failed;
  }
  RemoveOnInterruption(*path);
  file = FileHandle{reinterpret_cast<std::intptr_t>(handle)};
  return CreateResult::Created;
}

bool RenameFile(DirectoryHandle directory, const std::string& from, const std::string& to,
                bool replaceExisting, bool staysRemovable) {
  const std::optional<std::string> fromPath = PathFor(directory, from);
  if (!fromPath) return false;
  if (IsDeviceName(to)) return win32::Failed(to, ERROR_FILE_EXISTS);
  const std::optional<std::string> toPath = PathFor(directory, to);
  if (!toPath) return false;
  win32::InterruptionsDeferred deferred;
  // Registered before the name is taken, under the same deferral: an
  // interruption finds the file under one of its two names.
  if (staysRemovable && !RemoveOnInterruption(*toPath)) return win32::Failed(to, ERROR_OUTOFMEMORY);
  // Replacing renames over a link itself; MoveFileEx never writes through it.
  if (!win32::MoveFileAt(*fromPath, *toPath, replaceExisting ? MOVEFILE_REPLACE_EXISTING : 0)) {
    const DWORD error = ::GetLastError();
    if (staysRemovable) KeepOnInterruption(*toPath);
    return win32::Failed(to, error);
  }
  KeepOnInterruption(*fromPath);
  return true;
}

bool DeleteFile(DirectoryHandle directory, const std::string& name) {
  if (IsDeviceName(name)) return win32::Failed(name, ERROR_ACCESS_DENIED);
  return RemoveIn(directory, name, win32::DeleteFileAt);
}

void KeepOnInterruption(DirectoryHandle directory, const std::string& name) {
  if (const std::optional<std::string> path = Inside(directory, name)) KeepOnInterruption(*path);
}

}  // namespace platform
