// Processes: start a program plainly or with a token (in the token's session), exit code,
// terminate; the process token, its duplicate and its session.
#pragma once

#include "platform/security_attributes.h"
#include "platform/types.h"

namespace platform {

struct STARTUPINFOA {
    DWORD cb;
    char* lpReserved;
    char* lpDesktop;
    char* lpTitle;
    DWORD dwX;
    DWORD dwY;
    DWORD dwXSize;
    DWORD dwYSize;
    DWORD dwXCountChars;
    DWORD dwYCountChars;
    DWORD dwFillAttribute;
    DWORD dwFlags;
    WORD wShowWindow;
    WORD cbReserved2;
    BYTE* lpReserved2;
    HANDLE hStdInput;
    HANDLE hStdOutput;
    HANDLE hStdError;
};

struct PROCESS_INFORMATION {
    HANDLE hProcess;
    HANDLE hThread;
    DWORD dwProcessId;
    DWORD dwThreadId;
};

static_assert(sizeof(void*) != 4 || sizeof(STARTUPINFOA) == 68);
static_assert(sizeof(void*) != 4 || sizeof(PROCESS_INFORMATION) == 16);

// The exit code of a process that still runs.
inline constexpr DWORD STILL_ACTIVE = 259;

// Creation flags.
inline constexpr DWORD CREATE_NEW_CONSOLE = 0x00000010u;

// Token access rights.
inline constexpr DWORD TOKEN_ASSIGN_PRIMARY = 0x0001u;
inline constexpr DWORD TOKEN_DUPLICATE = 0x0002u;
inline constexpr DWORD TOKEN_QUERY = 0x0008u;
inline constexpr DWORD TOKEN_ADJUST_SESSIONID = 0x0100u;
inline constexpr DWORD TOKEN_ALL_ACCESS = 0x000F01FFu;

enum SECURITY_IMPERSONATION_LEVEL {
    SecurityAnonymous = 0,
    SecurityIdentification = 1,
    SecurityImpersonation = 2,
    SecurityDelegation = 3,
};

enum TOKEN_TYPE {
    TokenPrimary = 1,
    TokenImpersonation = 2,
};

enum TOKEN_INFORMATION_CLASS {
    TokenSessionId = 12,
};

inline constexpr DWORD ERROR_BAD_LENGTH = 24;
inline constexpr DWORD ERROR_BAD_EXE_FORMAT = 193;
inline constexpr DWORD ERROR_PRIVILEGE_NOT_HELD = 1314;
inline constexpr DWORD ERROR_BAD_TOKEN_TYPE = 1349;

// The pseudo handle of the calling process; it needs no closing.
HANDLE GetCurrentProcess();

// Starts the program `applicationName` (a full path: nothing is searched for) with the command
// line, which the call may change while it runs. On success the process and thread handles
// are the caller's to close.
BOOL CreateProcessA(const char* applicationName, char* commandLine, SECURITY_ATTRIBUTES* processAttributes,
                    SECURITY_ATTRIBUTES* threadAttributes, BOOL inheritHandles, DWORD creationFlags,
                    void* environment, const char* currentDirectory, STARTUPINFOA* startupInfo,
                    PROCESS_INFORMATION* processInformation);

// The same with a primary token: the program runs as the token's user in the token's session.
BOOL CreateProcessAsUserA(HANDLE token, const char* applicationName, char* commandLine,
                          SECURITY_ATTRIBUTES* processAttributes, SECURITY_ATTRIBUTES* threadAttributes,
                          BOOL inheritHandles, DWORD creationFlags, void* environment,
                          const char* currentDirectory, STARTUPINFOA* startupInfo,
                          PROCESS_INFORMATION* processInformation);

// STILL_ACTIVE while the process runs.
BOOL GetExitCodeProcess(HANDLE process, DWORD* exitCode);
BOOL TerminateProcess(HANDLE process, UINT exitCode);

BOOL OpenProcessToken(HANDLE process, DWORD desiredAccess, HANDLE* token);
BOOL DuplicateTokenEx(HANDLE token, DWORD desiredAccess, SECURITY_ATTRIBUTES* attributes,
                      SECURITY_IMPERSONATION_LEVEL level, TOKEN_TYPE type, HANDLE* newToken);
// Moving a token to another session (TokenSessionId, a DWORD) needs the privilege to act as
// part of the operating system, which the local system account has.
BOOL SetTokenInformation(HANDLE token, TOKEN_INFORMATION_CLASS informationClass, void* information,
                         DWORD length);

}  // namespace platform
