// The machine's device names as CreateFile and DefineDosDevice see them. Devices live under
// NT names ("\Device\Harddisk0\DR0", "\Device\Scsi\SI31121"); a DOS name ("PhysicalDrive0",
// "Scsi0:", "C:", "tempBusSil3112") is a stack of definitions, each an NT path, of which the
// most recent is in force. "\\.\name" opens the device that the definition in force names,
// following a definition of the form "\??\other" to the DOS name it points at. Names compare
// without regard to case.
#pragma once

#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "sim/devices/device.h"

namespace sim {

class DeviceNamespace {
public:
    // A device under its NT name, replacing one there.
    void AddDevice(const std::wstring& ntName, std::shared_ptr<Device> device);
    void RemoveDevice(std::wstring_view ntName);
    std::shared_ptr<Device> DeviceAt(std::wstring_view ntName) const;

    // Pushes a definition of a DOS name.
    void Define(std::wstring_view dosName, std::wstring target);
    // Makes `target` the first definition of the name, under any others, unless the name
    // already has it: the link a driver makes for its device.
    void DefineBase(std::wstring_view dosName, std::wstring target);
    // Takes away the most recent definition (with a target: the most recent one that begins
    // with it, or with `exactMatch` equals it). 0, or ERROR_FILE_NOT_FOUND when none matches.
    DWORD Remove(std::wstring_view dosName, std::optional<std::wstring_view> target, bool exactMatch);
    // Takes away every definition of the name that is `target`.
    void RemoveDefinitionsOf(std::wstring_view dosName, std::wstring_view target);
    // The definitions of a name, the one in force first; empty when it has none.
    std::vector<std::wstring> Definitions(std::wstring_view dosName) const;
    // Every DOS name with a definition.
    std::vector<std::wstring> DosNames() const;

    // The device that a path "\\.\name" (or "\\?\name") opens, or none.
    std::shared_ptr<Device> Open(std::wstring_view path) const;

private:
    struct Name {
        std::wstring spelling;              // as first defined
        std::vector<std::wstring> targets;  // the one in force last
    };

    std::shared_ptr<Device> Resolve(std::wstring_view dosName, int depth) const;

    mutable std::mutex mutex_;
    std::map<std::wstring, std::shared_ptr<Device>> devices_;  // key: upper-case NT name
    std::map<std::wstring, Name> names_;                       // key: upper-case DOS name
};

}  // namespace sim
