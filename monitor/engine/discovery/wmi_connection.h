// Discovery's connection to WMI: COM on the thread, the locator, the root\cimv2 namespace and
// its proxy security, each step logged.
#pragma once

#include <memory>

#include "engine/ata_smart.h"
#include "platform/wmi.h"

namespace oculon {

// Connects and sets smart.WmiAvailable once the connection is ready. `services` holds the
// connection from the moment it is made, so that what a later step throws leaves it to the
// caller to release; a connection whose proxy security failed is released here.
void ConnectWmi(CAtaSmart& smart, std::unique_ptr<platform::WmiServices>& services);

}  // namespace oculon
