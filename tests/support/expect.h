// The check that a call fails with one exact message.
#pragma once

#include <string>

#include "platform/runtime/exception.h"

namespace testsupport {

// The message of the exception of class `Error` that `action` raises, or ""
// when it raises none (no message of this system is empty). An exception of
// another class passes through and fails the test on its own.
template <class Error = platform::Exception, class Action>
std::string MessageOf(Action&& action) {
  try {
    action();
  } catch (const Error& error) {
    return error.Message();
  }
  return "";
}

}  // namespace testsupport
