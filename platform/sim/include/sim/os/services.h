// The machine's service control manager: installed services with their configuration and
// state. Starting a service starts its program (ProcessTable) for it; the program's dispatcher
// connects, runs the service's entry and takes the controls sent to it.
#pragma once

#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/service_dispatcher.h"
#include "sim/os/clock.h"
#include "sim/os/processes.h"

namespace sim {

using platform::SERVICE_STATUS;

// How a service of Windows itself answers (its program is not simulated): its start type, its
// state at first, and when a start makes it run. A disabled service refuses to start
// (ERROR_SERVICE_DISABLED) until its start type is changed, as "sc config NAME start= auto"
// does.
struct SystemServiceBehaviour {
    DWORD startType = platform::SERVICE_AUTO_START;
    DWORD initialState = platform::SERVICE_RUNNING;  // SERVICE_RUNNING or SERVICE_STOPPED
    // A started service reports SERVICE_START_PENDING until both have passed since its start:
    // this much virtual time, and this many reads of its status. Both 0: it runs at once.
    std::uint64_t runsAfterMilliseconds = 0;
    int runsAfterStatusReads = 0;
    bool neverRuns = false;  // started, it stays SERVICE_START_PENDING

    static SystemServiceBehaviour Running();
    static SystemServiceBehaviour StoppedRunningAfter(std::uint64_t milliseconds);
    static SystemServiceBehaviour StoppedRunningAfterStatusReads(int statusReads);
    // Disabled and stopped; once enabled, a start makes it run at once.
    static SystemServiceBehaviour DisabledUntilConfigured();
    static SystemServiceBehaviour NeverRunning();
};

// The WMI service every machine has, running unless a test says otherwise.
inline constexpr char kWmiServiceName[] = "Winmgmt";

struct ServiceConfig {
    std::string name;
    std::string displayName;
    DWORD serviceType = platform::SERVICE_WIN32_OWN_PROCESS;
    DWORD startType = platform::SERVICE_DEMAND_START;
    DWORD errorControl = platform::SERVICE_ERROR_NORMAL;
    std::string imagePath;  // the command the manager starts, as given
    std::string loadOrderGroup;
    std::vector<std::string> dependencies;
    std::string account;    // empty: the local system account
    bool hasPassword = false;
    std::string description;
};

// One installed service. Everything in it is read and changed under the clock's lock.
struct ServiceRecord {
    ServiceConfig config;
    SERVICE_STATUS status{};
    std::vector<SERVICE_STATUS> reports;  // every status its program reported, in order
    bool markedForDelete = false;
    int openHandles = 0;

    // While its program runs.
    std::shared_ptr<Process> process;
    std::vector<std::string> startArguments;
    bool connected = false;  // the program's dispatcher has connected
    std::uint64_t connections = 0;  // how often a program of it connected
    platform::LPHANDLER_FUNCTION handler = nullptr;
    std::deque<std::pair<std::uint64_t, DWORD>> controls;  // sent and not yet taken: number, code
    std::uint64_t controlsSent = 0;
    std::uint64_t controlsHandled = 0;

    // A service of Windows itself, and its start: when, and the status reads since.
    std::optional<SystemServiceBehaviour> system;
    std::uint64_t startedAt = 0;
    int statusReadsSinceStart = 0;

    bool Gone() const;
};

class ServiceControlManager {
public:
    explicit ServiceControlManager(VirtualClock& clock) : clock_(clock) {}
    ServiceControlManager(const ServiceControlManager&) = delete;
    ServiceControlManager& operator=(const ServiceControlManager&) = delete;

    // Test helpers: an installed, stopped service, and what the manager holds.
    void Add(ServiceConfig config);
    bool Exists(std::string_view name) const;
    std::optional<ServiceConfig> Config(std::string_view name) const;
    std::optional<SERVICE_STATUS> Status(std::string_view name) const;
    std::vector<SERVICE_STATUS> Reports(std::string_view name) const;
    // Sends a control as the manager itself does (an interrogation), whatever the state;
    // it is taken by the dispatcher in turn. False when no program of the service listens.
    bool SendControl(std::string_view name, DWORD control);
    // A service of Windows itself, installed with its behaviour; setting the behaviour again
    // puts the service back in its first state.
    void AddSystemService(ServiceConfig config, SystemServiceBehaviour behaviour);
    void SetSystemServiceBehaviour(std::string_view name, SystemServiceBehaviour behaviour);
    // What ChangeServiceConfig does to the start type; false when there is no such service.
    bool SetStartType(std::string_view name, DWORD startType);

    // For the platform calls, under the clock's lock.
    std::shared_ptr<ServiceRecord> FindLocked(std::string_view name) const;
    std::shared_ptr<ServiceRecord> FindByDisplayNameLocked(std::string_view displayName) const;
    void AddLocked(std::shared_ptr<ServiceRecord> record);
    std::shared_ptr<ServiceRecord> FindByProcessLocked(const Process& process);
    // A fresh status handle for a service, and the service of one.
    platform::SERVICE_STATUS_HANDLE IssueStatusHandleLocked(const std::shared_ptr<ServiceRecord>& record);
    std::shared_ptr<ServiceRecord> FromStatusHandleLocked(platform::SERVICE_STATUS_HANDLE handle);
    // The program of a service has ended: the service is stopped.
    void ProcessEnded(DWORD processId);
    // For a service of Windows itself: a start (0, or the error that refuses it) and a read
    // of its status, which may find it running.
    DWORD StartSystemServiceLocked(ServiceRecord& record);
    void ReadSystemServiceStatusLocked(ServiceRecord& record);

    VirtualClock& clock() { return clock_; }

private:
    void PruneLocked() const;

    VirtualClock& clock_;
    mutable std::map<std::string, std::shared_ptr<ServiceRecord>> services_;  // by upper-case name
    std::map<std::uintptr_t, std::weak_ptr<ServiceRecord>> statusHandles_;
    std::uintptr_t nextStatusHandle_ = 0x5000;
};

}  // namespace sim
