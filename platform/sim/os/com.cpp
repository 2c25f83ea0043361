/*
 * Tracks which host threads have initialized COM and which process ids have set COM security; a
 * repeat returns S_FALSE or RPC_E_TOO_LATE instead of S_OK.
 */
#include "sim/os/com.h"

#include "platform/wmi.h"

namespace sim {

platform::HRESULT ComState::InitializeThread() {
    std::lock_guard lock(mutex_);
    return threads_.insert(std::this_thread::get_id()).second ? platform::S_OK : platform::S_FALSE;
}

bool ComState::IsThreadInitialized() const {
    std::lock_guard lock(mutex_);
    return threads_.contains(std::this_thread::get_id());
}

platform::HRESULT ComState::InitializeSecurity(platform::DWORD processId) {
    std::lock_guard lock(mutex_);
    return securedProcesses_.insert(processId).second ? platform::S_OK : platform::RPC_E_TOO_LATE;
}

}  // namespace sim
