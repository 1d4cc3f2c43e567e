// The Windows API, made safe to use beside the platform's own headers.
//
// <windows.h> and <imm.h> map the generic names to their ANSI entry points
// with macros (DeleteFile to DeleteFileA and so on) and define the MessageBox
// constants as macros; both would rewrite the declarations of platform/os/os.h
// and platform/os/ui.h, silently where a file that includes this header and one
// that does not then name different functions. The backend and its tests
// include this header first, so the macros are gone before those headers are
// read, and call the W functions by name.
#pragma once

#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>
// imm.h uses the types windows.h declares.
#include <imm.h>

#undef DeleteFile
#undef GetSystemDirectory
#undef GetTempPath
#undef ImmInstallIME
#undef RemoveDirectory
#undef MessageBox
#undef MB_OK
#undef MB_YESNO
#undef MB_ICONERROR
#undef MB_ICONQUESTION
#undef MB_ICONINFORMATION
#undef IDOK
#undef IDYES
#undef IDNO
