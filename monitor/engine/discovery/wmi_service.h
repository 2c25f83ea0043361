// The WMI service "Winmgmt" as discovery needs it: running, or started, and when it does not
// come up, set to start automatically and started again.
#pragma once

namespace oculon {

// True when the service control manager reports "Winmgmt" running.
bool IsWmiServiceRunning();

// Makes sure "Winmgmt" runs; true when it ends in the running state. Waits up to 0.6 s after
// the first start and up to 5 s more after the service has been set to start automatically.
bool StartWmiService();

}  // namespace oculon
