/*
 * Keeps an in-memory registry as a tree of keys, each holding values and subkeys indexed by
 * upper-cased name while keeping the spelling they were made with. Public calls take Windows key
 * paths and a view; StoredPath rewrites them, folding HKEY_CLASSES_ROOT into
 * HKEY_LOCAL_MACHINE\SOFTWARE\Classes and adding Wow6432Node when Redirected() holds and the view
 * is not Bits64. The calls that take stored paths lock the mutex themselves, and Find expects it
 * held. The constructor creates three base keys.
 */
#include "sim/os/registry.h"

#include "platform/registry.h"
#include "platform/text.h"

namespace sim {
namespace {

std::vector<std::string> SplitPath(std::string_view path) {
    std::vector<std::string> parts;
    while (!path.empty()) {
        const std::size_t end = path.find('\\');
        const std::string_view part = path.substr(0, end);
        // Empty parts are dropped, so "A\\\\B\\" gives A and B.
        if (!part.empty()) parts.emplace_back(part);
        if (end == std::string_view::npos) break;
        path.remove_prefix(end + 1);
    }
    return parts;
}

std::string JoinPath(const std::vector<std::string>& parts) {
    std::string path;
    for (const std::string& part : parts) {
        if (!path.empty()) path += '\\';
        path += part;
    }
    return path;
}

bool Is(const std::string& part, std::string_view name) { return platform::EqualsIgnoreAsciiCase(part, name); }

}  // namespace

struct Registry::Node {
    std::string name;
    // The key makes names match in any case, while the pair keeps the spelling given last, which
    // ValueNames returns.
    std::map<std::string, std::pair<std::string, RegistryValue>> values;  // by upper-case name
    std::map<std::string, std::unique_ptr<Node>> subkeys;                // by upper-case name

    Node* Child(std::string_view childName) const {
        const auto found = subkeys.find(platform::AsciiUpper(childName));
        return found == subkeys.end() ? nullptr : found->second.get();
    }
};

Registry::Registry(const WindowsVersion& version) : root_(std::make_unique<Node>()), version_(version) {
    for (const char* hive : {"HKEY_LOCAL_MACHINE\\SOFTWARE\\Classes", "HKEY_CURRENT_USER\\Software", "HKEY_USERS"}) {
        bool created = false;
        CreateKey(hive, &created);
    }
}

Registry::~Registry() = default;

std::string Registry::StoredPath(std::string_view keyPath, RegistryView view) const {
    std::vector<std::string> parts = SplitPath(keyPath);
    if (parts.empty()) return {};
    const bool redirect = Redirected() && view != RegistryView::Bits64;

    std::vector<std::string> stored;
    std::size_t rest = 1;
    // Example: HKEY_CLASSES_ROOT\\.txt with redirection is stored as
    // HKEY_LOCAL_MACHINE\\SOFTWARE\\Classes\\Wow6432Node\\.txt.
    if (Is(parts[0], "HKEY_CLASSES_ROOT")) {
        stored = {"HKEY_LOCAL_MACHINE", "SOFTWARE", "Classes"};
        if (redirect) stored.push_back("Wow6432Node");
    } else if (Is(parts[0], "HKEY_LOCAL_MACHINE") && parts.size() > 1 && Is(parts[1], "SOFTWARE")) {
        stored = {"HKEY_LOCAL_MACHINE", "SOFTWARE"};
        rest = 2;
        const bool classes = parts.size() > 2 && Is(parts[2], "Classes");
        if (classes) {
            stored.push_back("Classes");
            rest = 3;
        }
        // A path that already names Wow6432Node is not redirected a second time.
        const bool alreadyRedirected = parts.size() > rest && Is(parts[rest], "Wow6432Node");
        if (redirect && !alreadyRedirected) stored.push_back("Wow6432Node");
    } else {
        // Other roots only have the hive upper-cased and get no redirection, so
        // HKEY_CURRENT_USER\\Software\\X stays under HKEY_CURRENT_USER.
        stored = {platform::AsciiUpper(parts[0])};
    }
    stored.insert(stored.end(), parts.begin() + static_cast<std::ptrdiff_t>(rest), parts.end());
    return JoinPath(stored);
}

// An empty path returns the root node itself.
Registry::Node* Registry::Find(const std::string& storedPath) const {
    Node* node = root_.get();
    for (const std::string& part : SplitPath(storedPath)) {
        node = node->Child(part);
        if (node == nullptr) return nullptr;
    }
    return node;
}

DWORD Registry::CreateKey(const std::string& storedPath, bool* created) {
    std::lock_guard lock(mutex_);
    *created = false;
    Node* node = root_.get();
    for (const std::string& part : SplitPath(storedPath)) {
        // operator[] makes an empty slot for a missing name; a new node keeps the caller's
        // spelling, and an existing key keeps the spelling it was first made with.
        std::unique_ptr<Node>& child = node->subkeys[platform::AsciiUpper(part)];
        if (!child) {
            child = std::make_unique<Node>();
            child->name = part;
            *created = true;
        }
        node = child.get();
    }
    return platform::ERROR_SUCCESS;
}

DWORD Registry::DeleteKey(const std::string& storedPath) {
    std::lock_guard lock(mutex_);
    const std::vector<std::string> parts = SplitPath(storedPath);
    // A path of fewer than two parts names a hive or nothing and is refused.
    if (parts.size() < 2) return platform::ERROR_ACCESS_DENIED;  // a hive stays
    std::vector<std::string> parentParts(parts.begin(), parts.end() - 1);
    Node* parent = Find(JoinPath(parentParts));
    Node* node = parent != nullptr ? parent->Child(parts.back()) : nullptr;
    if (node == nullptr) return platform::ERROR_FILE_NOT_FOUND;
    // Only a key without subkeys can be deleted; its values do not stop it.
    if (!node->subkeys.empty()) return platform::ERROR_ACCESS_DENIED;
    parent->subkeys.erase(platform::AsciiUpper(parts.back()));
    return platform::ERROR_SUCCESS;
}

bool Registry::KeyExists(const std::string& storedPath) const {
    std::lock_guard lock(mutex_);
    return Find(storedPath) != nullptr;
}

DWORD Registry::SetValue(const std::string& storedPath, std::string_view name, RegistryValue value) {
    std::lock_guard lock(mutex_);
    Node* node = Find(storedPath);
    // A missing key gives ERROR_KEY_DELETED, which keeps ERROR_FILE_NOT_FOUND for a missing value.
    if (node == nullptr) return platform::ERROR_KEY_DELETED;
    node->values[platform::AsciiUpper(name)] = {std::string(name), std::move(value)};
    return platform::ERROR_SUCCESS;
}

DWORD Registry::GetValue(const std::string& storedPath, std::string_view name, RegistryValue* value) const {
    std::lock_guard lock(mutex_);
    const Node* node = Find(storedPath);
    if (node == nullptr) return platform::ERROR_KEY_DELETED;
    const auto found = node->values.find(platform::AsciiUpper(name));
    if (found == node->values.end()) return platform::ERROR_FILE_NOT_FOUND;
    *value = found->second.second;
    return platform::ERROR_SUCCESS;
}

void Registry::SetString(std::string_view keyPath, std::string_view name, std::string_view text, RegistryView view) {
    const std::string path = StoredPath(keyPath, view);
    bool created = false;
    CreateKey(path, &created);
    // REG_SZ is stored as the text's bytes plus a terminating zero, so "abc" takes four bytes.
    RegistryValue value{platform::REG_SZ, std::vector<std::uint8_t>(text.begin(), text.end())};
    value.data.push_back(0);
    SetValue(path, name, std::move(value));
}

std::optional<RegistryValue> Registry::Value(std::string_view keyPath, std::string_view name, RegistryView view) const {
    RegistryValue value;
    if (GetValue(StoredPath(keyPath, view), name, &value) != platform::ERROR_SUCCESS) return std::nullopt;
    return value;
}

std::optional<std::string> Registry::String(std::string_view keyPath, std::string_view name, RegistryView view) const {
    const auto value = Value(keyPath, name, view);
    if (!value) return std::nullopt;
    std::string text(value->data.begin(), value->data.end());
    // Reading stops at the first zero byte, so the terminator and anything after an embedded zero
    // are left out.
    const std::size_t end = text.find('\0');
    if (end != std::string::npos) text.resize(end);
    return text;
}

bool Registry::Exists(std::string_view keyPath, RegistryView view) const { return KeyExists(StoredPath(keyPath, view)); }

std::vector<std::string> Registry::SubkeyNames(std::string_view keyPath, RegistryView view) const {
    const std::string path = StoredPath(keyPath, view);
    std::lock_guard lock(mutex_);
    std::vector<std::string> names;
    if (const Node* node = Find(path)) {
        // Names come in order of their upper-cased keys, spelled as created.
        for (const auto& [key, child] : node->subkeys) names.push_back(child->name);
    }
    return names;
}

std::vector<std::string> Registry::ValueNames(std::string_view keyPath, RegistryView view) const {
    const std::string path = StoredPath(keyPath, view);
    std::lock_guard lock(mutex_);
    std::vector<std::string> names;
    if (const Node* node = Find(path)) {
        for (const auto& [key, entry] : node->values) names.push_back(entry.first);
    }
    return names;
}

}  // namespace sim
