/*
 * Defines the shared process state with its start values, and lets ResetProcessState restore them:
 * the status fields under StatusLock, the program records under ProgramLock.
 */
#include "process_state.h"

namespace ersm {

char InstallFolder[platform::MAX_PATH] = {};

platform::SERVICE_STATUS ServiceStatus = {};
platform::SERVICE_STATUS_HANDLE StatusHandle = nullptr;
platform::DWORD CheckPoint = 1;
std::mutex StatusLock;

std::atomic<bool> Stopping{false};
platform::HANDLE StopEvent = nullptr;
ProcessRecord AgentProcess = {};
ProcessRecord WipeToolProcess = {};
std::mutex ProgramLock;
bool WipeToolStarted = false;

void ResetProcessState() {
    InstallFolder[0] = '\0';
    {
        std::lock_guard lock(StatusLock);
        ServiceStatus = {};
        StatusHandle = nullptr;
        CheckPoint = 1;
    }
    // Stopping and StopEvent are reset under ProgramLock too, the lock the stop routine holds
    // while it sets them.
    std::lock_guard lock(ProgramLock);
    Stopping = false;
    StopEvent = nullptr;
    AgentProcess = {};
    WipeToolProcess = {};
    WipeToolStarted = false;
}

}  // namespace ersm
