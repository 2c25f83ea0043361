// Windows Management Instrumentation as the engine uses it: COM set up on the thread, a
// locator, a connection to one namespace, its proxy security, WQL queries with forward-only
// enumerators, and objects whose properties come back as typed values. Each object releases
// what it holds (its COM interface) when it goes, on every path.
//
// Every step returns the HRESULT that Windows gives for it. Exceptions: a step may throw
// std::bad_alloc, as any allocation may, and nothing else. The catch-all handlers of the
// engine's WMI phases are there for it; the simulator's exception knob throws exactly that, at
// any step. COM initialisation and process security are WmiInitializeThread's job and stay
// inside the Windows backend.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/types.h"

namespace platform {

constexpr HRESULT MakeHresult(std::uint32_t value) { return static_cast<HRESULT>(value); }

inline constexpr HRESULT WBEM_S_NO_ERROR = 0;
inline constexpr HRESULT WBEM_S_FALSE = 1;
inline constexpr HRESULT WBEM_S_TIMEDOUT = 0x00040004;
inline constexpr HRESULT E_OUTOFMEMORY = MakeHresult(0x8007000Eu);
inline constexpr HRESULT REGDB_E_CLASSNOTREG = MakeHresult(0x80040154u);
inline constexpr HRESULT CO_E_NOTINITIALIZED = MakeHresult(0x800401F0u);
inline constexpr HRESULT RPC_E_TOO_LATE = MakeHresult(0x80010119u);
inline constexpr HRESULT WBEM_E_FAILED = MakeHresult(0x80041001u);
inline constexpr HRESULT WBEM_E_NOT_FOUND = MakeHresult(0x80041002u);
inline constexpr HRESULT WBEM_E_ACCESS_DENIED = MakeHresult(0x80041003u);
inline constexpr HRESULT WBEM_E_INVALID_PARAMETER = MakeHresult(0x80041008u);
inline constexpr HRESULT WBEM_E_INVALID_NAMESPACE = MakeHresult(0x8004100Eu);
inline constexpr HRESULT WBEM_E_INVALID_CLASS = MakeHresult(0x80041010u);
inline constexpr HRESULT WBEM_E_TRANSPORT_FAILURE = MakeHresult(0x80041015u);
inline constexpr HRESULT WBEM_E_INVALID_QUERY = MakeHresult(0x80041017u);
inline constexpr HRESULT WBEM_E_INVALID_QUERY_TYPE = MakeHresult(0x80041018u);

// Connection and query flags.
inline constexpr LONG WBEM_FLAG_CONNECT_USE_MAX_WAIT = 0x80;
inline constexpr LONG WBEM_FLAG_RETURN_IMMEDIATELY = 0x10;
inline constexpr LONG WBEM_FLAG_FORWARD_ONLY = 0x20;
inline constexpr LONG WBEM_INFINITE = -1;

// Variant types of property values.
using VARTYPE = std::uint16_t;
inline constexpr VARTYPE VT_EMPTY = 0;
inline constexpr VARTYPE VT_NULL = 1;
inline constexpr VARTYPE VT_I2 = 2;
inline constexpr VARTYPE VT_I4 = 3;
inline constexpr VARTYPE VT_BSTR = 8;
inline constexpr VARTYPE VT_BOOL = 11;
inline constexpr VARTYPE VT_I1 = 16;
inline constexpr VARTYPE VT_UI1 = 17;
inline constexpr VARTYPE VT_UI2 = 18;
inline constexpr VARTYPE VT_UI4 = 19;
inline constexpr VARTYPE VT_I8 = 20;
inline constexpr VARTYPE VT_UI8 = 21;
inline constexpr VARTYPE VT_ARRAY = 0x2000;

// A property value: its variant type and the member that type uses. Integers of every width
// are held in `integer` (sign-extended or zero-extended by the type), booleans as 0 or 1,
// byte arrays (VT_ARRAY | VT_UI1) in `bytes`. Other types (floating point, dates, arrays of
// other elements, embedded objects) keep their type and no content.
//
// WMI hands out its 64-bit integers (such as Win32_DiskDrive.Size) as text and its 16- and
// 32-bit unsigned integers as VT_I4; the repository of the simulator holds them so.
struct WmiValue {
    VARTYPE type = VT_EMPTY;
    std::wstring text;
    std::int64_t integer = 0;
    std::vector<std::uint8_t> bytes;

    static WmiValue Null() { return {VT_NULL, {}, 0, {}}; }
    static WmiValue Text(std::wstring text) { return {VT_BSTR, std::move(text), 0, {}}; }
    // `type` is one of the integer types above.
    static WmiValue Integer(VARTYPE type, std::int64_t value) { return {type, {}, value, {}}; }
    static WmiValue Boolean(bool value) { return {VT_BOOL, {}, value ? 1 : 0, {}}; }
    static WmiValue ByteArray(std::vector<std::uint8_t> bytes) { return {VT_ARRAY | VT_UI1, {}, 0, std::move(bytes)}; }

    // What the engine's reading rule counts as a value: neither empty nor null.
    bool HasValue() const { return type > VT_NULL; }
    bool IsText() const { return type == VT_BSTR; }
    bool IsByteArray() const { return type == (VT_ARRAY | VT_UI1); }
};

// One object of a query's result.
class WmiObject {
public:
    struct Impl;
    explicit WmiObject(std::unique_ptr<Impl> impl);
    ~WmiObject();
    WmiObject(const WmiObject&) = delete;
    WmiObject& operator=(const WmiObject&) = delete;

    // IWbemClassObject::Get with flags 0: WBEM_S_NO_ERROR and the value, or an error such as
    // WBEM_E_NOT_FOUND for a property the object lacks (the value is then VT_EMPTY). An object
    // of a query with a select list holds only the properties named in it.
    HRESULT Get(std::wstring_view name, WmiValue& value) const;

private:
    std::unique_ptr<Impl> impl_;
};

// The objects of one query, one at a time.
class WmiEnumerator {
public:
    struct Impl;
    explicit WmiEnumerator(std::unique_ptr<Impl> impl);
    ~WmiEnumerator();
    WmiEnumerator(const WmiEnumerator&) = delete;
    WmiEnumerator& operator=(const WmiEnumerator&) = delete;

    // IEnumWbemClassObject::Next for one object: WBEM_S_NO_ERROR with `returned` 1 and the
    // object; WBEM_S_FALSE with `returned` 0 at the end; WBEM_S_TIMEDOUT with `returned` 0
    // when none came within `timeoutMs` (WBEM_INFINITE: no limit); an error when it failed.
    // `object` is reset whenever no object comes.
    HRESULT Next(LONG timeoutMs, std::unique_ptr<WmiObject>& object, DWORD& returned);

private:
    std::unique_ptr<Impl> impl_;
};

// A connection to one namespace.
class WmiServices {
public:
    struct Impl;
    explicit WmiServices(std::unique_ptr<Impl> impl);
    ~WmiServices();
    WmiServices(const WmiServices&) = delete;
    WmiServices& operator=(const WmiServices&) = delete;

    // CoSetProxyBlanket with RPC_C_AUTHN_WINNT, RPC_C_AUTHZ_NONE, no principal,
    // RPC_C_AUTHN_LEVEL_CALL, RPC_C_IMP_LEVEL_IMPERSONATE, no identity and EOAC_NONE, the
    // blanket every caller of this system sets.
    HRESULT SetProxyBlanket();

    // IWbemServices::ExecQuery with no context. A query WMI cannot parse gives
    // WBEM_E_INVALID_QUERY, a language other than "WQL" WBEM_E_INVALID_QUERY_TYPE, a class the
    // namespace does not have WBEM_E_INVALID_CLASS. The enumerator is set only on success.
    HRESULT ExecQuery(std::wstring_view language, std::wstring_view query, LONG flags,
                      std::unique_ptr<WmiEnumerator>& enumerator);

private:
    std::unique_ptr<Impl> impl_;
};

class WmiLocator {
public:
    struct Impl;
    explicit WmiLocator(std::unique_ptr<Impl> impl);
    ~WmiLocator();
    WmiLocator(const WmiLocator&) = delete;
    WmiLocator& operator=(const WmiLocator&) = delete;

    // IWbemLocator::ConnectServer with no user, password, locale, authority or context, to a
    // resource such as "\\.\root\cimv2"; WBEM_E_INVALID_NAMESPACE for a namespace that does
    // not exist. The services are set only on success.
    HRESULT ConnectServer(std::wstring_view resource, LONG securityFlags, std::unique_ptr<WmiServices>& services);

private:
    std::unique_ptr<Impl> impl_;
};

// CoInitializeEx(COINIT_MULTITHREADED) and then CoInitializeSecurity with the default
// authentication list, RPC_C_AUTHN_LEVEL_DEFAULT, RPC_C_IMP_LEVEL_IMPERSONATE and EOAC_NONE.
// Both results are ignored, as the callers ignore them (a thread already in another apartment
// stays in it; a second security call in a process is refused). COM stays initialised on the
// thread.
void WmiInitializeThread();

// CoCreateInstance of the WMI locator, in-process. CO_E_NOTINITIALIZED on a thread that has
// not initialised COM (WmiInitializeThread).
HRESULT CreateWmiLocator(std::unique_ptr<WmiLocator>& locator);

// The contents of a WQL string literal between `quote` characters (' or "): every backslash
// and every `quote` preceded by a backslash. Every query that puts outside text between quotes
// writes it through this. An object path of ASSOCIATORS OF takes these escapes in double
// quotes only: a key between single quotes is read as it stands.
std::wstring WqlLiteral(std::wstring_view text, wchar_t quote = L'"');

}  // namespace platform
