/*
 * Opens the WMI connection to the local root\cimv2 namespace in four steps: thread initialisation,
 * locator creation, server connection, then proxy security. Each failure logs its "NG" line and
 * returns without setting WmiAvailable, and the last two steps also reset services. Only full
 * success sets smart.WmiAvailable to 1.
 */
#include "engine/discovery/wmi_connection.h"

#include <cstdio>
#include <string>

#include "engine/diagnostic_log.h"
#include "engine/windows_version.h"

namespace oculon {
namespace {

std::wstring Hex8(platform::HRESULT value) {
    wchar_t text[16];
    // Eight hex digits with leading zeros: a value of 0x1F prints as "0000001F".
    std::swprintf(text, std::size(text), L"%08X", static_cast<unsigned>(value));
    return text;
}

}  // namespace

void ConnectWmi(CAtaSmart& smart, std::unique_ptr<platform::WmiServices>& services) {
    WriteDiagnosticLine(L"CoInitializeSecurity()");
    platform::WmiInitializeThread();

    WriteDiagnosticLine(L"CoCreateInstance()");
    std::unique_ptr<platform::WmiLocator> locator;
    if (platform::FAILED(platform::CreateWmiLocator(locator)) || locator == nullptr) {
        WriteDiagnosticLine(L"NG:WMI Init 1");
        return;
    }

    // From Vista on the connection takes a bound on its wait.
    const platform::LONG flags = IsWindowsVersionOrGreater(6, 0, 0) ? platform::WBEM_FLAG_CONNECT_USE_MAX_WAIT : 0;
    WriteDiagnosticLine(L"ConnectServer()");
    // A failed HRESULT and a null services pointer both count as failure.
    if (platform::FAILED(locator->ConnectServer(L"\\\\.\\root\\cimv2", flags, services)) || services == nullptr) {
        services.reset();
        WriteDiagnosticLine(L"NG:WMI Init 2");
        return;
    }

    WriteDiagnosticLine(L"CoSetProxyBlanket()");
    const platform::HRESULT blanket = services->SetProxyBlanket();
    if (platform::FAILED(blanket)) {
        WriteDiagnosticLine(L"NG:WMI Init - " + Hex8(blanket));
        services.reset();
        return;
    }
    smart.WmiAvailable = 1;
    WriteDiagnosticLine(L"OK:WMI Init");
}

}  // namespace oculon
