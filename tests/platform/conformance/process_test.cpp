// Processes: start by full path, wait, exit code, terminate; the process token; shell execute.
#include <string>

#include "fixture.h"
#include "helper_program.h"
#include "platform/clock.h"
#include "platform/device.h"
#include "platform/file.h"
#include "platform/process.h"
#include "platform/shell.h"
#include "platform/sync.h"
#include "platform/text.h"

namespace conformance {
namespace {

using namespace platform;

class ProcessConformance : public PlatformConformance {
protected:
    BOOL Start(const char* commandLine, PROCESS_INFORMATION* info, const std::string& path = {}) {
        const std::string program = path.empty() ? env->HelperProgramPath() : path;
        std::string command = commandLine;
        STARTUPINFOA startup{};
        startup.cb = sizeof(startup);
        *info = {};
        return CreateProcessA(program.c_str(), command.data(), nullptr, nullptr, FALSE, CREATE_NEW_CONSOLE, nullptr,
                              nullptr, &startup, info);
    }
    BOOL StartAsUser(HANDLE token, const char* commandLine, PROCESS_INFORMATION* info) {
        const std::string program = env->HelperProgramPath();
        std::string command = commandLine;
        STARTUPINFOA startup{};
        startup.cb = sizeof(startup);
        *info = {};
        return CreateProcessAsUserA(token, program.c_str(), command.data(), nullptr, nullptr, FALSE, CREATE_NEW_CONSOLE,
                                    nullptr, nullptr, &startup, info);
    }
    // A copy of this process's token, as a service makes one to start a program elsewhere.
    static ScopedHandle CopyOfOwnToken(DWORD access, TOKEN_TYPE type) {
        HANDLE token = nullptr;
        EXPECT_TRUE(OpenProcessToken(GetCurrentProcess(), TOKEN_ALL_ACCESS, &token));
        const ScopedHandle own(token);
        HANDLE copy = nullptr;
        const SECURITY_IMPERSONATION_LEVEL level = type == TokenPrimary ? SecurityAnonymous : SecurityImpersonation;
        EXPECT_TRUE(DuplicateTokenEx(own.get(), access, nullptr, level, type, &copy));
        return ScopedHandle(copy);
    }
    static DWORD ExitCodeOnceEnded(const PROCESS_INFORMATION& info) {
        const ScopedHandle process(info.hProcess);
        const ScopedHandle thread(info.hThread);
        EXPECT_EQ(WaitForSingleObject(process.get(), INFINITE), WAIT_OBJECT_0);
        DWORD exitCode = 0;
        EXPECT_TRUE(GetExitCodeProcess(process.get(), &exitCode));
        return exitCode;
    }
};

TEST_F(ProcessConformance, AProgramsExitCodeComesBackWhenItEnds) {
    PROCESS_INFORMATION info;
    ASSERT_TRUE(Start(" 42", &info));
    const ScopedHandle process(info.hProcess);
    const ScopedHandle thread(info.hThread);
    EXPECT_NE(info.dwProcessId, 0u);
    EXPECT_EQ(WaitForSingleObject(process.get(), INFINITE), WAIT_OBJECT_0);
    EXPECT_EQ(WaitForSingleObject(thread.get(), INFINITE), WAIT_OBJECT_0);
    DWORD exitCode = 0;
    ASSERT_TRUE(GetExitCodeProcess(process.get(), &exitCode));
    EXPECT_EQ(exitCode, 42u);
}

TEST_F(ProcessConformance, ARunningProgramIsStillActiveUntilTerminated) {
    PROCESS_INFORMATION info;
    ASSERT_TRUE(Start(" wait", &info));
    const ScopedHandle process(info.hProcess);
    CloseHandle(info.hThread);
    EXPECT_EQ(WaitForSingleObject(process.get(), 100), WAIT_TIMEOUT);
    DWORD exitCode = 0;
    ASSERT_TRUE(GetExitCodeProcess(process.get(), &exitCode));
    EXPECT_EQ(exitCode, STILL_ACTIVE);
    ASSERT_TRUE(TerminateProcess(process.get(), 1));
    EXPECT_EQ(WaitForSingleObject(process.get(), 10000), WAIT_OBJECT_0);
    ASSERT_TRUE(GetExitCodeProcess(process.get(), &exitCode));
    EXPECT_EQ(exitCode, 1u);
}

TEST_F(ProcessConformance, AMissingProgramDoesNotStart) {
    PROCESS_INFORMATION info;
    const std::string missing = env->HelperProgramPath() + ".missing.exe";
    EXPECT_FALSE(Start(" 1", &info, missing));
    EXPECT_EQ(GetLastError(), ERROR_FILE_NOT_FOUND);
    EXPECT_EQ(info.hProcess, nullptr);
}

// Giving a copy of one's own token to a new program needs no privilege (Windows 7 and later).
TEST_F(ProcessConformance, AProgramStartsWithACopyOfTheCallersToken) {
    const ScopedHandle primary = CopyOfOwnToken(TOKEN_ALL_ACCESS, TokenPrimary);
    ASSERT_NE(primary.get(), nullptr);
    PROCESS_INFORMATION info;
    ASSERT_TRUE(StartAsUser(primary.get(), " 42", &info));
    EXPECT_NE(info.dwProcessId, 0u);
    EXPECT_EQ(ExitCodeOnceEnded(info), 42u);
}

struct TokenRefusal {
    const char* what;
    DWORD access;  // of the copy
    TOKEN_TYPE type;
    DWORD error;
    bool wineRefuses;
};

TEST_F(ProcessConformance, AStartAsUserNeedsAPrimaryTokenOpenedToBeAssigned) {
    const TokenRefusal refusals[] = {
        {"opened only to query", TOKEN_QUERY, TokenPrimary, ERROR_ACCESS_DENIED, true},
        // Wine starts the program with an impersonation token as well.
        {"an impersonation token", TOKEN_ALL_ACCESS, TokenImpersonation, ERROR_BAD_TOKEN_TYPE, false},
    };
    for (const TokenRefusal& refusal : refusals) {
        SCOPED_TRACE(refusal.what);
        if (env->IsWine() && !refusal.wineRefuses) continue;
        const ScopedHandle token = CopyOfOwnToken(refusal.access, refusal.type);
        PROCESS_INFORMATION info;
        EXPECT_FALSE(StartAsUser(token.get(), " 43", &info));
        EXPECT_EQ(GetLastError(), refusal.error);
        EXPECT_EQ(info.hProcess, nullptr);
    }
    // A handle of another kind is no token.
    const ScopedHandle event(CreateEventA(nullptr, TRUE, FALSE, nullptr));
    PROCESS_INFORMATION info;
    EXPECT_FALSE(StartAsUser(event.get(), " 44", &info));
    EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
}

struct SessionMove {
    const char* what;
    DWORD access;  // of the copy
    DWORD length;
    DWORD error;
    bool wineRefuses;
};

// Moving a token to another session is for the local system only, which the tests do not run
// as. Wine accepts any move of a whole session id and leaves the token where it was.
TEST_F(ProcessConformance, ATokenMovesToAnotherSessionOnlyForTheLocalSystem) {
    constexpr DWORD kAllButSessions = TOKEN_ALL_ACCESS & ~TOKEN_ADJUST_SESSIONID;
    const SessionMove moves[] = {
        {"a short session id", TOKEN_ALL_ACCESS, 2, ERROR_BAD_LENGTH, true},
        {"a token not opened to move", kAllButSessions, sizeof(DWORD), ERROR_ACCESS_DENIED, false},
        {"a caller without the privilege", TOKEN_ALL_ACCESS, sizeof(DWORD), ERROR_PRIVILEGE_NOT_HELD, false},
    };
    for (const SessionMove& move : moves) {
        SCOPED_TRACE(move.what);
        if (env->IsWine() && !move.wineRefuses) continue;
        const ScopedHandle primary = CopyOfOwnToken(move.access, TokenPrimary);
        DWORD session = 1;
        EXPECT_FALSE(SetTokenInformation(primary.get(), TokenSessionId, &session, move.length));
        EXPECT_EQ(GetLastError(), move.error);
    }
}

// Shell execute hands back before the program has done anything: the test waits for its file.
TEST_F(PlatformConformance, ShellExecuteStartsAHiddenProgramWithoutWaitingForIt) {
    const std::wstring file = env->ScratchFolder() + L"\\conformance-shell-execute.txt";
    DeleteFileW(file.c_str());
    const std::wstring program = Utf8ToWide(env->HelperProgramPath());
    const std::wstring parameters = L"write \"" + file + L"\"";
    const HINSTANCE result = ShellExecuteW(nullptr, nullptr, program.c_str(), parameters.c_str(), nullptr, SW_HIDE);
    EXPECT_GT(ShellExecuteResult(result), 32);
    std::string written;
    for (int i = 0; i < 100 && written.empty(); ++i) {
        Sleep(100);
        written = env->ReadFileBytes(file);
    }
    EXPECT_EQ(written, kHelperWrites);
    DeleteFileW(file.c_str());
}

// A program named without a folder is looked for beside the running program before the system
// folder, in the order that Windows documents for finding a program: a copy of the helper
// planted there under the name of a system program is the one that runs.
TEST_F(PlatformConformance, ShellExecuteLooksForAProgramNamedWithoutAFolderBesideTheRunningOneFirst) {
    const std::wstring file = env->ScratchFolder() + L"\\conformance-shell-lookup.txt";
    DeleteFileW(file.c_str());
    env->PlaceHelperCopy(L"sc.exe");
    const std::wstring parameters = L"write \"" + file + L"\"";
    EXPECT_GT(ShellExecuteResult(ShellExecuteW(nullptr, nullptr, L"sc", parameters.c_str(), nullptr, SW_HIDE)), 32);
    std::string written;
    for (int i = 0; i < 100 && written.empty(); ++i) {
        Sleep(100);
        written = env->ReadFileBytes(file);
    }
    EXPECT_EQ(written, kHelperWrites);
    env->RemoveHelperCopy(L"sc.exe");
    DeleteFileW(file.c_str());
}

TEST_F(PlatformConformance, ShellExecuteOfAMissingProgramSaysItIsNotFound) {
    const std::wstring program = env->ScratchFolder() + L"\\no-such-program.exe";
    EXPECT_EQ(ShellExecuteResult(ShellExecuteW(nullptr, nullptr, program.c_str(), nullptr, nullptr, SW_HIDE)), SE_ERR_FNF);
}

}  // namespace
}  // namespace conformance
