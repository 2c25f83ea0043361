/*
 * Wraps each WMI step so that a failure comes back as a null or empty result instead of an error
 * code. The steps are: connect to a namespace, run a query, take one object per call, then read a
 * property. The connection keeps its locator next to the services it made; the services feed
 * ExecWql, and the enumerator it returns feeds NextWmiObject.
 */
#include "engine/wmi/wmi_reading.h"

namespace oculon {

using platform::WmiEnumerator;
using platform::WmiObject;
using platform::WmiValue;

WmiNamespaceConnection ConnectWmiNamespace(std::wstring_view path, platform::LONG flags) {
    WmiNamespaceConnection connection;
    if (platform::FAILED(platform::CreateWmiLocator(connection.locator)) || connection.locator == nullptr) {
        return connection;
    }
    // If any of these three steps fails, services ends up null while the locator is kept.
    if (platform::FAILED(connection.locator->ConnectServer(path, flags, connection.services)) ||
        connection.services == nullptr || platform::FAILED(connection.services->SetProxyBlanket())) {
        connection.services.reset();
    }
    return connection;
}

std::unique_ptr<WmiEnumerator> ExecWql(platform::WmiServices& services, std::wstring_view query) {
    std::unique_ptr<WmiEnumerator> enumerator;
    if (platform::FAILED(services.ExecQuery(L"WQL", query, kWqlQueryFlags, enumerator))) return nullptr;
    return enumerator;
}

std::unique_ptr<WmiObject> NextWmiObject(WmiEnumerator& enumerator) {
    std::unique_ptr<WmiObject> object;
    platform::DWORD returned = 0;
    // A success code with zero objects returned, as at the end of the results or on a timeout,
    // also gives null.
    if (platform::FAILED(enumerator.Next(kWmiNextTimeoutMs, object, returned)) || returned != 1) return nullptr;
    return object;
}

std::optional<WmiValue> ReadWmiProperty(const WmiObject& object, std::wstring_view name) {
    WmiValue value;
    // Compared with S_OK exactly, so other success codes are rejected as well.
    if (object.Get(name, value) != platform::S_OK || !value.HasValue()) return std::nullopt;
    return value;
}

std::wstring ReadWmiText(const WmiObject& object, std::wstring_view name) {
    const auto value = ReadWmiProperty(object, name);
    return value && value->IsText() ? value->text : std::wstring();
}

}  // namespace oculon
