// The last failure of an operating-system call (os.h), kept for messages.
#include "platform/os/os.h"

namespace platform {
namespace {

Failure& Last() {
  static Failure failure;
  return failure;
}

std::optional<Failure>& LastWrite() {
  static std::optional<Failure> failure;
  return failure;
}

}  // namespace

const Failure& LastFailure() { return Last(); }

void SetLastFailure(std::string path, std::string reason) {
  Last() = Failure{std::move(path), std::move(reason)};
}

const std::optional<Failure>& LastWriteFailure() { return LastWrite(); }

void SetLastWriteFailure(Failure failure) { LastWrite() = std::move(failure); }

}  // namespace platform
