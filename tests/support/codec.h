// The codec started once per test program, for the tests that pack
// FileData payloads.
#pragma once

#include "lzrw1kh/lzrw1kh.h"

namespace testsupport {

// The codec's start-up step runs once in a process; packing needs it.
inline void StartCodec() {
  static const bool started = (lzrw1kh::StartUp(), true);
  (void)started;
}

}  // namespace testsupport
