// The POSIX side of removal at an interruption (os.h), for the backend's own
// file services.
#pragma once

#include <signal.h>
#include <sys/types.h>

#include <string>

#include "platform/os/os.h"

namespace platform::posix {

// While one lives, the signals that interrupt a run wait. A file service
// makes or removes a name and changes its entry in the table under one, so
// that an interruption finds every name it must remove in the table, and no
// name in the table that is already gone and might since be someone else's.
class InterruptionsDeferred {
 public:
  InterruptionsDeferred();
  ~InterruptionsDeferred();
  InterruptionsDeferred(const InterruptionsDeferred&) = delete;
  InterruptionsDeferred& operator=(const InterruptionsDeferred&) = delete;

 private:
  sigset_t saved_;
};

// RemoveOnInterruption for a name that the caller has just made: when it
// cannot be registered, records why for `path` and returns false, and the
// caller removes what it made and fails, rather than leave a name that an
// interruption would not remove.
bool Registered(const std::string& path, bool directory = false);
// The same for `name` inside the open directory `directoryFd`, which stays
// open while it is registered: an interruption removes it through that
// directory. KeepOnInterruption takes it out by `path`.
bool RegisteredIn(int directoryFd, const std::string& name, const std::string& path,
                  bool directory = false);

// The same for `name` inside the directory open as `at`, which an
// interruption removes through that descriptor (unlinkat), so that it is
// the name in the directory the caller holds open, wherever that directory
// has been moved since and whatever stands under its path now. `at` stays
// open until the name is kept or removed.
bool RegisteredAt(int at, const std::string& name, bool directory = false);
bool RemoveOnInterruptionAt(int at, const std::string& name, bool directory = false);
void KeepOnInterruptionAt(int at, const std::string& name);

// Creates `path` exclusively (never through a link planted there) with the
// access in `flags` and `mode`, and registers it, under one deferral: an
// interruption finds it either not made or registered. The descriptor is
// returned in `fd`; a file that cannot be registered is removed again.
// Defined with the file services (files.cpp).
CreateResult CreateRegistered(const std::string& path, int flags, mode_t mode, int& fd);

}  // namespace platform::posix
