// The codec's start-up, as the tests need it.
#pragma once

#include <gtest/gtest.h>

#include "lzrw1kh/lzrw1kh.h"
#include "platform/runtime/exit_chain.h"

namespace testsupport {

// The codec's start-up step runs once in a process; packing needs it.
inline void StartCodec() {
  static const bool started = (lzrw1kh::StartUp(), true);
  (void)started;
}

// For a test program that packs: registered as a global environment, it
// starts the codec before the first test.
class CodecEnvironment : public testing::Environment {
 public:
  void SetUp() override { StartCodec(); }
};

// For tests of the start-up itself: every test owns one start-up of the
// codec and runs the exit chain after, which frees the HashTable again.
class CodecStartedPerTest : public testing::Test {
 protected:
  void SetUp() override {
    platform::ExitProc = nullptr;
    lzrw1kh::StartUp();
  }
  void TearDown() override { platform::RunExitProcedures(); }
};

}  // namespace testsupport
