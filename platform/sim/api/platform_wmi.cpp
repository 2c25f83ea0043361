// WMI is not reachable yet: the locator cannot be created, so every caller takes its failure path.
#include "platform/wmi.h"

namespace platform {

struct WmiObject::Impl {};
struct WmiEnumerator::Impl {};
struct WmiServices::Impl {};
struct WmiLocator::Impl {};

WmiObject::WmiObject(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
WmiObject::~WmiObject() = default;
HRESULT WmiObject::Get(std::wstring_view, WmiValue& value) const {
    value = {};
    return WBEM_E_NOT_FOUND;
}

WmiEnumerator::WmiEnumerator(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
WmiEnumerator::~WmiEnumerator() = default;
HRESULT WmiEnumerator::Next(LONG, std::unique_ptr<WmiObject>& object, DWORD& returned) {
    object.reset();
    returned = 0;
    return WBEM_S_FALSE;
}

WmiServices::WmiServices(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
WmiServices::~WmiServices() = default;
HRESULT WmiServices::SetProxyBlanket() { return E_FAIL; }
HRESULT WmiServices::ExecQuery(std::wstring_view, std::wstring_view, LONG, std::unique_ptr<WmiEnumerator>&) {
    return WBEM_E_FAILED;
}

WmiLocator::WmiLocator(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
WmiLocator::~WmiLocator() = default;
HRESULT WmiLocator::ConnectServer(std::wstring_view, LONG, std::unique_ptr<WmiServices>&) {
    return WBEM_E_TRANSPORT_FAILURE;
}

void WmiInitializeThread() {}

HRESULT CreateWmiLocator(std::unique_ptr<WmiLocator>& locator) {
    locator.reset();
    return REGDB_E_CLASSNOTREG;
}

}  // namespace platform
