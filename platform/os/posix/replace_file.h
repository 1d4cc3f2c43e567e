// Whole-file replacement: readers of a path see the old file or the new one,
// never a part of either.
#pragma once

#include <sys/types.h>

#include <functional>
#include <string>

namespace platform::posix {

// Writes a new file beside `target` (created exclusively, so nothing planted
// there is opened), lets `fill` write it through its descriptor, gives it
// `mode` and puts it in place over whatever stands at `target` (a link planted
// there is replaced, not followed). Returns false on any failure, leaving no
// new file behind, with LastFailure naming `target` (a failure of `fill` is
// recorded by `fill`). Until it is in place the new file is removed at an
// interruption.
bool ReplaceFile(const std::string& target, mode_t mode, const std::function<bool(int fd)>& fill);

// Writes all of `bytes` to `fd`; false on failure.
bool WriteAll(int fd, const void* bytes, std::size_t count);

// The name pattern of a new file beside its target (for mkostemp).
constexpr const char* NewFilePattern = ".quorvex-new-XXXXXX";

// The directory part of `path`, "." when it has none.
std::string DirectoryOf(const std::string& path);

// The mode a file created now gets: a copy is a new file, so an owner-only
// source (a temporary file) does not make an owner-only copy.
mode_t CreationMode();

// Copies the whole of the regular file `from`, from its first byte whatever
// its position (which it leaves alone), to `to`. Records which side failed,
// `fromName` read or `target` written.
bool CopyFrom(int from, const std::string& fromName, int to, const std::string& target);

}  // namespace platform::posix
