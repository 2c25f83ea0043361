/*
 * Forwards process creation, exit-code, termination and token calls to Windows. This layer's
 * structures are passed by reinterpret cast, so the static size checks guard that each matches its
 * native counterpart. Enumeration arguments are converted by static cast instead.
 */
#include "platform/process.h"

#include <windows.h>

namespace platform {
namespace {

// A size mismatch here would let Windows read or write past the end of the caller's structure.
static_assert(sizeof(::STARTUPINFOA) == sizeof(platform::STARTUPINFOA));
static_assert(sizeof(::PROCESS_INFORMATION) == sizeof(platform::PROCESS_INFORMATION));
static_assert(sizeof(::SECURITY_ATTRIBUTES) == sizeof(platform::SECURITY_ATTRIBUTES));

::LPSECURITY_ATTRIBUTES Native(platform::SECURITY_ATTRIBUTES* attributes) {
    // A null pointer stays null, which Windows takes as default security.
    return reinterpret_cast<::LPSECURITY_ATTRIBUTES>(attributes);
}

}  // namespace

HANDLE GetCurrentProcess() { return ::GetCurrentProcess(); }

BOOL CreateProcessA(const char* applicationName, char* commandLine, platform::SECURITY_ATTRIBUTES* processAttributes,
                    platform::SECURITY_ATTRIBUTES* threadAttributes, BOOL inheritHandles, DWORD creationFlags,
                    void* environment, const char* currentDirectory, platform::STARTUPINFOA* startupInfo,
                    platform::PROCESS_INFORMATION* processInformation) {
    // On success the new process and thread handles arrive in processInformation, and the caller
    // must close both.
    return ::CreateProcessA(applicationName, commandLine, Native(processAttributes), Native(threadAttributes),
                            inheritHandles, creationFlags, environment, currentDirectory,
                            reinterpret_cast<::LPSTARTUPINFOA>(startupInfo),
                            reinterpret_cast<::LPPROCESS_INFORMATION>(processInformation));
}

// Works like CreateProcessA, but the new process runs under the given token's security context.
BOOL CreateProcessAsUserA(HANDLE token, const char* applicationName, char* commandLine,
                          platform::SECURITY_ATTRIBUTES* processAttributes,
                          platform::SECURITY_ATTRIBUTES* threadAttributes, BOOL inheritHandles, DWORD creationFlags,
                          void* environment, const char* currentDirectory, platform::STARTUPINFOA* startupInfo,
                          platform::PROCESS_INFORMATION* processInformation) {
    return ::CreateProcessAsUserA(token, applicationName, commandLine, Native(processAttributes),
                                  Native(threadAttributes), inheritHandles, creationFlags, environment,
                                  currentDirectory, reinterpret_cast<::LPSTARTUPINFOA>(startupInfo),
                                  reinterpret_cast<::LPPROCESS_INFORMATION>(processInformation));
}

// The code is read into a local so that a null exitCode is tolerated; the result still reports
// whether the query worked.
BOOL GetExitCodeProcess(HANDLE process, DWORD* exitCode) {
    ::DWORD code = 0;
    const BOOL result = ::GetExitCodeProcess(process, &code);
    if (exitCode != nullptr) *exitCode = code;
    return result;
}

// exitCode becomes the terminated process's exit code.
BOOL TerminateProcess(HANDLE process, UINT exitCode) { return ::TerminateProcess(process, exitCode); }

BOOL OpenProcessToken(HANDLE process, DWORD desiredAccess, HANDLE* token) {
    return ::OpenProcessToken(process, desiredAccess, token);
}

// The enumerations are cast by value, so this layer's constants must equal the native ones.
BOOL DuplicateTokenEx(HANDLE token, DWORD desiredAccess, platform::SECURITY_ATTRIBUTES* attributes,
                      platform::SECURITY_IMPERSONATION_LEVEL level, platform::TOKEN_TYPE type, HANDLE* newToken) {
    return ::DuplicateTokenEx(token, desiredAccess, Native(attributes),
                              static_cast<::SECURITY_IMPERSONATION_LEVEL>(level), static_cast<::TOKEN_TYPE>(type),
                              newToken);
}

BOOL SetTokenInformation(HANDLE token, platform::TOKEN_INFORMATION_CLASS informationClass, void* information,
                         DWORD length) {
    return ::SetTokenInformation(token, static_cast<::TOKEN_INFORMATION_CLASS>(informationClass), information,
                                 length);
}

}  // namespace platform
