/*
 * Empties ExitProc before each call, so the loop goes on only if the procedure refills it.
 */
#include "platform/runtime/exit_chain.h"

namespace platform {

ExitProcedure ExitProc = nullptr;
int ExitCode = 0;

void RunExitProcedures() {
  while (ExitProc != nullptr) {
    const ExitProcedure procedure = ExitProc;
    ExitProc = nullptr;
    procedure();
  }
}

}  // namespace platform
