// The process-wide state of ErsmScheduler: the install folder, the service's status and stop
// state, and the records of the programs it started. Shared by the service's threads.
#pragma once

#include <atomic>
#include <mutex>

#include "platform/process.h"
#include "platform/service_dispatcher.h"
#include "platform/types.h"

namespace ersm {

// The FilePath value, read once at start before any other thread exists: the folder of the
// agent and the wiping tool. At most 259 characters and the terminator.
extern char InstallFolder[platform::MAX_PATH];

// A program the service started, with what it was started with.
struct ProcessRecord {
    platform::PROCESS_INFORMATION information;
    platform::STARTUPINFOA startup;
};

// The service's status as last reported, its handle and the next checkpoint of a pending
// state. StatusLock guards them and each report sent from them, so no report goes out
// half-written.
extern platform::SERVICE_STATUS ServiceStatus;
extern platform::SERVICE_STATUS_HANDLE StatusHandle;
extern platform::DWORD CheckPoint;
extern std::mutex StatusLock;

// Set by the stop routine; from then on the timer does nothing, and neither the agent's
// question nor the wiping tool is started.
extern std::atomic<bool> Stopping;
// Signalled by the stop routine; the service's main thread waits for it.
extern platform::HANDLE StopEvent;
// The agent run of the current check and the wiping tool. ProgramLock guards them, Stopping's
// changes and StopEvent, so that the stop routine never uses a handle a check has closed.
extern ProcessRecord AgentProcess;
extern ProcessRecord WipeToolProcess;
extern std::mutex ProgramLock;
// A check started (or tried to start) the wiping tool; only the user-interface thread uses it.
extern bool WipeToolStarted;

// The state a new process of the program starts with. Its static initialisation gives it; the
// host build, which runs several simulated processes of the program in one, calls this at
// each start.
void ResetProcessState();

}  // namespace ersm
