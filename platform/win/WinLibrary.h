#pragma once

// Libraries loaded at run time, as LoadLibrary and its companions.
//
// A library is loaded only from the path it is given: a name without a folder is not
// looked up on any search path (the callers name the folder they trust) and fails with
// 126, as a missing file does; a file that is no loadable library gives 193, a missing
// entry point 127. Each LoadLibrary of a library counts once; FreeLibrary undoes one.

#include "WinTypes.h"

#include <QString>

namespace win {

struct ModuleTag;
using HMODULE = ModuleTag*;
// Cast to the entry point's own type before the call.
using FARPROC = void (*)();

HMODULE LoadLibrary(const QString& fileName);
FARPROC GetProcAddress(HMODULE module, const char* procName);
bool FreeLibrary(HMODULE module);

// The module whose code holds address (GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS; the
// reference count stays unchanged): the program or a loaded library.
constexpr DWORD GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT = 0x2;
constexpr DWORD GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS = 0x4;
bool GetModuleHandleEx(DWORD flags, const void* address, HMODULE* module);

// The absolute file name of a module; a null module is the program. Empty (with 6 for
// a handle that names no loaded library) on failure.
QString GetModuleFileName(HMODULE module);

} // namespace win
