// Whole-file replacement inside an open directory: readers of a name see the
// old file or the new one, never a part of either, and nothing inside the
// directory is reached by a path looked up again.
#pragma once

#include <sys/types.h>

#include <functional>
#include <string>

namespace platform::posix {

// `name` inside the directory that `directoryPath` names, for messages.
std::string PathIn(const std::string& directoryPath, const std::string& name);

// Creates a new file in the open directory `directory` under a fresh name
// (exclusively, no link followed), open for reading and writing, and
// registers it for removal at an interruption through the directory. Its
// name is returned in `name`; -1 on failure, recorded for `target`.
int CreateFresh(int directory, const std::string& directoryPath, const std::string& target,
                std::string& name);

// Removes `name` from the open directory and from the interruption table.
void RemoveFresh(int directory, const std::string& directoryPath, const std::string& name);

// Writes a new file beside `name` in the open directory, lets `fill` write
// it through its descriptor, gives it `mode` and renames it over whatever
// stands at `name` (a link planted there is replaced, not followed).
// Returns false on any failure, leaving no new file behind, with
// LastFailure naming the target (a failure of `fill` is recorded by
// `fill`). Until it is in place the new file is removed at an interruption.
bool ReplaceFile(int directory, const std::string& directoryPath, const std::string& name,
                 mode_t mode, const std::function<bool(int fd)>& fill);

// Writes all of `bytes` to `fd`; false on failure.
bool WriteAll(int fd, const void* bytes, std::size_t count);

// The mode a file created now gets: a copy is a new file, so an owner-only
// source (a temporary file) does not make an owner-only copy.
mode_t CreationMode();

// Copies the whole of the regular file `from`, from its first byte whatever
// its position (which it leaves alone), to `to`. Records which side failed,
// `fromName` read or `target` written.
bool CopyFrom(int from, const std::string& fromName, int to, const std::string& target);

// Opens `name` in the open directory for reading, refusing a link and
// anything but a regular file (without waiting on a FIFO); -1 with errno
// set otherwise (ENOENT when nothing stands there).
int OpenRegularIn(int directory, const std::string& name);

}  // namespace platform::posix
