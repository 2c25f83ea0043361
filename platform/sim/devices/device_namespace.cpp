#include "sim/devices/device_namespace.h"

#include <algorithm>
#include <cwctype>

namespace sim {
namespace {

// Object names compare without regard to case, in every script.
std::wstring Key(std::wstring_view name) {
    std::wstring key(name);
    // Each character is upper-cased on its own with towupper. These keys serve both as map keys
    // and in every name comparison.
    for (wchar_t& c : key) c = static_cast<wchar_t>(std::towupper(static_cast<std::wint_t>(c)));
    return key;
}

bool StartsWith(std::wstring_view text, std::wstring_view prefix) {
    // Only the first prefix.size() characters of text are compared, ignoring case.
    return text.size() >= prefix.size() && Key(text.substr(0, prefix.size())) == Key(prefix);
}

// A target starting with one of these names another DOS name rather than an NT device.
constexpr std::wstring_view kDosDevicesPrefixes[] = {L"\\??\\", L"\\DosDevices\\", L"\\GLOBAL??\\"};
constexpr std::wstring_view kWin32DevicePrefixes[] = {L"\\\\.\\", L"\\\\?\\"};
// Definitions that point at one another end somewhere; a loop opens nothing.
constexpr int kMaxLinkDepth = 16;

}  // namespace

void DeviceNamespace::AddDevice(const std::wstring& ntName, std::shared_ptr<Device> device) {
    std::lock_guard lock(mutex_);
    // A device already registered under the same name, in any case, is replaced.
    devices_[Key(ntName)] = std::move(device);
}

void DeviceNamespace::RemoveDevice(std::wstring_view ntName) {
    std::lock_guard lock(mutex_);
    devices_.erase(Key(ntName));
}

std::shared_ptr<Device> DeviceNamespace::DeviceAt(std::wstring_view ntName) const {
    std::lock_guard lock(mutex_);
    const auto found = devices_.find(Key(ntName));
    return found == devices_.end() ? nullptr : found->second;
}

void DeviceNamespace::Define(std::wstring_view dosName, std::wstring target) {
    std::lock_guard lock(mutex_);
    Name& name = names_[Key(dosName)];
    // The first definition's spelling is kept for DosNames. Once every definition is removed the
    // entry is erased, so the next definition sets the spelling again.
    if (name.targets.empty()) name.spelling = dosName;
    name.targets.push_back(std::move(target));
}

void DeviceNamespace::DefineBase(std::wstring_view dosName, std::wstring target) {
    std::lock_guard lock(mutex_);
    Name& name = names_[Key(dosName)];
    if (name.targets.empty()) name.spelling = dosName;
    const bool has = std::any_of(name.targets.begin(), name.targets.end(),
                                 [&](const std::wstring& defined) { return Key(defined) == Key(target); });
    // Inserted at the bottom, so this target is in force only when no other definition exists. A
    // target already present, ignoring case, is not added again.
    if (!has) name.targets.insert(name.targets.begin(), std::move(target));
}

DWORD DeviceNamespace::Remove(std::wstring_view dosName, std::optional<std::wstring_view> target, bool exactMatch) {
    std::lock_guard lock(mutex_);
    const auto found = names_.find(Key(dosName));
    if (found == names_.end()) return platform::ERROR_FILE_NOT_FOUND;
    std::vector<std::wstring>& targets = found->second.targets;
    auto removed = targets.end();
    if (!target) {
        // Without a target, the definition in force is removed. targets is never empty here,
        // because emptied entries are erased.
        removed = targets.end() - 1;
    } else {
        // The definitions are searched from the one in force down, without regard to case
        // (assumed, as object names are compared).
        for (auto candidate = targets.rbegin(); candidate != targets.rend(); ++candidate) {
            // Without exactMatch, the target is a prefix: "\Device\Harddisk" removes
            // "\Device\Harddisk0\Partition1".
            const bool matches = exactMatch ? Key(*candidate) == Key(*target) : StartsWith(*candidate, *target);
            if (matches) {
                // next(candidate).base() is the forward iterator to the same element candidate
                // points at.
                removed = std::next(candidate).base();
                break;
            }
        }
        if (removed == targets.end()) return platform::ERROR_FILE_NOT_FOUND;
    }
    targets.erase(removed);
    // An entry with no definitions left is erased, so later lookups report the name as not found.
    if (targets.empty()) names_.erase(found);
    return 0;
}

void DeviceNamespace::RemoveDefinitionsOf(std::wstring_view dosName, std::wstring_view target) {
    std::lock_guard lock(mutex_);
    const auto found = names_.find(Key(dosName));
    if (found == names_.end()) return;
    // Removes every definition equal to target, ignoring case, wherever it sits in the stack.
    std::erase_if(found->second.targets, [&](const std::wstring& defined) { return Key(defined) == Key(target); });
    if (found->second.targets.empty()) names_.erase(found);
}

std::vector<std::wstring> DeviceNamespace::Definitions(std::wstring_view dosName) const {
    std::lock_guard lock(mutex_);
    const auto found = names_.find(Key(dosName));
    if (found == names_.end()) return {};
    // Reversed so the definition in force comes first.
    return std::vector<std::wstring>(found->second.targets.rbegin(), found->second.targets.rend());
}

std::vector<std::wstring> DeviceNamespace::DosNames() const {
    std::lock_guard lock(mutex_);
    std::vector<std::wstring> names;
    for (const auto& [key, name] : names_) names.push_back(name.spelling);
    return names;
}

std::shared_ptr<Device> DeviceNamespace::Open(std::wstring_view path) const {
    for (const std::wstring_view prefix : kWin32DevicePrefixes) {
        // The prefix is compared with case, and something must follow it, so "\\.\" alone opens
        // nothing. The lock is taken here because Resolve recurses without locking.
        if (path.size() > prefix.size() && path.substr(0, prefix.size()) == prefix) {
            std::lock_guard lock(mutex_);
            return Resolve(path.substr(prefix.size()), 0);
        }
    }
    return nullptr;
}

std::shared_ptr<Device> DeviceNamespace::Resolve(std::wstring_view dosName, int depth) const {
    // A loop such as A to B to A ends with null once depth passes 16.
    if (depth > kMaxLinkDepth) return nullptr;
    const auto found = names_.find(Key(dosName));
    if (found == names_.end()) return nullptr;
    // Only the definition in force is followed.
    const std::wstring& target = found->second.targets.back();
    for (const std::wstring_view prefix : kDosDevicesPrefixes) {
        if (StartsWith(target, prefix)) return Resolve(std::wstring_view(target).substr(prefix.size()), depth + 1);
    }
    const auto device = devices_.find(Key(target));
    return device == devices_.end() ? nullptr : device->second;
}

}  // namespace sim
