// Registry calls against the simulated machine's registry.
#include <cstring>
#include <string>

#include "platform/registry.h"
#include "platform/text.h"
#include "sim/machine.h"

namespace platform {
namespace {

using sim::RegistryView;

// This is the kernel object behind every registry handle these calls hand out. A child key's
// storedPath is joined onto its parent's storedPath, so it keeps whatever 32 or 64 bit mapping the
// parent got. The access field holds the rights after MAXIMUM_ALLOWED is widened, and it is what
// the set and query calls test.
struct OpenKey : sim::KernelObject {
    std::string path;        // as the program names it, for traces and faults
    std::string storedPath;  // where it lives in the tree
    REGSAM access = 0;
};

struct Predefined {
    HKEY key;
    const char* name;
};

// These are the only handles Resolve and RegCloseKey treat as roots. Any other HKEY must be an
// OpenKey in the machine's handle table.
const Predefined kPredefined[] = {
    {HKEY_CLASSES_ROOT, "HKEY_CLASSES_ROOT"},
    {HKEY_CURRENT_USER, "HKEY_CURRENT_USER"},
    {HKEY_LOCAL_MACHINE, "HKEY_LOCAL_MACHINE"},
    {HKEY_USERS, "HKEY_USERS"},
};

// Only these three types get the trailing-zero handling on set and on query.
bool IsStringType(DWORD type) { return type == REG_SZ || type == REG_EXPAND_SZ || type == REG_MULTI_SZ; }

// The lookup is a linear search of kPredefined. It returns null for any handle that is not
// predefined, which is how callers tell roots from open keys.
const char* PredefinedName(HKEY key) {
    for (const Predefined& entry : kPredefined) {
        if (entry.key == key) return entry.name;
    }
    return nullptr;
}

RegistryView ViewOf(REGSAM access) {
    // The 64-bit flag is tested first, so a mask that carries both flags gets Bits64.
    if ((access & KEY_WOW64_64KEY) != 0) return RegistryView::Bits64;
    if ((access & KEY_WOW64_32KEY) != 0) return RegistryView::Bits32;
    return RegistryView::Default;
}

std::string Join(const std::string& path, const char* subKey) {
    // A null or empty subKey returns the path unchanged, so opening "" reopens the same key. For
    // example, Join("HKEY_CURRENT_USER", "Software") gives "HKEY_CURRENT_USER\Software".
    // Backslashes are not normalised.
    if (subKey == nullptr || *subKey == '\0') return path;
    return path + "\\" + subKey;
}

// Where a key names itself relative to an open or predefined key: its path as the program
// names it and its place in the tree. False for a handle that is not an open key.
bool Resolve(sim::Machine& machine, HKEY key, const char* subKey, REGSAM access, std::string* path,
             std::string* storedPath) {
    // The registry view is applied only here, for a root. For a key that is already open, the
    // access flags are ignored and its storedPath is extended as is.
    if (const char* root = PredefinedName(key)) {
        *path = Join(root, subKey);
        *storedPath = machine.registry().StoredPath(*path, ViewOf(access));
        return true;
    }
    const auto open = machine.handles().FindAs<OpenKey>(reinterpret_cast<HANDLE>(key));
    if (open == nullptr) return false;
    *path = Join(open->path, subKey);
    *storedPath = Join(open->storedPath, subKey);
    return true;
}

// Records the call and gives its result back.
LONG Finish(sim::Machine& machine, sim::TraceEntry entry, DWORD error) {
    entry.result = error == ERROR_SUCCESS ? TRUE : FALSE;
    entry.error = error;
    machine.trace().Add(std::move(entry));
    return static_cast<LONG>(error);
}

sim::TraceEntry Entry(const char* call, const std::string& path, REGSAM access = 0) {
    sim::TraceEntry entry;
    entry.call = call;
    entry.target = Utf8ToWide(path);
    entry.access = access;
    return entry;
}

// Steps run in a fixed order: check the out pointer, clear it, resolve the key, check for an
// injected fault, then open or create. A failing call therefore leaves *result null. Because the
// fault is checked before CreateKey, a fault stops the key from being created.
LONG OpenOrCreate(const char* call, HKEY key, const char* subKey, REGSAM access, bool create, HKEY* result,
                  DWORD* disposition) {
    sim::Machine& machine = sim::ActiveMachine();
    // This is the only failure that is not traced, because it returns before any trace entry
    // exists.
    if (result == nullptr) return static_cast<LONG>(ERROR_INVALID_PARAMETER);
    *result = nullptr;
    std::string path;
    std::string storedPath;
    if (!Resolve(machine, key, subKey, access, &path, &storedPath)) {
        // A handle that does not resolve is traced with an empty target because it has no path to
        // name.
        return Finish(machine, Entry(call, ""), ERROR_INVALID_HANDLE);
    }
    sim::TraceEntry entry = Entry(call, path, access);
    // RegOpenKeyExA and RegOpenKeyA both trace and take faults under the name "RegOpenKey". The
    // two create calls likewise share "RegCreateKey", so one injected fault can hit either call of
    // a pair.
    if (const auto fault = machine.faults().Take(call, entry.target)) return Finish(machine, entry, *fault);

    if (create) {
        bool created = false;
        machine.registry().CreateKey(storedPath, &created);
        // Only the create path writes the disposition. Opens always pass null for it.
        if (disposition != nullptr) *disposition = created ? REG_CREATED_NEW_KEY : REG_OPENED_EXISTING_KEY;
    } else if (!machine.registry().KeyExists(storedPath)) {
        return Finish(machine, entry, ERROR_FILE_NOT_FOUND);
    }
    // The handle table holds the OpenKey until RegCloseKey closes it. Nothing else removes it.
    auto open = std::make_shared<OpenKey>();
    open->path = path;
    open->storedPath = storedPath;
    // The programs here run as administrators, who may have every right on a key.
    open->access = (access & MAXIMUM_ALLOWED) != 0 ? (access & ~MAXIMUM_ALLOWED) | KEY_ALL_ACCESS : access;
    *result = reinterpret_cast<HKEY>(machine.handles().Add(std::move(open)));
    return Finish(machine, entry, ERROR_SUCCESS);
}

}  // namespace

// The reserved DWORD argument is ignored.
LONG RegOpenKeyExA(HKEY key, const char* subKey, DWORD, REGSAM access, HKEY* result) {
    return OpenOrCreate("RegOpenKey", key, subKey, access, false, result, nullptr);
}

// MAXIMUM_ALLOWED is widened to KEY_ALL_ACCESS inside OpenOrCreate, so keys opened this way pass
// both the set and the query rights checks.
LONG RegOpenKeyA(HKEY key, const char* subKey, HKEY* result) {
    return OpenOrCreate("RegOpenKey", key, subKey, MAXIMUM_ALLOWED, false, result, nullptr);
}

LONG RegCreateKeyA(HKEY key, const char* subKey, HKEY* result) {
    return OpenOrCreate("RegCreateKey", key, subKey, KEY_ALL_ACCESS, true, result, nullptr);
}

LONG RegCreateKeyExA(HKEY key, const char* subKey, DWORD, REGSAM access, HKEY* result, DWORD* disposition) {
    return OpenOrCreate("RegCreateKey", key, subKey, access, true, result, disposition);
}

// Access 0 gives the default view, so a predefined root is mapped with no 32 or 64 bit flag. No
// rights on the parent key are checked. The result code comes straight from the registry's
// DeleteKey.
LONG RegDeleteKeyA(HKEY key, const char* subKey) {
    sim::Machine& machine = sim::ActiveMachine();
    std::string path;
    std::string storedPath;
    if (!Resolve(machine, key, subKey, 0, &path, &storedPath)) {
        return Finish(machine, Entry("RegDeleteKey", ""), ERROR_INVALID_HANDLE);
    }
    sim::TraceEntry entry = Entry("RegDeleteKey", path);
    if (const auto fault = machine.faults().Take("RegDeleteKey", entry.target)) return Finish(machine, entry, *fault);
    return Finish(machine, entry, machine.registry().DeleteKey(storedPath));
}

// The trace entry is filled before any check, so even a denied or invalid call records the value
// name, type and bytes. The checks then run in order: rights, null data with a nonzero size,
// injected fault, and finally the store.
LONG RegSetValueExA(HKEY key, const char* valueName, DWORD type, const BYTE* data, DWORD size) {
    sim::Machine& machine = sim::ActiveMachine();
    const auto open = machine.handles().FindAs<OpenKey>(reinterpret_cast<HANDLE>(key));
    if (open == nullptr) return Finish(machine, Entry("RegSetValue", ""), ERROR_INVALID_HANDLE);
    sim::TraceEntry entry = Entry("RegSetValue", open->path, open->access);
    entry.text = Utf8ToWide(valueName != nullptr ? valueName : "");
    entry.code = type;
    // Null data with size 0 passes the checks below and stores an empty value.
    if (data != nullptr) entry.input.assign(data, data + size);
    entry.length = size;
    if ((open->access & KEY_SET_VALUE) == 0) return Finish(machine, entry, ERROR_ACCESS_DENIED);
    if (data == nullptr && size > 0) return Finish(machine, entry, ERROR_INVALID_PARAMETER);
    if (const auto fault = machine.faults().Take("RegSetValue", entry.target)) return Finish(machine, entry, *fault);
    // The value is built from the copy already held in the trace entry, not from the caller's
    // buffer.
    sim::RegistryValue value{type, entry.input};
    // A string whose size leaves out the zero that follows it is stored with that zero, as Windows
    // does: it looks at the byte past the size.
    if (IsStringType(type) && size > 0 && data[size - 1] != 0 && data[size] == 0) value.data.push_back(0);
    // A null name becomes the empty name, so it addresses the same value as "".
    return Finish(machine, entry,
                  machine.registry().SetValue(open->storedPath, valueName != nullptr ? valueName : "", std::move(value)));
}

// Data without size is rejected. Size without data only reports the stored length. For example,
// with a 5-byte value and *size 4, the call returns ERROR_MORE_DATA, copies nothing and sets *size
// to 5. The type is still written.
LONG RegQueryValueExA(HKEY key, const char* valueName, DWORD* type, BYTE* data, DWORD* size) {
    sim::Machine& machine = sim::ActiveMachine();
    const auto open = machine.handles().FindAs<OpenKey>(reinterpret_cast<HANDLE>(key));
    if (open == nullptr) return Finish(machine, Entry("RegQueryValue", ""), ERROR_INVALID_HANDLE);
    sim::TraceEntry entry = Entry("RegQueryValue", open->path, open->access);
    entry.text = Utf8ToWide(valueName != nullptr ? valueName : "");
    if ((open->access & KEY_QUERY_VALUE) == 0) return Finish(machine, entry, ERROR_ACCESS_DENIED);
    if (data != nullptr && size == nullptr) return Finish(machine, entry, ERROR_INVALID_PARAMETER);
    if (const auto fault = machine.faults().Take("RegQueryValue", entry.target)) return Finish(machine, entry, *fault);

    sim::RegistryValue value;
    const DWORD error =
        machine.registry().GetValue(open->storedPath, valueName != nullptr ? valueName : "", &value);
    if (error != ERROR_SUCCESS) return Finish(machine, entry, error);
    if (type != nullptr) *type = value.type;
    // This is the stored length, which includes any zero that RegSetValueExA added after a string.
    const auto length = static_cast<DWORD>(value.data.size());
    DWORD result = ERROR_SUCCESS;
    if (data != nullptr) {
        if (*size < length) {
            result = ERROR_MORE_DATA;
        } else if (length > 0) {
            std::memcpy(data, value.data.data(), length);
            // A string stored without its zero gets one, uncounted, only where the buffer has
            // room: one that fills the buffer comes back unterminated.
            if (IsStringType(value.type) && value.data.back() != 0 && *size > length) data[length] = 0;
        }
    }
    // *size gets the stored length both on success and on ERROR_MORE_DATA, so a caller can size a
    // buffer and call again.
    if (size != nullptr) *size = length;
    entry.bytes = length;
    return Finish(machine, entry, result);
}

// Closing a predefined key succeeds without a trace entry and without touching the handle table.
LONG RegCloseKey(HKEY key) {
    sim::Machine& machine = sim::ActiveMachine();
    if (PredefinedName(key) != nullptr) return static_cast<LONG>(ERROR_SUCCESS);
    const auto open = machine.handles().FindAs<OpenKey>(reinterpret_cast<HANDLE>(key));
    if (open == nullptr) return Finish(machine, Entry("RegCloseKey", ""), ERROR_INVALID_HANDLE);
    machine.handles().Close(reinterpret_cast<HANDLE>(key));
    // The local shared pointer keeps the OpenKey alive after Close, so its path can still be read
    // for the trace.
    return Finish(machine, Entry("RegCloseKey", open->path), ERROR_SUCCESS);
}

}  // namespace platform
