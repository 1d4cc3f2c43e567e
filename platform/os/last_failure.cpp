// The last failure of an operating-system call (os.h), kept for messages.
#include "platform/os/os.h"

namespace platform {
namespace {

Failure& Last() {
  static Failure failure;
  return failure;
}

}  // namespace

const Failure& LastFailure() { return Last(); }

std::optional<Failure> FailureOf(const std::string& path) {
  if (path.empty() || Last().path != path || Last().reason.empty()) return std::nullopt;
  return Last();
}

void SetLastFailure(std::string path, std::string reason, int code) {
  Last() = Failure{std::move(path), std::move(reason), code};
}

}  // namespace platform
