// The device installation functions over the machine's Plug and Play devices. A device
// information set is a handle of the machine, so a set left undestroyed shows as an open handle.
#include <algorithm>
#include <cstring>
#include <vector>

#include "os/blocking.h"
#include "platform/setup_api.h"
#include "sim/machine.h"

namespace platform {
namespace {

// Holds the device records by value as pairs of node and device, copied from the machine's list
// when the set is made. A member's position in the vector is the index that SetupDiEnumDeviceInfo
// takes, and SimSetupDiGetDevicePropertyW finds members by their DEVINST.
struct DeviceInfoSet : sim::KernelObject {
    std::vector<std::pair<DEVINST, sim::PnpDevice>> members;
};

// The first two codes are returned only by SimSetupDiGetDevicePropertyW, and the last only by
// CM_Get_Device_IDW.
constexpr DWORD ERROR_INVALID_FLAGS = 1004;
constexpr DWORD ERROR_NO_SUCH_DEVINST = 0xE000020B;
constexpr CONFIGRET CR_NO_SUCH_DEVINST = 0x0000000D;

// Sets only the call name. Each caller fills in the other fields before the entry reaches the
// trace.
sim::TraceEntry Entry(const char* call) {
    sim::TraceEntry entry;
    entry.call = call;
    return entry;
}

// Returns null when the handle does not resolve to a DeviceInfoSet. Every caller reports that as
// ERROR_INVALID_HANDLE.
std::shared_ptr<DeviceInfoSet> FindSet(HDEVINFO set) {
    return sim::ActiveMachine().handles().FindAs<DeviceInfoSet>(set);
}

}  // namespace

// Takes three cases: flags 0 gives every device of the class, DIGCF_PRESENT gives only the present
// ones, and any other flag bit, a null class or a non-null enumerator fails with
// ERROR_INVALID_PARAMETER.
HDEVINFO SetupDiGetClassDevsW(const GUID* classGuid, const wchar_t* enumerator, HWND, DWORD flags) {
    sim::Machine& machine = sim::ActiveMachine();
    sim::TraceEntry entry = Entry("SetupDiGetClassDevs");
    entry.flags = flags;
    // Only the sets the engine asks for are here: one class, every device or the present ones.
    if (classGuid == nullptr || enumerator != nullptr || (flags & ~DIGCF_PRESENT) != 0) {
        return sim::Finish(machine, entry, INVALID_HANDLE_VALUE, ERROR_INVALID_PARAMETER);
    }
    // Parameters are checked before the fault knob is consulted. An invalid call therefore fails
    // on its parameters whatever faults are set.
    if (const auto fault = machine.faults().Take(entry.call, L"")) {
        return sim::Finish(machine, entry, INVALID_HANDLE_VALUE, *fault);
    }
    auto set = std::make_shared<DeviceInfoSet>();
    set->members = machine.pnpDevices().OfClass(*classGuid, (flags & DIGCF_PRESENT) != 0);
    // The bytes field carries the member count here, not a byte size.
    entry.bytes = static_cast<DWORD>(set->members.size());
    // The set is reachable only through the returned handle. It stays open in the handle table
    // until SetupDiDestroyDeviceInfoList closes it.
    return sim::Finish(machine, entry, machine.handles().Add(std::move(set)), ERROR_SUCCESS);
}

// Checks run in order: the handle, a null data pointer, cbSize, the index range, and then a fault
// keyed by the device's instance ID. That way a fault can aim at one device of the set.
BOOL SetupDiEnumDeviceInfo(HDEVINFO set, DWORD index, SP_DEVINFO_DATA* data) {
    sim::Machine& machine = sim::ActiveMachine();
    sim::TraceEntry entry = Entry("SetupDiEnumDeviceInfo");
    entry.position = index;
    const auto members = FindSet(set);
    if (members == nullptr) return sim::Finish(machine, entry, FALSE, ERROR_INVALID_HANDLE);
    if (data == nullptr) return sim::Finish(machine, entry, FALSE, ERROR_INVALID_PARAMETER);
    if (data->cbSize != sizeof(SP_DEVINFO_DATA)) return sim::Finish(machine, entry, FALSE, ERROR_INVALID_USER_BUFFER);
    // This is how an enumeration loop ends. In a set of 3, indexes 0 to 2 succeed and index 3
    // returns ERROR_NO_MORE_ITEMS.
    if (index >= members->members.size()) return sim::Finish(machine, entry, FALSE, ERROR_NO_MORE_ITEMS);
    const auto& [node, device] = members->members[index];
    entry.target = device.instanceId;
    if (const auto fault = machine.faults().Take(entry.call, entry.target)) {
        return sim::Finish(machine, entry, FALSE, *fault);
    }
    // Only ClassGuid, DevInst and Reserved are written. cbSize keeps the value the caller set.
    data->ClassGuid = device.setupClass;
    data->DevInst = node;
    data->Reserved = 0;
    return sim::Finish(machine, entry, TRUE, ERROR_SUCCESS);
}

// Finds the node directly in the machine's device list, not in a set. It reports a CONFIGRET and
// writes the trace itself instead of going through Finish.
CONFIGRET CM_Get_Device_IDW(DEVINST devInst, wchar_t* buffer, ULONG length, ULONG) {
    sim::Machine& machine = sim::ActiveMachine();
    sim::TraceEntry entry = Entry("CM_Get_Device_ID");
    const auto device = machine.pnpDevices().Find(devInst);
    CONFIGRET result = CR_SUCCESS;
    if (buffer == nullptr) {
        result = CR_INVALID_POINTER;
    } else if (!device) {
        result = CR_NO_SUCH_DEVINST;
    } else {
        entry.target = device->instanceId;
        // Any configured fault comes out as CR_INVALID_DEVNODE, whatever error the fault carries.
        if (machine.faults().Take(entry.call, entry.target)) {
            result = CR_INVALID_DEVNODE;
        } else if (length > 0) {
            // As lstrcpyn: what fits, always terminated.
            const std::size_t copied = std::min<std::size_t>(device->instanceId.size(), length - 1);
            std::wmemcpy(buffer, device->instanceId.data(), copied);
            buffer[copied] = L'\0';
        }
        // A length equal to the ID's size is still too small, because the terminator needs room.
        // The CR_SUCCESS test keeps a fault's CR_INVALID_DEVNODE from being replaced.
        if (result == CR_SUCCESS && device->instanceId.size() >= length) result = CR_BUFFER_SMALL;
    }
    entry.result = result == CR_SUCCESS ? TRUE : FALSE;
    // In this trace entry the error field carries the CONFIGRET value, not a Win32 error code.
    entry.error = result;
    machine.trace().Add(entry);
    return result;
}

BOOL SetupDiDestroyDeviceInfoList(HDEVINFO set) {
    sim::Machine& machine = sim::ActiveMachine();
    sim::TraceEntry entry = Entry("SetupDiDestroyDeviceInfoList");
    // FindSet runs first, so a handle to some other kind of object is refused rather than closed.
    if (FindSet(set) == nullptr || !machine.handles().Close(set)) {
        return sim::Finish(machine, entry, FALSE, ERROR_INVALID_HANDLE);
    }
    return sim::Finish(machine, entry, TRUE, ERROR_SUCCESS);
}

}  // namespace platform

namespace sim {

// The export of "setupapi" that the engine looks up by name.
platform::BOOL PLATFORM_STDCALL SimSetupDiGetDevicePropertyW(platform::HDEVINFO set, platform::SP_DEVINFO_DATA* data,
                                                             const platform::DEVPROPKEY* key,
                                                             platform::DEVPROPTYPE* type, platform::BYTE* buffer,
                                                             platform::DWORD bufferSize, platform::DWORD* requiredSize,
                                                             platform::DWORD flags) {
    using namespace platform;
    Machine& machine = ActiveMachine();
    TraceEntry entry;
    entry.call = "SetupDiGetDeviceProperty";
    const auto members = FindSet(set);
    if (members == nullptr) return Finish(machine, entry, FALSE, ERROR_INVALID_HANDLE);
    // A null buffer is allowed only with a zero size. That lets a caller query the required size
    // first.
    if (data == nullptr || key == nullptr || type == nullptr || (buffer == nullptr && bufferSize != 0)) {
        return Finish(machine, entry, FALSE, ERROR_INVALID_USER_BUFFER);
    }
    if (data->cbSize != sizeof(SP_DEVINFO_DATA)) return Finish(machine, entry, FALSE, ERROR_INVALID_USER_BUFFER);
    if (flags != 0) return Finish(machine, entry, FALSE, ERROR_INVALID_FLAGS);
    // The DEVINST must belong to this set. A node that the machine has but the set lacks gives
    // ERROR_NO_SUCH_DEVINST.
    const auto member = std::find_if(members->members.begin(), members->members.end(),
                                     [&](const auto& candidate) { return candidate.first == data->DevInst; });
    if (member == members->members.end()) return Finish(machine, entry, FALSE, ERROR_NO_SUCH_DEVINST);
    entry.target = member->second.instanceId;
    entry.code = key->pid;
    // Faults can be keyed by the device and also by the property key's pid.
    if (const auto fault = machine.faults().Take(entry.call, entry.target, key->pid)) {
        return Finish(machine, entry, FALSE, *fault);
    }
    const DeviceProperty* property = member->second.Find(*key);
    // An absent property reports DEVPROP_TYPE_EMPTY and a required size of 0 with ERROR_NOT_FOUND.
    if (property == nullptr) {
        *type = DEVPROP_TYPE_EMPTY;
        if (requiredSize != nullptr) *requiredSize = 0;
        return Finish(machine, entry, FALSE, ERROR_NOT_FOUND);
    }
    *type = property->type;
    const auto size = static_cast<DWORD>(property->value.size());
    // The required size is written before the size check. Example: for a 16-byte value and an
    // 8-byte buffer, requiredSize becomes 16 and the call fails with ERROR_INSUFFICIENT_BUFFER.
    if (requiredSize != nullptr) *requiredSize = size;
    if (bufferSize < size) return Finish(machine, entry, FALSE, ERROR_INSUFFICIENT_BUFFER);
    std::copy(property->value.begin(), property->value.end(), buffer);
    entry.bytes = size;
    return Finish(machine, entry, TRUE, ERROR_SUCCESS);
}

}  // namespace sim
