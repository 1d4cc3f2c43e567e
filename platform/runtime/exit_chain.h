// The run time's chain of exit procedures.
//
// A unit that must clean up at program end saves the current ExitProc,
// installs its own procedure, and when called puts the saved one back; the
// run time calls whatever ExitProc holds until it is empty, so the procedure
// registered last runs first and every earlier one still runs.
#pragma once

namespace platform {

using ExitProcedure = void (*)();

extern ExitProcedure ExitProc;

// The code the process ends with, 0 unless something sets it.
extern int ExitCode;

// Runs the chain until ExitProc is empty.
void RunExitProcedures();

}  // namespace platform
