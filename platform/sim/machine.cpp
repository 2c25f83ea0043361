/*
 * Builds the simulated machine from its parts and tells platform calls which machine is theirs.
 * The constructor ties the file drives, the WMI objects and the PnP devices to the storage, so
 * each look derives them from the disks present at that moment. A device added at
 * "\\.\PhysicalDriveN" that is a PhysicalDisk joins the storage by its number; any other device is
 * named in the device namespace under a name of its own. ActiveMachine picks a thread's own
 * binding first, then the machine made active by ScopedActiveMachine.
 */
#include "sim/machine.h"

#include <atomic>
#include <cstdio>
#include <cstdlib>

#include "platform/message_box.h"
#include "platform/text.h"
#include "os/windows_programs.h"
#include "sim/devices/physical_disk.h"
#include "sim/devices/storage_pnp.h"
#include "sim/devices/storage_wmi.h"

namespace sim {
namespace {

// The machine of every thread that has no binding of its own; ScopedActiveMachine sets it.
std::atomic<Machine*> activeMachine{nullptr};
thread_local Machine* threadMachine = nullptr;

constexpr std::wstring_view kDevicePrefix = L"\\\\.\\";
constexpr std::wstring_view kPhysicalDrive = L"PHYSICALDRIVE";

// The name of a "\\.\name" path, or the whole path.
std::wstring_view DosName(std::wstring_view path) {
    return path.starts_with(kDevicePrefix) ? path.substr(kDevicePrefix.size()) : path;
}

// n of "\\.\PhysicalDriven".
std::optional<int> DriveNumber(std::wstring_view path) {
    // Only the name part compares without regard to case; "\\.\physicaldrive12" gives
    // "PHYSICALDRIVE12" and then 12. The prefix is checked on the path, since DosName returns a
    // path without it whole.
    const std::wstring name = platform::AsciiUpper(DosName(path));
    if (!path.starts_with(kDevicePrefix) || !name.starts_with(kPhysicalDrive)) return std::nullopt;
    const std::wstring digits = name.substr(kPhysicalDrive.size());
    // At most four digits, so the call to stoi cannot overflow.
    if (digits.empty() || digits.size() > 4 || digits.find_first_not_of(L"0123456789") != std::wstring::npos) {
        return std::nullopt;
    }
    return std::stoi(digits);
}

// A device of a test that is not a physical drive stands under a name of its own.
std::wstring OwnNtName(std::wstring_view path) { return L"\\Device\\Sim\\" + std::wstring(DosName(path)); }

}  // namespace

Machine::Machine()
    : registry_(version_),
      storage_(deviceNames_),
      messageBoxAnswer_(platform::IDOK),
      services_(clock_),
      hiddenDialogs_(clock_),
      processes_(*this, clock_, files_, handles_) {
    // Drive C always exists; any other letter exists only while the storage has a volume for it.
    files_.SetDrives([this](wchar_t drive) { return drive == L'C' || storage_.Volume(drive) != nullptr; });
    wmi_.SetDeriver([this](WmiContents& contents) { DeriveStorageWmi(storage_, contents); });
    pnpDevices_.SetDeriver([this] { return DeriveStoragePnpDevices(storage_); });
    SetModulePath(L"C:\\Oculon\\Oculon.exe");
    InstallWindowsPrograms(processes_, services_, kSystemFolder);
    // When a process is released, its hidden dialogs are destroyed and the services learn that it
    // ended.
    processes_.SetReleaseHook([this](platform::DWORD processId) {
        hiddenDialogs_.DestroyOwnedBy(processId);
        services_.ProcessEnded(processId);
    });
}

// Processes refer to this machine and to its clock, files and handles, so they are shut down while
// all of those still exist.
Machine::~Machine() { processes_.Shutdown(); }

void Machine::SetModulePath(std::wstring path) {
    modulePath_ = std::move(path);
    const std::size_t folderEnd = modulePath_.rfind(L'\\');
    // "C:\Oculon\Oculon.exe" creates "C:\Oculon"; a path without a backslash creates no folder.
    if (folderEnd != std::wstring::npos) files_.CreateFolder(modulePath_.substr(0, folderEnd));
}

void Machine::AddDevice(const std::wstring& path, std::shared_ptr<Device> device) {
    // Removing first lets a new device replace whatever was at the path, in either of its two
    // forms.
    RemoveDevice(path);
    if (auto disk = std::dynamic_pointer_cast<PhysicalDisk>(device); disk && DriveNumber(path)) {
        storage_.AddDiskByBus(std::move(disk), *DriveNumber(path));
        return;
    }
    // It takes the name over from a device a driver made there (a test's port device at
    // "\\.\ScsiN:", say).
    const std::wstring ntName = OwnNtName(path);
    deviceNames_.AddDevice(ntName, std::move(device));
    deviceNames_.Define(DosName(path), ntName);
}

void Machine::RemoveDevice(const std::wstring& path) {
    // Both forms are removed, since either kind of device may stand at a drive path.
    if (const std::optional<int> drive = DriveNumber(path)) storage_.RemoveDisk(*drive);
    const std::wstring ntName = OwnNtName(path);
    deviceNames_.RemoveDevice(ntName);
    deviceNames_.RemoveDefinitionsOf(DosName(path), ntName);
}

std::shared_ptr<Device> Machine::FindDevice(std::wstring_view path) const { return deviceNames_.Open(path); }

std::vector<MessageBoxRecord> Machine::MessageBoxes() const {
    std::lock_guard lock(mutex_);
    return messageBoxes_;
}

void Machine::RecordMessageBox(MessageBoxRecord record) {
    std::lock_guard lock(mutex_);
    messageBoxes_.push_back(std::move(record));
}

ScopedActiveMachine::ScopedActiveMachine(Machine& machine) : previous_(activeMachine.exchange(&machine)) {}

// Restores the machine that was active before, so nested scopes must end in reverse order.
ScopedActiveMachine::~ScopedActiveMachine() { activeMachine.store(previous_); }

void BindThreadToMachine(Machine* machine) { threadMachine = machine; }

Machine& ActiveMachine() {
    // A thread's own binding wins over the process-wide machine.
    Machine* machine = threadMachine != nullptr ? threadMachine : activeMachine.load();
    if (machine == nullptr) {
        std::fputs("sim: a platform call was made with no active machine\n", stderr);
        std::abort();
    }
    return *machine;
}

bool HasActiveMachine() { return threadMachine != nullptr || activeMachine.load() != nullptr; }

}  // namespace sim
