/*
 * Keeps the simulated machine's service table, keyed by the upper-cased service name, and the
 * status handles issued to service processes. Public methods run their work inside clock_.Change
 * and call the *Locked helpers from there. Lookups prune first, so a record marked for delete
 * disappears once Gone holds. System services follow a SystemServiceBehaviour:
 * StartSystemServiceLocked puts them in start pending, and ReadSystemServiceStatusLocked moves
 * them to running once HasRun allows it. ProcessEnded detaches services from a dead process and
 * drops controls still queued for them.
 */
#include "sim/os/services.h"

#include "platform/text.h"

namespace sim {

// All four conditions must hold, so a record marked for delete stays listed while a handle is
// open, while a process is attached, or until it has stopped.
bool ServiceRecord::Gone() const {
    return markedForDelete && openHandles == 0 && process == nullptr &&
           status.dwCurrentState == platform::SERVICE_STOPPED;
}

// Erases every Gone record. Lookups call this first, so a record is removed on the next search
// rather than at the moment its last condition becomes true.
void ServiceControlManager::PruneLocked() const {
    for (auto entry = services_.begin(); entry != services_.end();) {
        entry = entry->second->Gone() ? services_.erase(entry) : std::next(entry);
    }
}

std::shared_ptr<ServiceRecord> ServiceControlManager::FindLocked(std::string_view name) const {
    PruneLocked();
    // AddLocked builds its keys with the same AsciiUpper, so "svc" and "SVC" find the same record.
    const auto found = services_.find(platform::AsciiUpper(name));
    return found == services_.end() ? nullptr : found->second;
}

std::shared_ptr<ServiceRecord> ServiceControlManager::FindByDisplayNameLocked(std::string_view displayName) const {
    PruneLocked();
    // This is a linear scan because display names are not keys; when two records share a display
    // name, the first one in iteration order wins.
    for (auto& [key, record] : services_) {
        if (platform::EqualsIgnoreAsciiCase(record->config.displayName, displayName)) return record;
    }
    return nullptr;
}

void ServiceControlManager::AddLocked(std::shared_ptr<ServiceRecord> record) {
    // A new record starts stopped and takes its type from the config. An existing record with the
    // same upper-cased name is replaced.
    record->status.dwServiceType = record->config.serviceType;
    record->status.dwCurrentState = platform::SERVICE_STOPPED;
    services_[platform::AsciiUpper(record->config.name)] = std::move(record);
}

std::shared_ptr<ServiceRecord> ServiceControlManager::FindByProcessLocked(const Process& process) {
    // Matches by identity of the Process object, not by its id, and does not prune first.
    for (auto& [key, record] : services_) {
        if (record->process.get() == &process) return record;
    }
    return nullptr;
}

platform::SERVICE_STATUS_HANDLE ServiceControlManager::IssueStatusHandleLocked(
    const std::shared_ptr<ServiceRecord>& record) {
    // Handles are counter values spaced by 8: with the counter at 16 this returns 16 and the next
    // call returns 24. The map holds weak references, so a handle does not keep its record alive.
    const std::uintptr_t value = nextStatusHandle_;
    nextStatusHandle_ += 8;
    statusHandles_[value] = record;
    return reinterpret_cast<platform::SERVICE_STATUS_HANDLE>(value);
}

std::shared_ptr<ServiceRecord> ServiceControlManager::FromStatusHandleLocked(platform::SERVICE_STATUS_HANDLE handle) {
    const auto found = statusHandles_.find(reinterpret_cast<std::uintptr_t>(handle));
    // Returns null both for a handle that was never issued and for one whose record has since been
    // destroyed.
    return found == statusHandles_.end() ? nullptr : found->second.lock();
}

void ServiceControlManager::ProcessEnded(DWORD processId) {
    clock_.Change([&] {
        for (auto& [key, record] : services_) {
            if (record->process == nullptr || record->process->id != processId) continue;
            // Only a service that had not stopped gets the aborted exit code; one already stopped
            // keeps its own exit code.
            if (record->status.dwCurrentState != platform::SERVICE_STOPPED) {
                record->status.dwCurrentState = platform::SERVICE_STOPPED;
                record->status.dwWin32ExitCode = platform::ERROR_PROCESS_ABORTED;
                record->status.dwControlsAccepted = 0;
            }
            // Every matching record is detached, stopped or not, so Gone can become true and no
            // later control is delivered.
            record->process = nullptr;
            record->connected = false;
            record->handler = nullptr;
            record->controls.clear();
            record->controlsHandled = record->controlsSent;  // nobody will take them now
        }
        // Pruning here removes a deleted service whose process was the last thing keeping it
        // listed.
        PruneLocked();
    });
}

void ServiceControlManager::Add(ServiceConfig config) {
    // The record is built outside Change; only the insertion runs under it.
    auto record = std::make_shared<ServiceRecord>();
    record->config = std::move(config);
    clock_.Change([&] { AddLocked(std::move(record)); });
}

bool ServiceControlManager::Exists(std::string_view name) const {
    bool exists = false;
    clock_.Change([&] { exists = FindLocked(name) != nullptr; });
    return exists;
}

std::optional<ServiceConfig> ServiceControlManager::Config(std::string_view name) const {
    std::optional<ServiceConfig> config;
    clock_.Change([&] {
        if (auto record = FindLocked(name)) config = record->config;
    });
    return config;
}

// Returns a copy taken under Change; nullopt means there is no such service.
std::optional<SERVICE_STATUS> ServiceControlManager::Status(std::string_view name) const {
    std::optional<SERVICE_STATUS> status;
    clock_.Change([&] {
        if (auto record = FindLocked(name)) status = record->status;
    });
    return status;
}

// An unknown service and a service with no reports both give an empty vector.
std::vector<SERVICE_STATUS> ServiceControlManager::Reports(std::string_view name) const {
    std::vector<SERVICE_STATUS> reports;
    clock_.Change([&] {
        if (auto record = FindLocked(name)) reports = record->reports;
    });
    return reports;
}

bool ServiceControlManager::SendControl(std::string_view name, DWORD control) {
    bool sent = false;
    clock_.Change([&] {
        auto record = FindLocked(name);
        // Controls are queued only for a service that has connected; otherwise the method returns
        // false.
        if (record == nullptr || !record->connected) return;
        // controlsSent is incremented before use, so each queued control carries a number one
        // above the previous one.
        record->controls.emplace_back(++record->controlsSent, control);
        sent = true;
    });
    return sent;
}

}  // namespace sim

namespace sim {

// Every member keeps its default. AddSystemService calls Run when the initial state is running.
SystemServiceBehaviour SystemServiceBehaviour::Running() { return {}; }

// The service starts stopped. After a start it needs this many clock milliseconds past startedAt
// to run, and this is checked only at start and on status reads.
SystemServiceBehaviour SystemServiceBehaviour::StoppedRunningAfter(std::uint64_t milliseconds) {
    SystemServiceBehaviour behaviour;
    behaviour.initialState = platform::SERVICE_STOPPED;
    behaviour.runsAfterMilliseconds = milliseconds;
    return behaviour;
}

// The service starts stopped. After a start it turns running on the statusReads-th status read
// made while it is pending.
SystemServiceBehaviour SystemServiceBehaviour::StoppedRunningAfterStatusReads(int statusReads) {
    SystemServiceBehaviour behaviour;
    behaviour.initialState = platform::SERVICE_STOPPED;
    behaviour.runsAfterStatusReads = statusReads;
    return behaviour;
}

// A start fails with ERROR_SERVICE_DISABLED until SetStartType, for example through sc config,
// changes the start type.
SystemServiceBehaviour SystemServiceBehaviour::DisabledUntilConfigured() {
    SystemServiceBehaviour behaviour;
    behaviour.startType = platform::SERVICE_DISABLED;
    behaviour.initialState = platform::SERVICE_STOPPED;
    return behaviour;
}

// neverRuns makes HasRun false, so a started service stays start pending.
SystemServiceBehaviour SystemServiceBehaviour::NeverRunning() {
    SystemServiceBehaviour behaviour;
    behaviour.initialState = platform::SERVICE_STOPPED;
    behaviour.neverRuns = true;
    return behaviour;
}

namespace {

void ApplyBehaviour(ServiceRecord& record, const SystemServiceBehaviour& behaviour) {
    // Replaces the whole status, clearing exit codes, accepted controls and wait hint, and
    // overwrites the configured start type.
    record.system = behaviour;
    record.config.startType = behaviour.startType;
    record.status = SERVICE_STATUS{record.config.serviceType, behaviour.initialState, 0, 0, 0, 0, 0};
    record.statusReadsSinceStart = 0;
}

bool HasRun(const ServiceRecord& record, std::uint64_t now) {
    // Time and reads must both be satisfied. With startedAt 1000, a 500 ms delay and 2 reads, the
    // service runs at time 1500 or later once two reads are counted.
    const SystemServiceBehaviour& behaviour = *record.system;
    return !behaviour.neverRuns && now >= record.startedAt + behaviour.runsAfterMilliseconds &&
           record.statusReadsSinceStart >= behaviour.runsAfterStatusReads;
}

void Run(ServiceRecord& record) {
    record.status.dwCurrentState = platform::SERVICE_RUNNING;
    record.status.dwControlsAccepted = platform::SERVICE_ACCEPT_STOP | platform::SERVICE_ACCEPT_SHUTDOWN;
    record.status.dwWaitHint = 0;
}

}  // namespace

void ServiceControlManager::AddSystemService(ServiceConfig config, SystemServiceBehaviour behaviour) {
    auto record = std::make_shared<ServiceRecord>();
    record->config = std::move(config);
    clock_.Change([&] {
        // record is copied into AddLocked rather than moved because it is used again below.
        // ApplyBehaviour then overrides the stopped state that AddLocked set.
        AddLocked(record);
        ApplyBehaviour(*record, behaviour);
        // Run fills in the controls a running service accepts, which ApplyBehaviour left at zero.
        if (record->status.dwCurrentState == platform::SERVICE_RUNNING) Run(*record);
    });
}

void ServiceControlManager::SetSystemServiceBehaviour(std::string_view name, SystemServiceBehaviour behaviour) {
    clock_.Change([&] {
        auto record = FindLocked(name);
        if (record == nullptr) return;
        ApplyBehaviour(*record, behaviour);
        if (record->status.dwCurrentState == platform::SERVICE_RUNNING) Run(*record);
    });
}

bool ServiceControlManager::SetStartType(std::string_view name, DWORD startType) {
    bool found = false;
    clock_.Change([&] {
        auto record = FindLocked(name);
        if (record == nullptr) return;
        record->config.startType = startType;
        found = true;
    });
    return found;
}

DWORD ServiceControlManager::StartSystemServiceLocked(ServiceRecord& record) {
    // Disabled is checked before state, so a disabled service reports disabled even while running.
    // Any state other than stopped, start pending included, counts as already running.
    if (record.config.startType == platform::SERVICE_DISABLED) return platform::ERROR_SERVICE_DISABLED;
    if (record.status.dwCurrentState != platform::SERVICE_STOPPED) return platform::ERROR_SERVICE_ALREADY_RUNNING;
    // Requires record.system to be set, since HasRun dereferences it; ApplyBehaviour is what sets
    // it.
    record.startedAt = clock_.NowLocked();
    record.statusReadsSinceStart = 0;
    record.status.dwCurrentState = platform::SERVICE_START_PENDING;
    record.status.dwControlsAccepted = 0;
    record.status.dwWaitHint = 2000;
    // A behaviour with no delay and no required reads goes straight to running within this call.
    if (HasRun(record, record.startedAt)) Run(record);
    return platform::ERROR_SUCCESS;
}

void ServiceControlManager::ReadSystemServiceStatusLocked(ServiceRecord& record) {
    // Reads count only while start pending. Each read is counted before the check, so with
    // runsAfterStatusReads 1 the first read can already make the service running.
    if (record.status.dwCurrentState != platform::SERVICE_START_PENDING) return;
    ++record.statusReadsSinceStart;
    if (HasRun(record, clock_.NowLocked())) Run(record);
}

}  // namespace sim
