// Where the POSIX backend keeps what Windows keeps in its own directories.
#pragma once

#include <cerrno>
#include <optional>
#include <string>

#include "platform/os/os.h"

namespace platform::posix {

// The directory that stands in for the Windows installation:
// $QUORVEX_PLATFORM_DIR, or else quorvex-platform in
// ${XDG_DATA_HOME:-$HOME/.local/share}. Created with its parents on each
// call; nothing when it cannot be determined or created (LastFailure says
// why).
std::optional<std::string> PlatformDirectory();
// The same, opened.
std::optional<Directory> OpenPlatformDirectory();

// The directory `name` inside the open `parent`, made when missing and
// opened without following a link; nothing when that fails (LastFailure
// names it).
std::optional<Directory> OpenSubdirectory(const Directory& parent, const std::string& name);

// Creates `path` and its missing parents; true when it is a directory then.
// A failure is recorded as LastFailure.
bool MakeDirectories(const std::string& path);

// A descriptor held back for the open that must follow a creation: a
// directory just made is opened at once to be checked, and a run whose
// descriptors are used up could neither check it nor tell it from one that
// someone else put there, so it would have to leave it. Taken (a duplicate
// of `like`) before anything is made, and released right before that open,
// which then finds a free slot: the program has one thread.
class ReservedDescriptor {
 public:
  explicit ReservedDescriptor(int like);
  ~ReservedDescriptor() { Release(); }
  ReservedDescriptor(const ReservedDescriptor&) = delete;
  ReservedDescriptor& operator=(const ReservedDescriptor&) = delete;

  // False when no descriptor was free: errno says why.
  explicit operator bool() const { return fd_ >= 0; }
  void Release();

 private:
  int fd_;
};

// Records LastFailure for `path` with the text of `error` and returns false.
// strerror answers in the C locale's English, ASCII and so valid code page
// 936, because the program never sets LC_MESSAGES.
bool Failed(const std::string& path, int error = errno);

}  // namespace platform::posix
