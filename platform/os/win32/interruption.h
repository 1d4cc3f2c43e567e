// The Windows side of removal at an interruption (os.h), for the backend's
// own file services.
#pragma once

namespace platform::win32 {

// While one lives, an interruption waits. A console program's control
// handler runs on a thread of its own, at any moment; a file service makes
// or removes a name and changes its entry in the table under one, so that
// the handler finds every name it must remove in the table, and no name that
// is already gone and might since be someone else's. May be nested.
class InterruptionsDeferred {
 public:
  InterruptionsDeferred();
  ~InterruptionsDeferred();
  InterruptionsDeferred(const InterruptionsDeferred&) = delete;
  InterruptionsDeferred& operator=(const InterruptionsDeferred&) = delete;
};

}  // namespace platform::win32
