// How the engine reads WMI, in discovery, the transports and the records alike: a namespace
// connected with its proxy security, queries sent forward-only and returning at once, objects
// fetched one at a time with a ten-second wait, and the rule of which property values count.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "platform/wmi.h"

namespace oculon {

inline constexpr platform::LONG kWqlQueryFlags = platform::WBEM_FLAG_FORWARD_ONLY | platform::WBEM_FLAG_RETURN_IMMEDIATELY;
inline constexpr platform::LONG kWmiNextTimeoutMs = 10000;

// A connection to one namespace. The locator lives as long as the services it made.
struct WmiNamespaceConnection {
    std::unique_ptr<platform::WmiLocator> locator;
    std::unique_ptr<platform::WmiServices> services;  // null when a step failed
};

// Creates the locator, connects to the namespace with the connection flags and sets the
// services' proxy security.
WmiNamespaceConnection ConnectWmiNamespace(std::wstring_view path, platform::LONG flags);

// ExecQuery in WQL; null when the query failed.
std::unique_ptr<platform::WmiEnumerator> ExecWql(platform::WmiServices& services, std::wstring_view query);

// The next object, or null when Next failed or returned other than exactly one object.
std::unique_ptr<platform::WmiObject> NextWmiObject(platform::WmiEnumerator& enumerator);

// A value counts only when Get succeeded with S_OK and it is neither empty nor null.
std::optional<platform::WmiValue> ReadWmiProperty(const platform::WmiObject& object, std::wstring_view name);

// The text of a property that counts and holds text; empty otherwise.
std::wstring ReadWmiText(const platform::WmiObject& object, std::wstring_view name);

}  // namespace oculon
