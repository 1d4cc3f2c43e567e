// The fuzz targets' check: a broken one names its file, line, condition and
// promise before the run aborts; a kept one lets the run go on.
#include "fuzz/fuzz_check.h"

#include <gtest/gtest.h>

#include <cstdlib>

namespace {

int evaluations = 0;
bool Counted(bool value) {
  ++evaluations;
  return value;
}

TEST(FuzzCheck, ABrokenCheckSaysWhereAndWhatBeforeItAborts) {
  struct Case {
    const char* name;
    void (*check)();
    const char* report;
  } cases[] = {
      {"condition alone", [] { FUZZ_REQUIRE(1 + 1 == 3); },
       "fuzz_check_test\\.cpp:[0-9]+: FUZZ_REQUIRE\\(1 \\+ 1 == 3\\) failed\n"},
      {"with a promise", [] { FUZZ_REQUIRE(Counted(false), "counting keeps its word"); },
       "fuzz_check_test\\.cpp:[0-9]+: FUZZ_REQUIRE\\(Counted\\(false\\)\\) failed: counting "
       "keeps its word\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_DEATH(c.check(), c.report);
  }
}

TEST(FuzzCheck, AKeptCheckGoesOnAndEvaluatesItsConditionOnce) {
  evaluations = 0;
  FUZZ_REQUIRE(Counted(true));
  FUZZ_REQUIRE(Counted(true), "counting keeps its word");
  EXPECT_EQ(evaluations, 2);
}

}  // namespace
