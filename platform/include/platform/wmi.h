// Windows Management Instrumentation as the engine uses it: a locator, a connection to one
// namespace, its proxy security, WQL queries with forward-only enumerators, and objects whose
// properties come back as typed values. Each object releases what it holds when it goes.
//
// Every step returns the HRESULT that Windows gives for it. A step may also throw
// std::bad_alloc, as any allocation may (the simulator's exception knob throws exactly that);
// nothing else is thrown. COM initialisation and process security are ThreadInitialize's job
// and stay inside the Windows backend.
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
inline constexpr HRESULT WBEM_E_FAILED = MakeHresult(0x80041001u);
inline constexpr HRESULT WBEM_E_NOT_FOUND = MakeHresult(0x80041002u);
inline constexpr HRESULT WBEM_E_ACCESS_DENIED = MakeHresult(0x80041003u);
inline constexpr HRESULT WBEM_E_INVALID_NAMESPACE = MakeHresult(0x8004100Eu);
inline constexpr HRESULT WBEM_E_INVALID_CLASS = MakeHresult(0x80041010u);
inline constexpr HRESULT WBEM_E_INVALID_QUERY = MakeHresult(0x80041017u);
inline constexpr HRESULT WBEM_E_INVALID_QUERY_TYPE = MakeHresult(0x80041018u);
inline constexpr HRESULT WBEM_E_TRANSPORT_FAILURE = MakeHresult(0x80041015u);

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
// byte arrays (VT_ARRAY | VT_UI1) in `bytes`.
struct WmiValue {
    VARTYPE type = VT_EMPTY;
    std::wstring text;
    std::int64_t integer = 0;
    std::vector<std::uint8_t> bytes;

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
    // WBEM_E_NOT_FOUND for a property the class lacks (the value is then VT_EMPTY).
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
    // WBEM_E_INVALID_QUERY; the enumerator is set only on success.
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
    // resource such as "\\.\root\cimv2".
    HRESULT ConnectServer(std::wstring_view resource, LONG securityFlags, std::unique_ptr<WmiServices>& services);

private:
    std::unique_ptr<Impl> impl_;
};

// CoInitializeEx(COINIT_MULTITHREADED) and then CoInitializeSecurity with the default
// authentication list, RPC_C_AUTHN_LEVEL_DEFAULT, RPC_C_IMP_LEVEL_IMPERSONATE and EOAC_NONE.
// Both results are ignored, as the callers ignore them.
void WmiInitializeThread();

// CoCreateInstance of the WMI locator, in-process.
HRESULT CreateWmiLocator(std::unique_ptr<WmiLocator>& locator);

// The contents of a WQL string literal between `quote` characters (' or "): every backslash
// and every `quote` preceded by a backslash. Every query that puts outside text between quotes
// writes it through this.
std::wstring WqlLiteral(std::wstring_view text, wchar_t quote = L'"');

}  // namespace platform
