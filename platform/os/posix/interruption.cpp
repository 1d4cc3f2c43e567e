// Removal at an interruption on POSIX: the table of os.h, emptied by a signal
// handler.
//
// Blocking the signals for the whole run and taking them at safe points
// would not do: the question waits in a read of the terminal, and a copy may
// wait on a slow file, and a signal must end the run there too. So the
// handler runs wherever the signal finds the program, and everything it does
// is async-signal-safe: it reads slots of fixed size, calls unlink() and
// rmdir(), and raises the signal again with its default action. The table is
// changed only with those signals blocked, so the handler never sees a slot
// half written.
#include "platform/os/posix/interruption.h"

#include <limits.h>
#include <unistd.h>

#include <cstring>
#include <iterator>

#include "platform/os/os.h"

namespace platform {
namespace {

constexpr int InterruptingSignals[] = {SIGINT, SIGTERM, SIGHUP, SIGPIPE};

// A run registers its two temporary files, the private directory, the
// module's copy in it and the new file of one copy at a time.
constexpr std::size_t TableSlots = 16;

struct Slot {
  char path[PATH_MAX];
  bool directory;
};

// Slots [0, used) in the order of registration.
Slot Table[TableSlots];
std::size_t Used = 0;

sigset_t InterruptingSet() {
  sigset_t set;
  sigemptyset(&set);
  for (int signal : InterruptingSignals) sigaddset(&set, signal);
  return set;
}

void RemoveRegistered() {
  // The last registered first: a file in the private directory goes before
  // the directory.
  for (std::size_t i = Used; i > 0; --i) {
    const Slot& slot = Table[i - 1];
    if (slot.directory)
      ::rmdir(slot.path);
    else
      ::unlink(slot.path);
  }
}

extern "C" void OnInterruption(int signal) {
  RemoveRegistered();
  struct sigaction byDefault {};
  byDefault.sa_handler = SIG_DFL;
  sigemptyset(&byDefault.sa_mask);
  ::sigaction(signal, &byDefault, nullptr);
  // The signal is blocked while its handler runs: raised now it is pending,
  // and unblocking it delivers it with the default action.
  ::raise(signal);
  sigset_t only;
  sigemptyset(&only);
  sigaddset(&only, signal);
  ::sigprocmask(SIG_UNBLOCK, &only, nullptr);
}

}  // namespace

namespace posix {

InterruptionsDeferred::InterruptionsDeferred() {
  const sigset_t set = InterruptingSet();
  ::sigprocmask(SIG_BLOCK, &set, &saved_);
}

InterruptionsDeferred::~InterruptionsDeferred() { ::sigprocmask(SIG_SETMASK, &saved_, nullptr); }

}  // namespace posix

bool RemoveOnInterruption(const std::string& path, bool directory) {
  if (path.empty() || path.size() >= PATH_MAX || path.find('\0') != std::string::npos) return false;
  posix::InterruptionsDeferred deferred;
  if (Used == TableSlots) return false;
  Slot& slot = Table[Used];
  std::memcpy(slot.path, path.c_str(), path.size() + 1);
  slot.directory = directory;
  ++Used;
  return true;
}

void KeepOnInterruption(const std::string& path) {
  posix::InterruptionsDeferred deferred;
  for (std::size_t i = Used; i > 0; --i) {
    if (path != Table[i - 1].path) continue;
    for (std::size_t next = i; next < Used; ++next) Table[next - 1] = Table[next];
    --Used;
    return;
  }
}

void RemoveRegisteredOnInterruption() {
  // A file-size limit (ulimit -f) would end the run with SIGXFSZ in the
  // middle of a write, without unwinding. Ignored, it makes that write fail
  // with EFBIG instead: an ordinary write error, whose message says "File
  // too large" and whose failure path removes what the run had made.
  struct sigaction ignored {};
  ignored.sa_handler = SIG_IGN;
  sigemptyset(&ignored.sa_mask);
  ::sigaction(SIGXFSZ, &ignored, nullptr);

  struct sigaction handler {};
  handler.sa_handler = OnInterruption;
  // One interruption at a time: a second signal waits until the first has
  // emptied the table and ended the process.
  handler.sa_mask = InterruptingSet();
  for (int signal : InterruptingSignals) {
    struct sigaction previous {};
    if (::sigaction(signal, nullptr, &previous) != 0 || previous.sa_handler == SIG_IGN) continue;
    ::sigaction(signal, &handler, nullptr);
  }
}

}  // namespace platform
