// What the service looks up of the system: functions of kernel32 by name, the version as
// GetVersionExA reports it, the program's 8-bit path, file existence.
#include <string>

#include "fixture.h"
#include "platform/file_access.h"
#include "platform/module.h"
#include "platform/os_version.h"
#include "platform/process.h"
#include "platform/text.h"

namespace conformance {
namespace {

using namespace platform;

TEST_F(PlatformConformance, IsWow64ProcessAnswersForTheRunningProgram) {
    using IsWow64Process = BOOL(PLATFORM_STDCALL*)(HANDLE, BOOL*);
    const auto isWow64 = reinterpret_cast<IsWow64Process>(GetProcAddress(GetModuleHandleA("kernel32"), "IsWow64Process"));
    ASSERT_NE(isWow64, nullptr);
    BOOL answer = TRUE;
    ASSERT_TRUE(isWow64(GetCurrentProcess(), &answer));
    EXPECT_FALSE(answer);  // the test programs are 64-bit ones
}

TEST_F(PlatformConformance, TheConsoleSessionIsFoundInALoadedKernel32) {
    const HMODULE kernel = LoadLibraryA("kernel32.dll");
    ASSERT_NE(kernel, nullptr);
    using Query = DWORD(PLATFORM_STDCALL*)();
    const auto query = reinterpret_cast<Query>(GetProcAddress(kernel, "WTSGetActiveConsoleSessionId"));
    ASSERT_NE(query, nullptr);
    EXPECT_NE(query(), 0xFFFFFFFFu);  // a console session is attached
    EXPECT_TRUE(FreeLibrary(kernel));
    EXPECT_EQ(LoadLibraryA("no_such_library_here.dll"), nullptr);
}

TEST_F(PlatformConformance, TheVersionIsReportedToAStructureOfItsSize) {
    OSVERSIONINFOA version{};
    version.dwOSVersionInfoSize = sizeof(version);
    ASSERT_TRUE(GetVersionExA(&version));
    EXPECT_GE(version.dwMajorVersion, 5u);
    EXPECT_EQ(version.dwPlatformId, 2u);
    version.dwOSVersionInfoSize = 12;
    EXPECT_FALSE(GetVersionExA(&version));
}

TEST_F(PlatformConformance, TheNarrowProgramPathIsTheWideOne) {
    char narrow[MAX_PATH] = {};
    wchar_t wide[MAX_PATH] = {};
    const DWORD length = GetModuleFileNameA(nullptr, narrow, MAX_PATH);
    ASSERT_GT(length, 0u);
    ASSERT_EQ(GetModuleFileNameW(nullptr, wide, MAX_PATH), length);
    EXPECT_EQ(Utf8ToWide(std::string(narrow, length)), std::wstring(wide, length));
    EXPECT_EQ(GetModuleHandleA(nullptr), GetModuleHandleW(nullptr));
}

TEST_F(PlatformConformance, AccessTellsWhetherAFileExists) {
    EXPECT_EQ(platform::_access(env->HelperProgramPath().c_str(), 0), 0);
    EXPECT_EQ(platform::_access((env->HelperProgramPath() + ".missing").c_str(), 0), -1);
}

}  // namespace
}  // namespace conformance
