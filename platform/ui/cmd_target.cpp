/*
 * Looks up message handlers and automation members in per-class maps chained to their base class's
 * map, and calls the member found. The search runs from the most derived map, so a derived entry
 * hides a base entry for the same message or name. Dispatch ids are not stored but counted from 1
 * across that chain, so GetDispatchId and FindDispatchEntry must walk it in the same order.
 */
#include <string>

#include "platform/text.h"
#include "platform/window.h"

namespace platform {

const MessageMap* CCmdTarget::GetThisMessageMap() {
    static const MessageMap map{nullptr, {}};
    return &map;
}

const MessageMap* CCmdTarget::GetMessageMap() const { return GetThisMessageMap(); }

const DispatchMap* CCmdTarget::GetThisDispatchMap() {
    static const DispatchMap map{nullptr, {}};
    return &map;
}

const DispatchMap* CCmdTarget::GetDispatchMap() const { return GetThisDispatchMap(); }

const MessageMapEntry* CCmdTarget::FindMessageEntry(UINT message, UINT code, UINT id) const {
    for (const MessageMap* map = GetMessageMap(); map != nullptr; map = map->base ? map->base() : nullptr) {
        for (const MessageMapEntry& entry : map->entries) {
            if (entry.message != message) continue;
            // For WM_COMMAND and WM_NOTIFY the notification code and control id must also match;
            // any other message matches on its number alone.
            if ((message == WM_COMMAND || message == WM_NOTIFY) && (entry.code != code || entry.id != id)) continue;
            return &entry;
        }
    }
    return nullptr;
}

BOOL CCmdTarget::OnCmdMsg(UINT id, UINT code) {
    const MessageMapEntry* entry = FindMessageEntry(WM_COMMAND, code, id);
    if (entry == nullptr) return FALSE;
    const auto* handler = std::get_if<CommandHandler>(&entry->handler);
    if (handler == nullptr) return FALSE;
    (this->**handler)();
    return TRUE;
}

DISPID CCmdTarget::GetDispatchId(std::wstring_view name) const {
    // Example: a derived map with two entries over a base map with one gives ids 1 and 2 to the
    // derived entries and 3 to the base entry.
    DISPID id = 1;
    for (const DispatchMap* map = GetDispatchMap(); map != nullptr; map = map->base ? map->base() : nullptr) {
        for (const DispatchMapEntry& entry : map->entries) {
            if (EqualsIgnoreAsciiCase(entry.name, name)) return id;
            ++id;
        }
    }
    return DISPID_UNKNOWN;
}

const DispatchMapEntry* CCmdTarget::FindDispatchEntry(DISPID id) const {
    DISPID current = 1;
    for (const DispatchMap* map = GetDispatchMap(); map != nullptr; map = map->base ? map->base() : nullptr) {
        for (const DispatchMapEntry& entry : map->entries) {
            if (current == id) return &entry;
            ++current;
        }
    }
    return nullptr;
}

std::wstring CCmdTarget::GetDispatchName(DISPID id) const {
    const DispatchMapEntry* entry = FindDispatchEntry(id);
    return entry ? std::wstring(entry->name) : std::wstring();
}

HRESULT CCmdTarget::InvokeDispatch(DISPID id, const wchar_t* argument) {
    // With automation turned off every id reports as not found, even one GetDispatchId would name.
    const DispatchMapEntry* entry = automationEnabled_ ? FindDispatchEntry(id) : nullptr;
    if (entry == nullptr) return DISP_E_MEMBERNOTFOUND;
    (this->*(entry->method))(argument);
    return S_OK;
}

}  // namespace platform
