// What every simulated Windows has of its own that the system uses: the WMI service and the
// service configuration command (sc.exe) in the system folder.
#pragma once

#include <string_view>

#include "sim/os/processes.h"
#include "sim/os/services.h"

namespace sim {

void InstallWindowsPrograms(ProcessTable& processes, ServiceControlManager& services, std::wstring_view systemFolder);

}  // namespace sim
