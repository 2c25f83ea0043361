// Processes: start by full path, wait, exit code, terminate; the process token.
#include <string>

#include "fixture.h"
#include "platform/device.h"
#include "platform/process.h"
#include "platform/sync.h"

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

TEST_F(ProcessConformance, TheProcessTokenDuplicatesAsAPrimaryToken) {
    HANDLE token = nullptr;
    ASSERT_TRUE(OpenProcessToken(GetCurrentProcess(), TOKEN_ALL_ACCESS, &token));
    const ScopedHandle own(token);
    HANDLE duplicate = nullptr;
    ASSERT_TRUE(DuplicateTokenEx(own.get(), TOKEN_ALL_ACCESS, nullptr, SecurityAnonymous, TokenPrimary, &duplicate));
    const ScopedHandle primary(duplicate);
    EXPECT_NE(primary.get(), nullptr);
    // Moving it to another session is for the local system only; the tests do not run as it.
    // Wine does not check the privilege.
    DWORD session = 1;
    if (!env->IsWine()) {
        EXPECT_FALSE(SetTokenInformation(primary.get(), TokenSessionId, &session, sizeof(session)));
        EXPECT_EQ(GetLastError(), ERROR_PRIVILEGE_NOT_HELD);
    }
}

}  // namespace
}  // namespace conformance
