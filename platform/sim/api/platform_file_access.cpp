/*
 * Answers _access from the simulated machine's folder and traces the call with the mode in its
 * code.
 */
#include <filesystem>

#include "os/blocking.h"
#include "platform/file_access.h"
#include "sim/machine.h"

namespace platform {

int _access(const char* path, int mode) {
    sim::Machine& machine = sim::ActiveMachine();
    sim::TraceEntry entry;
    entry.call = "_access";
    entry.target = sim::Widen(path);
    entry.code = static_cast<DWORD>(mode);
    const auto hostPath = machine.files().HostPath(entry.target);
    std::error_code error;
    // Only existence is checked; the mode is not compared with the file's permissions.
    if (path == nullptr || !hostPath || !std::filesystem::exists(*hostPath, error)) {
        return sim::Finish(machine, entry, -1, ERROR_FILE_NOT_FOUND);
    }
    return sim::Finish(machine, entry, 0, ERROR_SUCCESS);
}

}  // namespace platform
