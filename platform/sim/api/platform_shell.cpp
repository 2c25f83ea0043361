// Shell execute on the simulated machine: the program starts as the caller's (its session and
// account), is recorded in the process table with its show command and current folder, and is
// not waited for.
#include <memory>
#include <string>
#include <utility>

#include "os/blocking.h"
#include "platform/process.h"
#include "platform/shell.h"
#include "platform/text.h"
#include "sim/machine.h"

namespace platform {
namespace {

// Any result above 32 means success; Windows gives an instance-like number.
constexpr std::intptr_t kStarted = 42;
constexpr DWORD kNoAssociation = 1155;

HINSTANCE Result(std::intptr_t value) { return reinterpret_cast<HINSTANCE>(value); }

std::intptr_t ShellError(DWORD error) {
    switch (error) {
        case ERROR_FILE_NOT_FOUND: return SE_ERR_FNF;
        case ERROR_PATH_NOT_FOUND: return SE_ERR_PNF;
        case ERROR_BAD_EXE_FORMAT: return SE_ERR_BAD_FORMAT;
        default: return SE_ERR_ACCESSDENIED;
    }
}

// A file named without a folder is looked up as Windows looks it up for the caller.
std::wstring ProgramPath(sim::Machine& machine, std::wstring_view file) {
    if (file.find_first_of(L"\\:") != std::wstring_view::npos) return std::wstring(file);
    return machine.processes().FindProgram(machine.processes().Current(), file);
}

DWORD FolderError(sim::Machine& machine, const std::wstring& path) {
    const std::size_t folderEnd = path.rfind(L'\\');
    if (folderEnd != std::wstring::npos && !machine.files().Exists(path.substr(0, folderEnd))) {
        return ERROR_PATH_NOT_FOUND;
    }
    return ERROR_FILE_NOT_FOUND;
}

}  // namespace

HINSTANCE ShellExecuteW(HWND, const wchar_t* operation, const wchar_t* file, const wchar_t* parameters,
                        const wchar_t* directory, int showCommand) {
    sim::Machine& machine = sim::ActiveMachine();
    sim::TraceEntry entry;
    entry.call = "ShellExecute";
    entry.text = parameters != nullptr ? parameters : L"";
    entry.flags = static_cast<DWORD>(showCommand);
    auto fail = [&](DWORD error) {
        sim::Finish(machine, entry, 0, error);
        return Result(ShellError(error));
    };
    if (file == nullptr || *file == L'\0') return fail(ERROR_FILE_NOT_FOUND);
    const std::wstring path = ProgramPath(machine, file);
    entry.target = path;
    if (operation != nullptr && !EqualsIgnoreAsciiCase(operation, L"open")) {
        sim::Finish(machine, entry, 0, kNoAssociation);
        return Result(SE_ERR_NOASSOC);
    }
    if (!machine.files().Exists(path)) return fail(FolderError(machine, path));
    if (const auto fault = machine.faults().Take("ShellExecute", path)) return fail(*fault);

    const sim::Process& caller = machine.processes().Current();
    sim::ProcessStart start;
    start.call = "ShellExecute";
    start.applicationName = path;
    // Appended piece by piece: g++ 12 at -O3 takes a literal + std::string for an overlap
    // (-Wrestrict).
    start.commandLine.append("\"").append(WideToUtf8(path)).append("\"");
    if (!entry.text.empty()) start.commandLine.append(" ").append(WideToUtf8(entry.text));
    start.sessionId = caller.start.sessionId;
    start.localSystem = caller.start.localSystem;
    start.showCommand = showCommand;
    // The program runs in the folder given, else in the caller's.
    if (directory != nullptr) start.currentFolder = directory;
    std::shared_ptr<sim::Process> process;
    if (const DWORD error = machine.processes().Start(start, {}, &process)) return fail(error);
    entry.bytes = process->id;
    sim::Finish(machine, entry, 0, ERROR_SUCCESS);
    return Result(kStarted);
}

}  // namespace platform
