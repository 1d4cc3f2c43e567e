/*
 * Runs chained exit procedures, clearing ExitProc before each so that it can install another.
 */
#include "platform/runtime.h"

namespace platform {

ExitProcedure ExitProc = nullptr;

void RunExitProcedures() {
  while (ExitProc != nullptr) {
    const ExitProcedure procedure = ExitProc;
    ExitProc = nullptr;
    procedure();
  }
}

}  // namespace platform
