// Files of the simulated machine, in its private folder.
#include <cstdio>
#include <filesystem>
#include <memory>

#include "platform/file.h"
#include "sim/machine.h"

namespace platform {
namespace {

// Deleter for the unique_ptr in AppendToFile, so the host file is closed on every return after it
// opens.
struct FileCloser {
    void operator()(std::FILE* file) const { std::fclose(file); }
};

// Records the call and sets the last error of a failure.
BOOL Finish(sim::Machine& machine, sim::TraceEntry entry, DWORD error) {
    const BOOL result = error == ERROR_SUCCESS ? TRUE : FALSE;
    entry.result = result;
    entry.error = error;
    // On success the thread's last error is left as it was; only the traced error says
    // ERROR_SUCCESS.
    if (error != ERROR_SUCCESS) SetLastError(error);
    machine.trace().Add(std::move(entry));
    return result;
}

}  // namespace

// Checks run in a fixed order: an injected fault, then the mapping into the machine's folder, then
// the file's kind, then the removal. A null path is traced as an empty target and goes through the
// same checks.
BOOL DeleteFileW(const wchar_t* path) {
    sim::Machine& machine = sim::ActiveMachine();
    sim::TraceEntry entry;
    entry.call = "DeleteFile";
    entry.target = path != nullptr ? path : L"";
    // finish moves entry into the trace, so each return path must call it exactly once and touch
    // entry no more after that.
    auto finish = [&](DWORD error) { return Finish(machine, std::move(entry), error); };
    // The fault is taken before the host is touched, so an injected error leaves the file in
    // place.
    if (const auto fault = machine.faults().Take("DeleteFile", entry.target)) return finish(*fault);
    const auto hostPath = machine.files().HostPath(entry.target);
    if (!hostPath) return finish(ERROR_PATH_NOT_FOUND);
    std::error_code error;
    // A folder and a missing path both give ERROR_FILE_NOT_FOUND; the error_code overloads report
    // host errors instead of throwing.
    if (!std::filesystem::is_regular_file(*hostPath, error)) return finish(ERROR_FILE_NOT_FOUND);
    if (!std::filesystem::remove(*hostPath, error)) return finish(ERROR_ACCESS_DENIED);
    return finish(ERROR_SUCCESS);
}

// The trace keeps a copy of the data and its size even when the append fails.
BOOL AppendToFile(const wchar_t* path, const void* data, std::size_t size) {
    sim::Machine& machine = sim::ActiveMachine();
    sim::TraceEntry entry;
    entry.call = "AppendToFile";
    entry.target = path != nullptr ? path : L"";
    entry.length = static_cast<DWORD>(size);
    const auto* bytes = static_cast<const std::uint8_t*>(data);
    // With null data the trace gets no bytes, though length still records size.
    if (bytes != nullptr) entry.input.assign(bytes, bytes + size);
    auto finish = [&](DWORD error) { return Finish(machine, std::move(entry), error); };
    if (const auto fault = machine.faults().Take("AppendToFile", entry.target)) return finish(*fault);
    const auto hostPath = machine.files().HostPath(entry.target);
    if (!hostPath) return finish(ERROR_PATH_NOT_FOUND);
    // Mode "ab" creates a missing file and always writes at its end. A failed open is reported as
    // ERROR_PATH_NOT_FOUND.
    std::unique_ptr<std::FILE, FileCloser> file(std::fopen(hostPath->c_str(), "ab"));
    if (!file) return finish(ERROR_PATH_NOT_FOUND);
    // With size 0 nothing is written, but the file is still created and the call succeeds.
    if (size > 0 && std::fwrite(data, 1, size, file.get()) != size) return finish(ERROR_WRITE_FAULT);
    if (std::fflush(file.get()) != 0) return finish(ERROR_WRITE_FAULT);
    return finish(ERROR_SUCCESS);
}

}  // namespace platform
