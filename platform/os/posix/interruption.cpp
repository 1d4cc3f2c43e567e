// Removal at an interruption on POSIX: the table of os.h, emptied by a signal
// handler.
//
// Blocking the signals for the whole run and taking them at safe points
// would not do: the question waits in a read of the terminal, and a copy may
// wait on a slow file, and a signal must end the run there too. So the
// handler runs wherever the signal finds the program, and everything it does
// is async-signal-safe: it reads the table's slots, calls unlinkat(), and raises the signal again
// with its default action. The table is changed only with those signals blocked, so the handler
// never sees a slot half written; it grows in blocks that never move and are never freed, so that
// whatever thread the handler runs on, it reads only memory that stays valid.
#include "platform/os/posix/interruption.h"

#include <fcntl.h>
#include <limits.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <iterator>
#include <new>

#include "platform/os/os.h"

namespace platform {
namespace {

// Every signal that is sent from outside and whose default action ends the
// process: the terminal's (Ctrl+C, Ctrl+\, its hanging up), kill's and
// timeout's, a reader gone from a pipe, a timer, and a CPU-time limit
// (ulimit -t). Not the program's own faults (SIGSEGV and the like), nor the
// profilers' timers (SIGPROF, SIGVTALRM); a file-size limit's SIGXFSZ is
// ignored instead (RemoveRegisteredOnInterruption).
constexpr int InterruptingSignals[] = {SIGINT,  SIGTERM, SIGHUP,  SIGPIPE, SIGQUIT,
                                       SIGALRM, SIGUSR1, SIGUSR2, SIGXCPU};

// The installer registers a handful of files at a time, a tool one for
// each file source of the description it reads: there is no fixed number.
constexpr std::size_t SlotsPerBlock = 64;
constexpr std::size_t MaxBlocks = 1024;

// What is removed: `name` inside the open directory `at` (or a path,
// with AT_FDCWD). `key` is the path it was registered under, which
// KeepOnInterruption names; `name` is the same copy when `at` is AT_FDCWD.
struct Slot {
  int at;
  char* name;
  char* key;
  bool directory;
};

// Slots [0, Used) in the order of registration.
Slot* Blocks[MaxBlocks];
std::size_t Used = 0;

Slot& SlotAt(std::size_t i) { return Blocks[i / SlotsPerBlock][i % SlotsPerBlock]; }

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
    const Slot& slot = SlotAt(i - 1);
    ::unlinkat(slot.at, slot.name, slot.directory ? AT_REMOVEDIR : 0);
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

namespace {

bool Fits(const std::string& text) {
  return !text.empty() && text.size() < PATH_MAX && text.find('\0') == std::string::npos;
}

bool Register(int at, const std::string& name, const std::string& path, bool directory) {
  if (!Fits(name) || !Fits(path)) return false;
  InterruptionsDeferred deferred;
  if (Used == SlotsPerBlock * MaxBlocks) return false;
  Slot*& block = Blocks[Used / SlotsPerBlock];
  if (block == nullptr) block = new (std::nothrow) Slot[SlotsPerBlock]{};
  if (block == nullptr) return false;
  char* key = ::strdup(path.c_str());
  char* nameCopy = at == AT_FDCWD || key == nullptr ? key : ::strdup(name.c_str());
  if (nameCopy == nullptr) {
    std::free(key);
    return false;
  }
  SlotAt(Used) = Slot{at, nameCopy, key, directory};
  ++Used;
  return true;
}

bool RegisteredOrFailed(bool registered, const std::string& path) {
  if (registered) return true;
  SetLastFailure(path, "too many files in progress to remove them at an interruption");
  return false;
}

}  // namespace

bool Registered(const std::string& path, bool directory) {
  return RegisteredOrFailed(RemoveOnInterruption(path, directory), path);
}

bool RegisteredIn(int directoryFd, const std::string& name, const std::string& path,
                  bool directory) {
  return RegisteredOrFailed(Register(directoryFd, name, path, directory), path);
}

namespace {

// A name registered through a descriptor alone is kept apart from every
// other by the descriptor's own path, which no caller names otherwise.
std::string KeyAt(int at, const std::string& name) {
  return at == AT_FDCWD ? name : "/proc/self/fd/" + std::to_string(at) + "/" + name;
}

}  // namespace

bool RegisteredAt(int at, const std::string& name, bool directory) {
  return RegisteredIn(at, name, KeyAt(at, name), directory);
}

bool RemoveOnInterruptionAt(int at, const std::string& name, bool directory) {
  return Register(at, name, KeyAt(at, name), directory);
}

void KeepOnInterruptionAt(int at, const std::string& name) { KeepOnInterruption(KeyAt(at, name)); }

}  // namespace posix

bool RemoveOnInterruption(const std::string& path, bool directory) {
  return posix::Register(AT_FDCWD, path, path, directory);
}

void KeepOnInterruption(const std::string& path) {
  posix::InterruptionsDeferred deferred;
  for (std::size_t i = Used; i > 0; --i) {
    const Slot kept = SlotAt(i - 1);
    if (path != kept.key) continue;
    for (std::size_t next = i; next < Used; ++next) SlotAt(next - 1) = SlotAt(next);
    --Used;
    if (kept.name != kept.key) std::free(kept.name);
    std::free(kept.key);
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
