#include "sim/os/services.h"

#include "platform/text.h"

namespace sim {

bool ServiceRecord::Gone() const {
    return markedForDelete && openHandles == 0 && process == nullptr &&
           status.dwCurrentState == platform::SERVICE_STOPPED;
}

void ServiceControlManager::PruneLocked() const {
    for (auto entry = services_.begin(); entry != services_.end();) {
        entry = entry->second->Gone() ? services_.erase(entry) : std::next(entry);
    }
}

std::shared_ptr<ServiceRecord> ServiceControlManager::FindLocked(std::string_view name) const {
    PruneLocked();
    const auto found = services_.find(platform::AsciiUpper(name));
    return found == services_.end() ? nullptr : found->second;
}

std::shared_ptr<ServiceRecord> ServiceControlManager::FindByDisplayNameLocked(std::string_view displayName) const {
    PruneLocked();
    for (auto& [key, record] : services_) {
        if (platform::EqualsIgnoreAsciiCase(record->config.displayName, displayName)) return record;
    }
    return nullptr;
}

void ServiceControlManager::AddLocked(std::shared_ptr<ServiceRecord> record) {
    record->status.dwServiceType = record->config.serviceType;
    record->status.dwCurrentState = platform::SERVICE_STOPPED;
    services_[platform::AsciiUpper(record->config.name)] = std::move(record);
}

std::shared_ptr<ServiceRecord> ServiceControlManager::FindByProcessLocked(const Process& process) {
    for (auto& [key, record] : services_) {
        if (record->process.get() == &process) return record;
    }
    return nullptr;
}

platform::SERVICE_STATUS_HANDLE ServiceControlManager::IssueStatusHandleLocked(
    const std::shared_ptr<ServiceRecord>& record) {
    const std::uintptr_t value = nextStatusHandle_;
    nextStatusHandle_ += 8;
    statusHandles_[value] = record;
    return reinterpret_cast<platform::SERVICE_STATUS_HANDLE>(value);
}

std::shared_ptr<ServiceRecord> ServiceControlManager::FromStatusHandleLocked(platform::SERVICE_STATUS_HANDLE handle) {
    const auto found = statusHandles_.find(reinterpret_cast<std::uintptr_t>(handle));
    return found == statusHandles_.end() ? nullptr : found->second.lock();
}

void ServiceControlManager::ProcessEnded(DWORD processId) {
    clock_.Change([&] {
        for (auto& [key, record] : services_) {
            if (record->process == nullptr || record->process->id != processId) continue;
            if (record->status.dwCurrentState != platform::SERVICE_STOPPED) {
                record->status.dwCurrentState = platform::SERVICE_STOPPED;
                record->status.dwWin32ExitCode = platform::ERROR_PROCESS_ABORTED;
                record->status.dwControlsAccepted = 0;
            }
            record->process = nullptr;
            record->connected = false;
            record->handler = nullptr;
            record->controls.clear();
            record->controlsHandled = record->controlsSent;  // nobody will take them now
        }
        PruneLocked();
    });
}

void ServiceControlManager::Add(ServiceConfig config) {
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

std::optional<SERVICE_STATUS> ServiceControlManager::Status(std::string_view name) const {
    std::optional<SERVICE_STATUS> status;
    clock_.Change([&] {
        if (auto record = FindLocked(name)) status = record->status;
    });
    return status;
}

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
        if (record == nullptr || !record->connected) return;
        record->controls.emplace_back(++record->controlsSent, control);
        sent = true;
    });
    return sent;
}

}  // namespace sim
