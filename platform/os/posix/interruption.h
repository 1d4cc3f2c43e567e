// The POSIX side of removal at an interruption (os.h), for the backend's own
// file services.
#pragma once

#include <signal.h>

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

}  // namespace platform::posix
