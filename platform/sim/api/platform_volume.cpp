// Drive types and DOS device names of the simulated machine.
#include <algorithm>
#include <string>
#include <vector>

#include "os/blocking.h"
#include "platform/text.h"
#include "platform/volume.h"
#include "sim/machine.h"

namespace platform {
namespace {

// "X:\" or "X:"; the letter in upper case.
std::optional<wchar_t> RootLetter(std::wstring_view root) {
    // Example: "c:\" and "C:" give 'C'. "C:\x" and "C" are refused, and so is "1:" by the range
    // check below.
    if (root.size() < 2 || root.size() > 3 || root[1] != L':' || (root.size() == 3 && root[2] != L'\\')) {
        return std::nullopt;
    }
    const wchar_t letter = AsciiToUpper(root[0]);
    if (letter < L'A' || letter > L'Z') return std::nullopt;
    return letter;
}

bool IsEmpty(const wchar_t* text) { return text == nullptr || *text == L'\0'; }

}  // namespace

// Without a root the call asks about the current directory, which is on the system drive.
UINT GetDriveTypeW(const wchar_t* rootPath) {
    sim::Machine& machine = sim::ActiveMachine();
    sim::TraceEntry entry;
    entry.call = "GetDriveType";
    entry.target = rootPath != nullptr ? rootPath : L"";
    // A null root falls back to C. A root in any other form leaves the letter unset.
    const std::optional<wchar_t> letter = rootPath != nullptr ? RootLetter(rootPath) : L'C';
    const std::shared_ptr<sim::VolumeDevice> volume = letter ? machine.storage().Volume(*letter) : nullptr;
    // An unparsed root or a letter with no volume gives DRIVE_NO_ROOT_DIR. The call always
    // finishes with ERROR_SUCCESS.
    const UINT type = volume ? volume->DriveType() : DRIVE_NO_ROOT_DIR;
    entry.code = type;
    return sim::Finish(machine, entry, type, ERROR_SUCCESS);
}

BOOL DefineDosDeviceW(DWORD flags, const wchar_t* deviceName, const wchar_t* targetPath) {
    sim::Machine& machine = sim::ActiveMachine();
    sim::TraceEntry entry;
    entry.call = "DefineDosDevice";
    entry.flags = flags;
    entry.target = deviceName != nullptr ? deviceName : L"";
    entry.text = targetPath != nullptr ? targetPath : L"";
    // The result is TRUE exactly when the error is ERROR_SUCCESS.
    auto finish = [&](DWORD error) { return sim::Finish(machine, entry, error == ERROR_SUCCESS ? TRUE : FALSE, error); };
    if (IsEmpty(deviceName)) return finish(ERROR_INVALID_PARAMETER);
    if (const auto fault = machine.faults().Take("DefineDosDevice", entry.target)) return finish(*fault);
    // A DOS path stands for the object it names in the DOS device directory.
    const std::wstring target = (flags & DDD_RAW_TARGET_PATH) || IsEmpty(targetPath) ? entry.text : L"\\??\\" + entry.text;
    sim::DeviceNamespace& names = machine.deviceNames();
    if (flags & DDD_REMOVE_DEFINITION) {
        const std::optional<std::wstring_view> which =
            IsEmpty(targetPath) ? std::nullopt : std::optional<std::wstring_view>(target);
        // Without a target no particular definition is named, so the namespace's Remove chooses.
        // Its error becomes the call's result.
        return finish(names.Remove(deviceName, which, (flags & DDD_EXACT_MATCH_ON_REMOVE) != 0));
    }
    // Defining a name needs a target, unlike removing one.
    if (IsEmpty(targetPath)) return finish(ERROR_INVALID_PARAMETER);
    names.Define(deviceName, target);
    return finish(ERROR_SUCCESS);
}

// Without a name the call lists every name that has a definition.
DWORD QueryDosDeviceW(const wchar_t* deviceName, wchar_t* targetPath, DWORD maxCharacters) {
    sim::Machine& machine = sim::ActiveMachine();
    sim::TraceEntry entry;
    entry.call = "QueryDosDevice";
    entry.target = deviceName != nullptr ? deviceName : L"";
    if (const auto fault = machine.faults().Take("QueryDosDevice", entry.target)) {
        return sim::Finish(machine, entry, DWORD{0}, *fault);
    }
    const sim::DeviceNamespace& names = machine.deviceNames();
    // A null name lists the DOS names. A named query lists that name's definitions.
    const std::vector<std::wstring> texts = deviceName != nullptr ? names.Definitions(deviceName) : names.DosNames();
    // An empty list is an error only for a named query. Listing all names with none defined
    // returns the single terminator, a count of 1.
    if (texts.empty() && deviceName != nullptr) return sim::Finish(machine, entry, DWORD{0}, ERROR_FILE_NOT_FOUND);
    std::wstring list;
    // Example: definitions "A" and "BC" make "A", NUL, "BC", NUL, NUL, which is 6 characters. That
    // count, including both terminators, is what the call returns.
    for (const std::wstring& text : texts) list += text + L'\0';
    list += L'\0';
    // The buffer must hold the whole list including the final terminator. Nothing is partly
    // copied.
    if (targetPath == nullptr || list.size() > maxCharacters) {
        return sim::Finish(machine, entry, DWORD{0}, ERROR_INSUFFICIENT_BUFFER);
    }
    std::copy(list.begin(), list.end(), targetPath);
    entry.text = list;
    return sim::Finish(machine, entry, static_cast<DWORD>(list.size()), ERROR_SUCCESS);
}

}  // namespace platform
