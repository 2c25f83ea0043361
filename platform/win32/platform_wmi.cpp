// WMI over COM. Every interface and string is owned by a holder that releases it, so each path
// out of a call, an exception included, lets go of what the call took.
#include "platform/wmi.h"

#include <string>

#include <windows.h>
#include <objbase.h>
#include <oleauto.h>
#include <wbemidl.h>

namespace platform {
namespace {

// Owns one COM reference. It releases the reference on destruction or reset and can be moved but
// not copied, so each interface has exactly one holder.
template <typename Interface>
class ComPtr {
public:
    ComPtr() = default;
    ~ComPtr() { Reset(); }
    // Moving leaves the source empty, so only one holder releases the reference.
    ComPtr(ComPtr&& other) noexcept : pointer_(other.pointer_) { other.pointer_ = nullptr; }
    ComPtr& operator=(ComPtr&& other) noexcept {
        // Guards against self-move, which would otherwise release the pointer and then keep it.
        if (this != &other) {
            Reset();
            pointer_ = other.pointer_;
            other.pointer_ = nullptr;
        }
        return *this;
    }
    ComPtr(const ComPtr&) = delete;
    ComPtr& operator=(const ComPtr&) = delete;

    Interface* get() const { return pointer_; }
    Interface* operator->() const { return pointer_; }
    // For the out-parameter of a call; what was held is released first.
    Interface** Receive() {
        Reset();
        return &pointer_;
    }
    void Reset() {
        if (pointer_ != nullptr) pointer_->Release();
        pointer_ = nullptr;
    }

private:
    Interface* pointer_ = nullptr;
};

// Owns a BSTR copied from a view that need not be null-terminated, since the length is given. A
// failed allocation leaves it null, which the bool test reports.
class Bstr {
public:
    explicit Bstr(std::wstring_view text)
        : value_(::SysAllocStringLen(text.data(), static_cast<::UINT>(text.size()))) {}
    ~Bstr() { ::SysFreeString(value_); }
    Bstr(const Bstr&) = delete;
    Bstr& operator=(const Bstr&) = delete;

    ::BSTR get() const { return value_; }
    explicit operator bool() const { return value_ != nullptr; }

private:
    ::BSTR value_;
};

// Owns a VARIANT that starts empty; VariantClear frees any string, array or interface it ends up
// holding.
class Variant {
public:
    Variant() { ::VariantInit(&value_); }
    ~Variant() { ::VariantClear(&value_); }
    Variant(const Variant&) = delete;
    Variant& operator=(const Variant&) = delete;

    ::VARIANT* get() { return &value_; }
    const ::VARIANT& value() const { return value_; }

private:
    ::VARIANT value_;
};

// Copies a one-dimensional byte array into a vector. The vector is empty for a null array, the
// wrong dimension, an empty array, or a failed bound or lock call. For bounds 0 and 3, four bytes
// are copied.
std::vector<std::uint8_t> BytesOf(::SAFEARRAY* array) {
    std::vector<std::uint8_t> bytes;
    ::LONG lower = 0;
    ::LONG upper = -1;
    if (array == nullptr || ::SafeArrayGetDim(array) != 1 || FAILED(::SafeArrayGetLBound(array, 1, &lower)) ||
        FAILED(::SafeArrayGetUBound(array, 1, &upper)) || upper < lower) {
        return bytes;
    }
    void* data = nullptr;
    if (FAILED(::SafeArrayAccessData(array, &data))) return bytes;
    const auto* first = static_cast<const std::uint8_t*>(data);
    // The count is upper minus lower plus one; the unsigned subtraction still gives the right
    // count when lower is negative, because upper is at least lower.
    bytes.assign(first, first + (static_cast<std::size_t>(upper) - static_cast<std::size_t>(lower) + 1));
    ::SafeArrayUnaccessData(array);
    return bytes;
}

// Keeps the VARIANT's type tag and copies out a string, an integer widened to 64 bits, or a byte
// array; any other type leaves only the tag set.
WmiValue ValueOf(const ::VARIANT& variant) {
    WmiValue value;
    value.type = variant.vt;
    switch (variant.vt) {
        case VT_BSTR:
            // The length comes from the BSTR itself, so embedded nulls are kept.
            if (variant.bstrVal != nullptr) value.text.assign(variant.bstrVal, ::SysStringLen(variant.bstrVal));
            break;
        case VT_BOOL: value.integer = variant.boolVal != VARIANT_FALSE ? 1 : 0; break;
        // cVal is read as signed, so negative one-byte values keep their sign.
        case VT_I1: value.integer = static_cast<signed char>(variant.cVal); break;
        case VT_I2: value.integer = variant.iVal; break;
        case VT_I4: value.integer = variant.lVal; break;
        case VT_I8: value.integer = variant.llVal; break;
        case VT_UI1: value.integer = variant.bVal; break;
        case VT_UI2: value.integer = variant.uiVal; break;
        case VT_UI4: value.integer = variant.ulVal; break;
        case VT_UI8: value.integer = static_cast<std::int64_t>(variant.ullVal); break;
        case VT_ARRAY | VT_UI1: value.bytes = BytesOf(variant.parray); break;
        default: break;  // held by its type only
    }
    return value;
}

}  // namespace

// Each Impl keeps one COM interface out of the public class; its ComPtr releases the interface
// when the owning object is destroyed.
struct WmiObject::Impl {
    ComPtr<::IWbemClassObject> object;
};

struct WmiEnumerator::Impl {
    ComPtr<::IEnumWbemClassObject> enumerator;
};

struct WmiServices::Impl {
    ComPtr<::IWbemServices> services;
};

struct WmiLocator::Impl {
    ComPtr<::IWbemLocator> locator;
};

WmiObject::WmiObject(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
WmiObject::~WmiObject() = default;

// Clears value first, so on failure the caller sees an empty value; the name is copied to get the
// null terminator COM requires.
HRESULT WmiObject::Get(std::wstring_view name, WmiValue& value) const {
    value = {};
    const std::wstring terminated(name);
    Variant variant;
    const ::HRESULT result = impl_->object->Get(terminated.c_str(), 0, variant.get(), nullptr, nullptr);
    if (SUCCEEDED(result)) value = ValueOf(variant.value());
    return result;
}

WmiEnumerator::WmiEnumerator(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
WmiEnumerator::~WmiEnumerator() = default;

// Asks for at most one object, and sets object and returned only when exactly one arrives. A
// timeout or the end of the results returns a success code with no object, so callers must test
// returned, not just the result.
HRESULT WmiEnumerator::Next(LONG timeoutMs, std::unique_ptr<WmiObject>& object, DWORD& returned) {
    object.reset();
    returned = 0;
    auto impl = std::make_unique<WmiObject::Impl>();
    ::ULONG count = 0;
    const ::HRESULT result = impl_->enumerator->Next(timeoutMs, 1, impl->object.Receive(), &count);
    if (count == 1 && impl->object.get() != nullptr) {
        object = std::make_unique<WmiObject>(std::move(impl));
        returned = 1;
    }
    return result;
}

WmiServices::WmiServices(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
WmiServices::~WmiServices() = default;

// Sets authentication on the services proxy so that calls through it run with impersonation; this
// must happen before queries are made on that proxy.
HRESULT WmiServices::SetProxyBlanket() {
    return ::CoSetProxyBlanket(impl_->services.get(), RPC_C_AUTHN_WINNT, RPC_C_AUTHZ_NONE, nullptr,
                               RPC_C_AUTHN_LEVEL_CALL, RPC_C_IMP_LEVEL_IMPERSONATE, nullptr, EOAC_NONE);
}

// A failed BSTR allocation returns E_OUTOFMEMORY before any call. The enumerator is handed out
// only when the call succeeds and yields one.
HRESULT WmiServices::ExecQuery(std::wstring_view language, std::wstring_view query, LONG flags,
                               std::unique_ptr<WmiEnumerator>& enumerator) {
    enumerator.reset();
    const Bstr languageText(language);
    const Bstr queryText(query);
    if (!languageText || !queryText) return E_OUTOFMEMORY;
    auto impl = std::make_unique<WmiEnumerator::Impl>();
    const ::HRESULT result = impl_->services->ExecQuery(languageText.get(), queryText.get(), flags, nullptr,
                                                        impl->enumerator.Receive());
    if (SUCCEEDED(result) && impl->enumerator.get() != nullptr) enumerator = std::make_unique<WmiEnumerator>(std::move(impl));
    return result;
}

WmiLocator::WmiLocator(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
WmiLocator::~WmiLocator() = default;

// Connects with the default user, password, locale and authority; on success the services object
// owns the connection, and otherwise services stays empty.
HRESULT WmiLocator::ConnectServer(std::wstring_view resource, LONG securityFlags,
                                  std::unique_ptr<WmiServices>& services) {
    services.reset();
    const Bstr resourceText(resource);
    if (!resourceText) return E_OUTOFMEMORY;
    auto impl = std::make_unique<WmiServices::Impl>();
    const ::HRESULT result = impl_->locator->ConnectServer(resourceText.get(), nullptr, nullptr, nullptr,
                                                           securityFlags, nullptr, nullptr, impl->services.Receive());
    if (SUCCEEDED(result) && impl->services.get() != nullptr) services = std::make_unique<WmiServices>(std::move(impl));
    return result;
}

// Joins the calling thread to the multithreaded apartment and sets process-wide COM security. The
// results of both calls are ignored, so a repeat call fails silently. This must run before
// CreateWmiLocator on the thread.
void WmiInitializeThread() {
    ::CoInitializeEx(nullptr, COINIT_MULTITHREADED);
    ::CoInitializeSecurity(nullptr, -1, nullptr, nullptr, RPC_C_AUTHN_LEVEL_DEFAULT, RPC_C_IMP_LEVEL_IMPERSONATE,
                           nullptr, EOAC_NONE, nullptr);
}

// Creates the in-process locator. ConnectServer, SetProxyBlanket, ExecQuery and Next then follow
// from it in that order.
HRESULT CreateWmiLocator(std::unique_ptr<WmiLocator>& locator) {
    locator.reset();
    auto impl = std::make_unique<WmiLocator::Impl>();
    const ::HRESULT result = ::CoCreateInstance(CLSID_WbemLocator, nullptr, CLSCTX_INPROC_SERVER, IID_IWbemLocator,
                                                reinterpret_cast<void**>(impl->locator.Receive()));
    if (SUCCEEDED(result) && impl->locator.get() != nullptr) locator = std::make_unique<WmiLocator>(std::move(impl));
    return result;
}

}  // namespace platform
