// Modules of the simulated machine: the program itself, the system folder and the system
// functions looked up by name, each present from the Windows version that brought it.
#include <cstring>
#include <string>

#include "os/blocking.h"
#include "platform/module.h"
#include "platform/setup_api.h"
#include "platform/text.h"
#include "sim/machine.h"

namespace sim {
// The device property reader of platform_setup_api.cpp.
platform::BOOL PLATFORM_STDCALL SimSetupDiGetDevicePropertyW(platform::HDEVINFO, platform::SP_DEVINFO_DATA*,
                                                             const platform::DEVPROPKEY*, platform::DEVPROPTYPE*,
                                                             platform::BYTE*, platform::DWORD, platform::DWORD*,
                                                             platform::DWORD);
}  // namespace sim

namespace platform {
namespace {

// The handles are fixed values, so the same module always has the same handle.
struct Module {
    const wchar_t* name;  // without ".dll"; null for the program
    std::uintptr_t handle;
};

// The program must come first: GetModuleHandleW(nullptr) and GetModuleFileNameW use element 0.
constexpr Module kModules[] = {
    {nullptr, 0x00400000},
    {L"kernel32", 0x77000000},
    {L"setupapi", 0x77100000},
};

// Read from the simulated machine's clock, not the host's.
ULONGLONG PLATFORM_STDCALL SimGetTickCount64() { return sim::ActiveMachine().clock().NowMilliseconds(); }

// Only the current-process pseudo-handle -1 is accepted; any other handle, or a null output, fails
// with ERROR_INVALID_PARAMETER.
BOOL PLATFORM_STDCALL SimIsWow64Process(HANDLE process, BOOL* isWow64) {
    constexpr auto kCurrentProcess = static_cast<std::intptr_t>(-1);
    if (isWow64 == nullptr || reinterpret_cast<std::intptr_t>(process) != kCurrentProcess) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    *isWow64 = sim::ActiveMachine().version().RunsUnderWow64() ? TRUE : FALSE;
    return TRUE;
}

DWORD PLATFORM_STDCALL SimWTSGetActiveConsoleSessionId() { return sim::ActiveMachine().processes().ConsoleSessionId(); }

// module must equal a handle in kModules, since GetProcAddress compares the two.
struct Export {
    std::uintptr_t module;
    const char* name;
    FARPROC function;
    DWORD sinceMajor;
    DWORD sinceMinor;
};

const Export kExports[] = {
    {0x77000000, "GetTickCount64", reinterpret_cast<FARPROC>(&SimGetTickCount64), 6, 0},
    {0x77000000, "IsWow64Process", reinterpret_cast<FARPROC>(&SimIsWow64Process), 5, 1},
    {0x77000000, "WTSGetActiveConsoleSessionId", reinterpret_cast<FARPROC>(&SimWTSGetActiveConsoleSessionId), 5, 1},
    {0x77100000, "SetupDiGetDevicePropertyW", reinterpret_cast<FARPROC>(&sim::SimSetupDiGetDevicePropertyW), 6, 0},
};

// Example: a 6.1 machine against 6.0 gives true, 5.2 against 5.1 true, 5.1 against 6.0 false.
bool RunsAtLeast(DWORD major, DWORD minor) {
    const sim::WindowsVersion& version = sim::ActiveMachine().version();
    return version.major > major || (version.major == major && version.minor >= minor);
}

// The program of the calling thread's process: a program the machine started, or the one the
// test runs as.
std::wstring ProgramPath() {
    sim::Machine& machine = sim::ActiveMachine();
    sim::Process& process = machine.processes().Current();
    // Comparing addresses picks out the main program's own entry.
    if (&process == &machine.processes().MainProgram()) return machine.ModulePath();
    return process.start.applicationName;
}

}  // namespace

// A buffer that is null or too small gets the needed size, terminator included; success returns
// the length without it. Example: for a 19-character folder, size 10 returns 20 and size 20
// returns 19.
UINT GetSystemDirectoryW(wchar_t* buffer, UINT size) {
    const std::wstring_view folder = sim::kSystemFolder;
    const auto needed = static_cast<UINT>(folder.size() + 1);
    if (buffer == nullptr || size < needed) return needed;
    std::wmemcpy(buffer, folder.data(), folder.size());
    buffer[folder.size()] = L'\0';
    return needed - 1;
}

DWORD GetModuleFileNameW(HMODULE module, wchar_t* buffer, DWORD size) {
    // Null and the program's handle both name the program.
    if (module != nullptr && module != reinterpret_cast<HMODULE>(kModules[0].handle)) {
        SetLastError(ERROR_INVALID_HANDLE);  // the simulated system modules have no files
        return 0;
    }
    const std::wstring path = ProgramPath();
    if (buffer == nullptr || size == 0) {
        SetLastError(ERROR_INSUFFICIENT_BUFFER);
        return 0;
    }
    // Room is needed for the terminator too: a 20-character path needs a size of at least 21.
    if (path.size() < size) {
        std::wmemcpy(buffer, path.c_str(), path.size() + 1);
        SetLastError(ERROR_SUCCESS);
        return static_cast<DWORD>(path.size());
    }
    // Too small: the truncated path, terminated within the buffer.
    std::wmemcpy(buffer, path.c_str(), size - 1);
    buffer[size - 1] = L'\0';
    SetLastError(ERROR_INSUFFICIENT_BUFFER);
    return size;
}

HMODULE GetModuleHandleW(const wchar_t* moduleName) {
    if (moduleName == nullptr) return reinterpret_cast<HMODULE>(kModules[0].handle);
    // Matching ignores ASCII case, and a ".dll" suffix is dropped only when something comes before
    // it: "KERNEL32.DLL" becomes "KERNEL32" and matches kernel32.
    std::wstring name = AsciiUpper(moduleName);
    if (name.size() > 4 && name.ends_with(L".DLL")) name.resize(name.size() - 4);
    for (const Module& module : kModules) {
        // The program's entry has no name, so only a null name reaches it.
        if (module.name != nullptr && EqualsIgnoreAsciiCase(module.name, name)) {
            return reinterpret_cast<HMODULE>(module.handle);
        }
    }
    constexpr DWORD kModuleNotFound = 126;
    SetLastError(kModuleNotFound);
    return nullptr;
}

// The name must match exactly, case included, in the given module, and the machine's version must
// be at least the entry's. On an older version the function looks absent, with the same error as
// an unknown name.
FARPROC GetProcAddress(HMODULE module, const char* procName) {
    constexpr DWORD kProcNotFound = 127;
    if (procName != nullptr) {
        for (const Export& entry : kExports) {
            if (reinterpret_cast<HMODULE>(entry.module) == module && std::strcmp(entry.name, procName) == 0 &&
                RunsAtLeast(entry.sinceMajor, entry.sinceMinor)) {
                return entry.function;
            }
        }
    }
    SetLastError(kProcNotFound);
    return nullptr;
}

}  // namespace platform

namespace platform {

// Uses GetModuleFileNameW with a wide buffer of the same size, so truncation and the returned
// length are the same as for the wide call.
DWORD GetModuleFileNameA(HMODULE module, char* buffer, DWORD size) {
    if (buffer == nullptr || size == 0) {
        SetLastError(ERROR_INSUFFICIENT_BUFFER);
        return 0;
    }
    std::wstring wide(size, L'\0');
    const DWORD length = GetModuleFileNameW(module, wide.data(), size);
    if (length == 0) return 0;
    // Keeps the wide call's last error, ERROR_SUCCESS or ERROR_INSUFFICIENT_BUFFER, as the final
    // one.
    const DWORD error = GetLastError();
    // 8-bit paths of the simulated machine are ASCII.
    for (DWORD i = 0; i < size; ++i) buffer[i] = static_cast<char>(wide[i]);
    SetLastError(error);
    return length;
}

HMODULE GetModuleHandleA(const char* moduleName) {
    if (moduleName == nullptr) return GetModuleHandleW(nullptr);
    // The name is read as UTF-8.
    return GetModuleHandleW(Utf8ToWide(moduleName).c_str());
}

// Loads and frees are traced with the module's handle as the position, so that a test can see
// each load freed again.
HMODULE LoadLibraryA(const char* fileName) {
    sim::Machine& machine = sim::ActiveMachine();
    sim::TraceEntry entry;
    entry.call = "LoadLibrary";
    // A null name is traced without a target.
    if (fileName == nullptr) return sim::Finish<HMODULE>(machine, entry, nullptr, ERROR_INVALID_PARAMETER);
    entry.target = sim::Widen(fileName);
    const HMODULE module = GetModuleHandleA(fileName);  // only the system's modules are here, always loaded
    entry.position = reinterpret_cast<std::uintptr_t>(module);
    // An unknown name gives null with the last error GetModuleHandleW set.
    return sim::Finish(machine, entry, module, module != nullptr ? ERROR_SUCCESS : GetLastError());
}

// No reference count is kept: each free of a kernel32 or setupapi handle succeeds. The program's
// handle and unknown handles fail with ERROR_INVALID_HANDLE.
BOOL FreeLibrary(HMODULE module) {
    sim::Machine& machine = sim::ActiveMachine();
    sim::TraceEntry entry;
    entry.call = "FreeLibrary";
    entry.position = reinterpret_cast<std::uintptr_t>(module);
    for (const Module& known : kModules) {
        if (known.name != nullptr && reinterpret_cast<HMODULE>(known.handle) == module) {
            entry.target = known.name;
            return sim::Finish(machine, entry, TRUE, ERROR_SUCCESS);
        }
    }
    return sim::Finish(machine, entry, FALSE, ERROR_INVALID_HANDLE);
}

}  // namespace platform
