// The simulated registry: one tree of keys and values. HKEY_CLASSES_ROOT is
// HKEY_LOCAL_MACHINE\SOFTWARE\Classes; a 32-bit program on 64-bit Windows sees its own
// redirected part of HKEY_LOCAL_MACHINE\SOFTWARE (Wow6432Node) unless it asks for the 64-bit view.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/types.h"
#include "sim/windows_version.h"

namespace sim {

using platform::DWORD;

enum class RegistryView {
    Default,  // what the program sees without asking
    Bits32,   // KEY_WOW64_32KEY
    Bits64,   // KEY_WOW64_64KEY
};

struct RegistryValue {
    DWORD type = 0;
    std::vector<std::uint8_t> data;
};

class Registry {
public:
    // Redirection follows the machine's Windows and program kind.
    explicit Registry(const WindowsVersion& version);
    ~Registry();
    Registry(const Registry&) = delete;
    Registry& operator=(const Registry&) = delete;

    // Whether the running program is a 32-bit one on 64-bit Windows, which has two views.
    bool Redirected() const { return version_.RunsUnderWow64(); }

    // The stored path of a key as a program names it ("HKEY_CLASSES_ROOT\Key\Sub") in a view:
    // "HKEY_LOCAL_MACHINE\SOFTWARE\Classes\Key\Sub", or with Wow6432Node where redirected.
    std::string StoredPath(std::string_view keyPath, RegistryView view) const;

    // Key and value operations on stored paths; each returns a system error code.
    DWORD CreateKey(const std::string& storedPath, bool* created);
    DWORD DeleteKey(const std::string& storedPath);
    bool KeyExists(const std::string& storedPath) const;
    DWORD SetValue(const std::string& storedPath, std::string_view name, RegistryValue value);
    DWORD GetValue(const std::string& storedPath, std::string_view name, RegistryValue* value) const;

    // Test helpers on paths as a program names them.
    void SetString(std::string_view keyPath, std::string_view name, std::string_view text,
                   RegistryView view = RegistryView::Default);  // stored with its terminating zero
    std::optional<RegistryValue> Value(std::string_view keyPath, std::string_view name,
                                       RegistryView view = RegistryView::Default) const;
    // The value's bytes up to the first zero, when it exists.
    std::optional<std::string> String(std::string_view keyPath, std::string_view name,
                                      RegistryView view = RegistryView::Default) const;
    bool Exists(std::string_view keyPath, RegistryView view = RegistryView::Default) const;
    std::vector<std::string> SubkeyNames(std::string_view keyPath, RegistryView view = RegistryView::Default) const;
    std::vector<std::string> ValueNames(std::string_view keyPath, RegistryView view = RegistryView::Default) const;

private:
    struct Node;
    Node* Find(const std::string& storedPath) const;

    mutable std::mutex mutex_;
    std::unique_ptr<Node> root_;
    const WindowsVersion& version_;
};

}  // namespace sim
