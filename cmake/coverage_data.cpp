// Linked into every executable of a QUORVEX_COVERAGE build. A run writes its
// counts into the build tree when it exits, from inside whatever limits its
// test placed on it. Under a file-size limit the write stops part way and
// leaves a truncated .gcda that every later run fails to merge with ("Merge
// mismatch"); as another user the files cannot be opened at all. Either way
// gcov says so on standard error, which the tests compare byte for byte.
// Such a run gives its counts up before main: they could not be written, and
// trying is what spoils the rest.
#include <fcntl.h>
#include <sys/resource.h>
#include <unistd.h>

#include <cstdlib>
#include <optional>
#include <string>

extern "C" void __gcov_dump();

namespace {

bool CountsCannotBeWritten() {
  rlimit size{};
  if (getrlimit(RLIMIT_FSIZE, &size) == 0 && size.rlim_cur != RLIM_INFINITY) return true;
  return faccessat(AT_FDCWD, QUORVEX_COVERAGE_DATA_DIR, W_OK, AT_EACCESS) != 0;
}

// gcov offers no switch to leave the counts unwritten, only a dump that
// marks them written. Done here into a prefix where no file can be created.
void DumpNowhere() {
  const char* prefix = std::getenv("GCOV_PREFIX");
  const std::optional<std::string> previous =
      prefix ? std::optional<std::string>(prefix) : std::nullopt;
  setenv("GCOV_PREFIX", "/dev/null", 1);
  __gcov_dump();
  if (previous) {
    setenv("GCOV_PREFIX", previous->c_str(), 1);
  } else {
    unsetenv("GCOV_PREFIX");
  }
}

// The dump's complaints about that go to /dev/null; the environment and
// standard error are the program's again before main. A standard error that
// the program was started without stays closed.
__attribute__((constructor)) void GiveUpUnwritableCounts() {
  if (!CountsCannotBeWritten()) return;
  if (fcntl(STDERR_FILENO, F_GETFD) < 0) {
    DumpNowhere();
    return;
  }
  const int null = open("/dev/null", O_WRONLY | O_CLOEXEC);
  if (null < 0) return;
  const int saved = fcntl(STDERR_FILENO, F_DUPFD_CLOEXEC, 0);
  if (saved < 0 || dup2(null, STDERR_FILENO) < 0) {
    if (saved >= 0) close(saved);
    close(null);
    return;
  }
  close(null);
  DumpNowhere();
  dup2(saved, STDERR_FILENO);
  close(saved);
}

}  // namespace
