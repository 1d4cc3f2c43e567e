// Whole-file outputs: a new file made exclusively beside its target, then
// renamed into place.
#include "platform/os/win32/windows_api.h"

#include "platform/os/os.h"
#include "platform/os/win32/interruption.h"
#include "platform/os/win32/paths.h"
#include "platform/os/win32/system_error.h"

namespace platform {

PathKind PathKindAt(const std::string& path) {
  if (path.empty()) return PathKind::Missing;
  const DWORD attributes = win32::AttributesAt(path);
  if (attributes == INVALID_FILE_ATTRIBUTES) return PathKind::Missing;
  if (attributes & FILE_ATTRIBUTE_REPARSE_POINT) return PathKind::Link;
  return attributes & FILE_ATTRIBUTE_DIRECTORY ? PathKind::Other : PathKind::File;
}

CreateResult CreateExclusive(const std::string& path, FileHandle& file) {
  // Made and registered at once, for an interruption to find it either not
  // made or registered.
  win32::InterruptionsDeferred deferred;
  // FILE_FLAG_OPEN_REPARSE_POINT: a link standing under the name counts as
  // the name taken, even when its target does not exist. FILE_SHARE_DELETE
  // alone, so that an interruption can remove the file while it is being
  // written: it goes when the ended process's handle closes.
  const HANDLE handle = win32::CreateFileAt(path, GENERIC_WRITE, FILE_SHARE_DELETE, CREATE_NEW,
                                            FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT);
  if (handle == INVALID_HANDLE_VALUE) {
    const DWORD error = ::GetLastError();
    win32::Failed(path, error);
    return error == ERROR_FILE_EXISTS || error == ERROR_ALREADY_EXISTS ? CreateResult::NameTaken
                                                                       : CreateResult::Failed;
  }
  RemoveOnInterruption(path);
  file = FileHandle{reinterpret_cast<std::intptr_t>(handle)};
  return CreateResult::Created;
}

bool RenameFile(const std::string& from, const std::string& to, bool replaceExisting) {
  win32::InterruptionsDeferred deferred;
  // Replacing renames over a link itself; MoveFileEx never writes through it.
  if (!win32::MoveFileAt(from, to, replaceExisting ? MOVEFILE_REPLACE_EXISTING : 0))
    return win32::Failed(to, ::GetLastError());
  KeepOnInterruption(from);
  return true;
}

bool MakeDirectory(const std::string& path) {
  win32::InterruptionsDeferred deferred;
  // CreateDirectory fails where anything stands under the name, a link too.
  if (!win32::CreateDirectoryAt(path)) return win32::Failed(path, ::GetLastError());
  RemoveOnInterruption(path, true);
  return true;
}

}  // namespace platform
