/*
 * Finds a resource in the running program's own module and returns a view of its bytes. The four
 * type names used in the resource scripts are mapped to the predefined Windows type IDs, and any
 * other name passes through as a custom type.
 */
#include "platform/resources.h"

#include <cwchar>

#include <windows.h>

namespace platform {
namespace {

// Resource types that the .rc files give by their predefined names.
const wchar_t* NativeType(const wchar_t* type) {
    if (std::wcscmp(type, L"HTML") == 0) return RT_HTML;
    if (std::wcscmp(type, L"DIALOG") == 0) return RT_DIALOG;
    if (std::wcscmp(type, L"STRING") == 0) return RT_STRING;
    if (std::wcscmp(type, L"RCDATA") == 0) return RT_RCDATA;
    return type;
}

}  // namespace

// Any failed step returns an empty span; the view points into the loaded module image and needs no
// freeing.
std::span<const unsigned char> LoadResourceData(const wchar_t* type, int id) {
    HRSRC found = ::FindResourceW(nullptr, MAKEINTRESOURCEW(id), NativeType(type));
    if (found == nullptr) return {};
    HGLOBAL loaded = ::LoadResource(nullptr, found);
    if (loaded == nullptr) return {};
    const auto* data = static_cast<const unsigned char*>(::LockResource(loaded));
    if (data == nullptr) return {};
    return {data, ::SizeofResource(nullptr, found)};
}

}  // namespace platform
