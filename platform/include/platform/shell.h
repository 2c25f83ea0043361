// Starting a program through the shell, as a user's double click would: not waited for, no
// process handle given back.
#pragma once

#include <cstdint>

#include "platform/show_commands.h"
#include "platform/types.h"

namespace platform {

using HINSTANCE = void*;

// Results of ShellExecuteW at or below 32 are errors.
inline constexpr std::intptr_t SE_ERR_FNF = 2;
inline constexpr std::intptr_t SE_ERR_PNF = 3;
inline constexpr std::intptr_t SE_ERR_ACCESSDENIED = 5;
inline constexpr std::intptr_t SE_ERR_BAD_FORMAT = 11;
inline constexpr std::intptr_t SE_ERR_NOASSOC = 31;

// Runs `file` with `parameters` (null operation: the default, "open"); a file named without a
// folder is searched for as Windows searches, the system folder among the places. Returns a
// value above 32 once the program has started, without waiting for it; else the error.
HINSTANCE ShellExecuteW(HWND window, const wchar_t* operation, const wchar_t* file, const wchar_t* parameters,
                        const wchar_t* directory, int showCommand);

// ShellExecuteW's result as a number, to compare with 32 and the SE_ERR_ codes.
inline std::intptr_t ShellExecuteResult(HINSTANCE result) { return reinterpret_cast<std::intptr_t>(result); }

}  // namespace platform
