/*
 * Checks and starts the WMI service through the service control manager. Every manager and service
 * handle is scoped, so it closes when its function returns. StartWmiService works in two rounds.
 * First it starts the service and polls it with short waits. If that fails, it sets the service to
 * start automatically and calls start again before every poll.
 */
#include "engine/discovery/wmi_service.h"

#include <cstdio>
#include <string>

#include "engine/diagnostic_log.h"
#include "platform/access_rights.h"
#include "platform/clock.h"
#include "platform/module.h"
#include "platform/service_control.h"
#include "platform/shell.h"

namespace oculon {
namespace {

using platform::DWORD;
using platform::SERVICE_STATUS;
using platform::ScopedServiceHandle;

constexpr const wchar_t* kWmiServiceName = L"Winmgmt";

bool IsRunning(const SERVICE_STATUS& status) { return status.dwCurrentState == platform::SERVICE_RUNNING; }

bool ReadStatus(const ScopedServiceHandle& service, SERVICE_STATUS& status) {
    return platform::QueryServiceStatus(service.get(), &status) != 0;
}

void StartService(const ScopedServiceHandle& service) { platform::StartServiceW(service.get(), 0, nullptr); }

// Logs and returns true, so every success path of StartWmiService ends with the same log line.
bool Running() {
    WriteDiagnosticLine(L"StartService Completed : SERVICE_RUNNING");
    return true;
}

// "sc config Winmgmt start= auto" in a hidden window, by the full path of sc.exe in the system
// folder: a program of that name elsewhere on the search path is never run.
void SetServiceToStartAutomatically() {
    wchar_t folder[platform::MAX_PATH] = {};
    // A zero length means the call failed, and a length of MAX_PATH or more means the buffer was
    // too small; in both cases no command runs.
    const platform::UINT length = platform::GetSystemDirectoryW(folder, platform::MAX_PATH);
    if (length == 0 || length >= platform::MAX_PATH) return;
    const std::wstring sc = std::wstring(folder, length) + L"\\sc.exe";
    // The command is not waited for; StartWmiService reads the status again afterwards.
    platform::ShellExecuteW(nullptr, nullptr, sc.c_str(), L"config Winmgmt start= auto", nullptr, platform::SW_HIDE);
}

std::wstring Hex8(DWORD value) {
    wchar_t text[16];
    std::swprintf(text, std::size(text), L"%08X", static_cast<unsigned>(value));
    return text;
}

}  // namespace

bool IsWmiServiceRunning() {
    // The service is opened for status only, and any failure to open a handle or read the status
    // reads as not running.
    const ScopedServiceHandle manager(platform::OpenSCManagerW(nullptr, nullptr, platform::GENERIC_EXECUTE));
    if (!manager) return false;
    const ScopedServiceHandle service(platform::OpenServiceW(manager.get(), kWmiServiceName, platform::SERVICE_QUERY_STATUS));
    if (!service) return false;
    SERVICE_STATUS status{};
    return ReadStatus(service, status) && IsRunning(status);
}

// Returns false as soon as a handle cannot be opened or the first status cannot be read, and true
// at once when the service already runs.
bool StartWmiService() {
    const ScopedServiceHandle manager(platform::OpenSCManagerW(nullptr, nullptr, platform::GENERIC_EXECUTE));
    if (!manager) return false;
    const ScopedServiceHandle service(platform::OpenServiceW(
        manager.get(), kWmiServiceName, platform::SERVICE_QUERY_STATUS | platform::SERVICE_START));
    if (!service) return false;
    SERVICE_STATUS status{};
    if (!ReadStatus(service, status)) return false;
    if (IsRunning(status)) return true;

    WriteDiagnosticLine(L"sStatus.dwCurrentState:" + Hex8(status.dwCurrentState));
    WriteDiagnosticLine(L"StartService - 1");
    StartService(service);
    WriteDiagnosticLine(L"QueryServiceStatus - 1");
    bool statusRead = ReadStatus(service, status);
    // Waits 0, 100, 200 and 300 ms between status reads, 600 ms in all; a failed read ends this
    // round.
    for (const DWORD wait : {0u, 100u, 200u, 300u}) {
        if (!statusRead) break;
        if (IsRunning(status)) return Running();
        platform::Sleep(wait);
        WriteDiagnosticLine(L"Sleep");
        statusRead = ReadStatus(service, status);
    }
    // The status read after the last wait counts too.
    if (statusRead && IsRunning(status)) return Running();

    SetServiceToStartAutomatically();
    WriteDiagnosticLine(L"QueryServiceStatus - 2");
    if (!ReadStatus(service, status)) return false;
    constexpr int kSecondWaits = 10;
    // Makes at most ten waits of 500 ms. StartService is called again before each check, and each
    // check uses the status read after the previous wait, so 11 statuses are checked before giving
    // up.
    for (int waits = 0;; ++waits) {
        WriteDiagnosticLine(L"StartService - 2");
        StartService(service);
        if (IsRunning(status)) return Running();
        if (waits == kSecondWaits) return false;
        platform::Sleep(500);
        WriteDiagnosticLine(L"Sleep");
        if (!ReadStatus(service, status)) return false;
    }
}

}  // namespace oculon
