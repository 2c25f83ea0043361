// A simulated Windows machine. The platform calls of the host build reach the machine that is
// active (see ScopedActiveMachine); tests build one per test, the demo program loads one.
#pragma once

#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "platform/types.h"
#include "sim/devices/device.h"
#include "sim/devices/device_namespace.h"
#include "sim/devices/storage_topology.h"
#include "sim/faults.h"
#include "sim/os/clock.h"
#include "sim/os/com.h"
#include "sim/os/file_system.h"
#include "sim/handles.h"
#include "sim/os/hidden_dialogs.h"
#include "sim/os/pnp_devices.h"
#include "sim/os/processes.h"
#include "sim/os/registry.h"
#include "sim/os/services.h"
#include "sim/os/wmi_faults.h"
#include "sim/os/wmi_repository.h"
#include "sim/trace.h"
#include "sim/windows_version.h"

namespace sim {

// The folder of Windows' own programs (GetSystemDirectoryW).
inline constexpr wchar_t kSystemFolder[] = L"C:\\Windows\\system32";

struct MessageBoxRecord {
    std::wstring text;
    platform::UINT type = 0;
};

class Machine {
public:
    Machine();
    ~Machine();
    Machine(const Machine&) = delete;
    Machine& operator=(const Machine&) = delete;

    WindowsVersion& version() { return version_; }
    VirtualClock& clock() { return clock_; }
    FileSystem& files() { return files_; }
    HandleTable& handles() { return handles_; }
    Faults& faults() { return faults_; }
    Trace& trace() { return trace_; }
    Registry& registry() { return registry_; }
    ProcessTable& processes() { return processes_; }
    ServiceControlManager& services() { return services_; }
    HiddenDialogs& hiddenDialogs() { return hiddenDialogs_; }
    WmiRepository& wmi() { return wmi_; }
    // The Plug and Play devices: the storage controllers', and those a test adds of its own.
    PnpDevices& pnpDevices() { return pnpDevices_; }
    WmiFaults& wmiFaults() { return wmiFaults_; }
    ComState& com() { return com_; }
    // The device names CreateFile opens and DefineDosDevice changes.
    DeviceNamespace& deviceNames() { return deviceNames_; }
    // Controllers, physical drives and volumes; the WMI objects are derived from them.
    StorageTopology& storage() { return storage_; }

    // The running program's path (GetModuleFileNameW); its folder is created.
    const std::wstring& ModulePath() const { return modulePath_; }
    void SetModulePath(std::wstring path);

    // A device at a "\\.\name" path, looked up without regard to case. A physical drive
    // (PhysicalDisk) at "\\.\PhysicalDriveN" joins the storage topology on the first
    // controller for its bus (see StorageTopology); any other device is a name and nothing more.
    void AddDevice(const std::wstring& path, std::shared_ptr<Device> device);
    void RemoveDevice(const std::wstring& path);
    // What CreateFile of the path opens, through the DOS names in force.
    std::shared_ptr<Device> FindDevice(std::wstring_view path) const;

    // Message boxes shown so far, and the answer the next ones get.
    std::vector<MessageBoxRecord> MessageBoxes() const;
    void RecordMessageBox(MessageBoxRecord record);
    void SetMessageBoxAnswer(int answer) { messageBoxAnswer_ = answer; }
    int MessageBoxAnswer() const { return messageBoxAnswer_; }

private:
    WindowsVersion version_;
    VirtualClock clock_;
    FileSystem files_;
    HandleTable handles_;
    Faults faults_;
    Trace trace_;
    Registry registry_;
    WmiRepository wmi_;
    PnpDevices pnpDevices_;
    WmiFaults wmiFaults_;
    ComState com_;
    DeviceNamespace deviceNames_;
    StorageTopology storage_;
    std::wstring modulePath_;

    mutable std::mutex mutex_;
    std::vector<MessageBoxRecord> messageBoxes_;
    int messageBoxAnswer_;

    ServiceControlManager services_;
    HiddenDialogs hiddenDialogs_;
    // Last, so that its threads end before anything they use goes.
    ProcessTable processes_;
};

// Makes a machine the one that platform calls reach, from every thread, for its lifetime.
// Only one machine is active at a time.
class ScopedActiveMachine {
public:
    explicit ScopedActiveMachine(Machine& machine);
    ~ScopedActiveMachine();
    ScopedActiveMachine(const ScopedActiveMachine&) = delete;
    ScopedActiveMachine& operator=(const ScopedActiveMachine&) = delete;

private:
    Machine* previous_;
};

// The active machine. Using the platform without one is a fault of the test: it aborts.
// Threads that a machine runs for its programs reach that machine.
Machine& ActiveMachine();
bool HasActiveMachine();
void BindThreadToMachine(Machine* machine);

}  // namespace sim
