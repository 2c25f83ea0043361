// Version test, tick count and sleep, the program's module, the system folder, files, text in
// the ANSI code page.
#include <string>

#include "fixture.h"
#include "platform/clock.h"
#include "platform/file.h"
#include "platform/module.h"
#include "platform/text.h"
#include "platform/version.h"

namespace conformance {
namespace {

using namespace platform;

// Builds a version record from the numbers asked for and a mask that requires each field to be
// greater or equal. It returns whether VerifyVersionInfoW accepts the running system against all
// three fields.
bool AtLeast(DWORD major, DWORD minor, WORD servicePack) {
    OSVERSIONINFOEXW version{};
    version.dwOSVersionInfoSize = sizeof(version);
    version.dwMajorVersion = major;
    version.dwMinorVersion = minor;
    version.wServicePackMajor = servicePack;
    ULONGLONG mask = 0;
    mask = VerSetConditionMask(mask, VER_MAJORVERSION, VER_GREATER_EQUAL);
    mask = VerSetConditionMask(mask, VER_MINORVERSION, VER_GREATER_EQUAL);
    mask = VerSetConditionMask(mask, VER_SERVICEPACKMAJOR, VER_GREATER_EQUAL);
    return VerifyVersionInfoW(&version, VER_MAJORVERSION | VER_MINORVERSION | VER_SERVICEPACKMAJOR, mask) != FALSE;
}

// Each condition takes three bits at three times the bit index of its type: minor (index 0) at
// shift 0, major (index 1) at shift 3, and service-pack major (index 5) at shift 15. So 3, then 3
// + 0x18 = 0x1B, then 0x1B + 0x18000 = 0x1801B.
TEST_F(PlatformConformance, ConditionMaskHoldsThreeBitsPerType) {
    ULONGLONG mask = 0;
    mask = VerSetConditionMask(mask, VER_MINORVERSION, VER_GREATER_EQUAL);
    EXPECT_EQ(mask, 0x3u);
    mask = VerSetConditionMask(mask, VER_MAJORVERSION, VER_GREATER_EQUAL);
    EXPECT_EQ(mask, 0x1Bu);
    mask = VerSetConditionMask(mask, VER_SERVICEPACKMAJOR, VER_GREATER_EQUAL);
    EXPECT_EQ(mask, 0x1801Bu);
}

TEST_F(PlatformConformance, VersionTestIsHierarchical) {
    EXPECT_TRUE(AtLeast(5, 1, 0));
    EXPECT_TRUE(AtLeast(6, 0, 0));
    // A higher major version wins whatever minor version and service pack are asked for.
    EXPECT_TRUE(AtLeast(5, 99, 99));
    // The last error is cleared first so that the check after the call sees only what the version
    // test set.
    SetLastError(0);
    EXPECT_FALSE(AtLeast(99, 0, 0));
    EXPECT_EQ(GetLastError(), ERROR_OLD_WIN_VERSION);
}

TEST_F(PlatformConformance, SleepAdvancesTheTickCount) {
    const DWORD before = GetTickCount();
    Sleep(200);
    const DWORD elapsed = GetTickCount() - before;
    EXPECT_GE(elapsed, 150u);  // the tick count has a resolution of some milliseconds
}

TEST_F(PlatformConformance, TickCount64IsFoundByNameInKernel32) {
    const HMODULE kernel = GetModuleHandleW(L"kernel32");
    ASSERT_NE(kernel, nullptr);
    using TickCount64 = ULONGLONG(PLATFORM_STDCALL*)();
    const auto tickCount64 = reinterpret_cast<TickCount64>(GetProcAddress(kernel, "GetTickCount64"));
    ASSERT_NE(tickCount64, nullptr);
    // Only the low 32 bits are compared with GetTickCount. The unsigned subtraction still gives a
    // small difference when the count has wrapped.
    const DWORD low = static_cast<DWORD>(tickCount64());
    EXPECT_LE(GetTickCount() - low, 1000u);

    // A missing function and a missing module both come back null.
    EXPECT_EQ(GetProcAddress(kernel, "NoSuchFunctionAnywhere"), nullptr);
    EXPECT_EQ(GetModuleHandleW(L"no_such_module_here"), nullptr);
}

TEST_F(PlatformConformance, ProgramPathNamesTheRunningProgram) {
    wchar_t path[MAX_PATH] = {};
    const DWORD length = GetModuleFileNameW(nullptr, path, MAX_PATH);
    ASSERT_GT(length, 0u);
    ASSERT_LT(length, MAX_PATH);
    // The returned length does not include the zero, so the string holds exactly the path.
    const std::wstring text(path, length);
    const std::wstring name = env->ProgramFileName();
    ASSERT_GE(text.size(), name.size());
    // Only the tail is compared, ignoring case, against the program's file name.
    EXPECT_TRUE(EqualsIgnoreAsciiCase(text.substr(text.size() - name.size()), name)) << WideToUtf8(text);
    EXPECT_EQ(text[1], L':');
}

TEST_F(PlatformConformance, ProgramPathIsCutToATooSmallBuffer) {
    wchar_t path[MAX_PATH] = {};
    const DWORD full = GetModuleFileNameW(nullptr, path, MAX_PATH);
    wchar_t small[5];
    std::fill(std::begin(small), std::end(small), L'#');
    SetLastError(0);
    // When the path is cut, the call returns the buffer size, 5, and sets
    // ERROR_INSUFFICIENT_BUFFER.
    EXPECT_EQ(GetModuleFileNameW(nullptr, small, 5), 5u);
    EXPECT_EQ(GetLastError(), ERROR_INSUFFICIENT_BUFFER);
    // Windows since Vista ends the cut path within the buffer; Wine, like Windows XP, does not.
    if (env->IsWine()) {
        EXPECT_EQ(std::wstring(small, 5), std::wstring(path, 5));
    } else {
        EXPECT_EQ(std::wstring(small, 4), std::wstring(path, 4));
        EXPECT_EQ(small[4], L'\0');
    }
    // A full path longer than 5 characters shows that the 5-character result really was cut.
    EXPECT_GT(full, 5u);
}

TEST_F(PlatformConformance, AppendCreatesAndExtendsAFile) {
    const std::wstring file = env->ScratchFolder() + L"\\conformance-append.log";
    // Removes a file left by an earlier run; the result is ignored because the file may not exist.
    DeleteFileW(file.c_str());
    ASSERT_TRUE(AppendToFile(file.c_str(), "first\r\n", 7));
    ASSERT_TRUE(AppendToFile(file.c_str(), "second\r\n", 8));
    EXPECT_EQ(env->ReadFileBytes(file), "first\r\nsecond\r\n");

    EXPECT_TRUE(DeleteFileW(file.c_str()));
    // Reading a file that is gone gives empty bytes.
    EXPECT_EQ(env->ReadFileBytes(file), "");
    EXPECT_FALSE(DeleteFileW(file.c_str()));
    EXPECT_EQ(GetLastError(), ERROR_FILE_NOT_FOUND);
}

TEST_F(PlatformConformance, AppendToAFileInAMissingFolderFails) {
    // AppendToFile does not create the missing folder, so the append fails.
    const std::wstring file = env->ScratchFolder() + L"\\no-such-folder\\x.log";
    EXPECT_FALSE(AppendToFile(file.c_str(), "x", 1));
}

TEST_F(PlatformConformance, SystemFolderIsSystem32OfTheWindowsFolder) {
    wchar_t folder[MAX_PATH] = {};
    const UINT length = GetSystemDirectoryW(folder, MAX_PATH);
    // The path must be longer than a drive root of three characters.
    ASSERT_GT(length, 3u);
    ASSERT_LT(length, MAX_PATH);
    const std::wstring text(folder, length);
    EXPECT_EQ(folder[length], L'\0');
    EXPECT_EQ(text.substr(1, 2), L":\\");
    // The comparison starts at index 2, so the drive letter may be any letter.
    EXPECT_TRUE(EqualsIgnoreAsciiCase(text.substr(2), L"\\Windows\\system32")) << WideToUtf8(text);

    // A buffer too small for the path and its zero gets nothing and learns the size it needs.
    wchar_t small[4] = {L'#', L'#', L'#', L'#'};
    // The needed size counts the zero, so it is length + 1.
    EXPECT_EQ(GetSystemDirectoryW(small, 4), length + 1);
    // A buffer of exactly length characters is still one short, because the zero does not fit.
    EXPECT_EQ(GetSystemDirectoryW(folder, length), length + 1);
    // With room for the zero, the call returns the length without it.
    EXPECT_EQ(GetSystemDirectoryW(folder, length + 1), length);
}

// The code page of Wine here and the simulator's agree on these bytes.
TEST_F(PlatformConformance, AnsiTextBecomesWideText) {
    // The trailing spaces are kept as they are.
    EXPECT_EQ(AnsiToWide("ST3500418AS  "), L"ST3500418AS  ");
    EXPECT_EQ(AnsiToWide(""), L"");
    // An embedded zero is converted like any other byte, and the length of 3 is kept.
    EXPECT_EQ(AnsiToWide(std::string_view("A\0B", 3)), std::wstring(L"A\0B", 3));
    EXPECT_EQ(AnsiToWide("Caf\xE9 \xC5"), L"Caf\u00E9 \u00C5");
}

}  // namespace
}  // namespace conformance
