// A console program's start and its output: the command line, detaching from the console,
// formatted output of the C run time to standard output and standard error.
#pragma once

#include "platform/types.h"

namespace platform {

const char* GetCommandLineA();
BOOL FreeConsole();

// printf and fprintf(stderr, ...); the text is flushed at once, so a reader of a pipe sees it
// as it is written.
int PrintStandardOutput(const char* format, ...) __attribute__((format(printf, 1, 2)));
int PrintStandardError(const char* format, ...) __attribute__((format(printf, 1, 2)));

// The class library's initialisation of a program without a main window (its instance, the
// command line and show state); FALSE when it fails.
BOOL AfxWinInit(HMODULE instance, HMODULE previousInstance, const char* commandLine, int showCommand);

}  // namespace platform
