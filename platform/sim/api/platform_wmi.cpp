// WMI of the simulated machine: sessions over its repository, each call traced and open to the
// machine's WMI fault knobs.
#include <new>
#include <optional>

#include "os/blocking.h"
#include "os/wmi/wmi_query.h"
#include "platform/wmi.h"
#include "sim/machine.h"

namespace platform {
namespace {

using sim::WmiFault;

constexpr HRESULT kServerUnavailable = MakeHresult(0x800706BAu);
// ConnectServer accepts only these security flags.
constexpr LONG kKnownConnectFlags = WBEM_FLAG_CONNECT_USE_MAX_WAIT;

sim::TraceEntry Entry(const char* call, std::wstring target = {}, std::wstring text = {}) {
    sim::TraceEntry entry;
    entry.call = call;
    entry.target = std::move(target);
    entry.text = std::move(text);
    return entry;
}

// Every WMI call ends here so it appears in the trace. The error field keeps the HRESULT's bits.
HRESULT Record(sim::Machine& machine, sim::TraceEntry& entry, HRESULT result) {
    entry.result = SUCCEEDED(result) ? TRUE : FALSE;
    entry.error = static_cast<DWORD>(result);
    machine.trace().Add(entry);
    return result;
}

// The fault a call meets: its HRESULT, or a throw once the call is in the trace.
std::optional<WmiFault> TakeFault(sim::Machine& machine, sim::TraceEntry& entry, WmiFault::Call call,
                                  std::wstring_view target) {
    // With a Throw effect, the call is recorded as E_OUTOFMEMORY before std::bad_alloc leaves the
    // method. Callers see only a returned fault with another effect.
    std::optional<WmiFault> fault = machine.wmiFaults().Take(call, target);
    if (fault && fault->effect == WmiFault::Effect::Throw) {
        Record(machine, entry, E_OUTOFMEMORY);
        throw std::bad_alloc();
    }
    return fault;
}

// "\\.\root\cimv2" or "root\cimv2": the namespace, or none for another machine.
std::optional<std::wstring> LocalNamespace(std::wstring_view resource) {
    // A resource not starting with two backslashes is taken as the namespace itself. Example:
    // "\\.\root\cimv2" gives "root\cimv2", while "\\srv\root" and "\\." give none.
    if (!resource.starts_with(L"\\\\")) return std::wstring(resource);
    const std::size_t serverEnd = resource.find(L'\\', 2);
    if (serverEnd == std::wstring_view::npos || resource.substr(2, serverEnd - 2) != L".") return std::nullopt;
    return std::wstring(resource.substr(serverEnd + 1));
}

}  // namespace

struct WmiObject::Impl {
    sim::WmiObjectData data;
};

struct WmiEnumerator::Impl {
    std::wstring query;
    std::vector<sim::WmiObjectData> objects;
    // The count of objects handed out so far, which is also the index of the next object.
    std::size_t delivered = 0;
    std::vector<WmiFault> faults;  // Next faults given to this enumerator
};

struct WmiServices::Impl {
    std::wstring nameSpace;
};

struct WmiLocator::Impl {};

WmiObject::WmiObject(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
WmiObject::~WmiObject() = default;

// The value is cleared first, so every failure leaves it empty. A fault keyed by the property name
// is checked before the empty-name test.
HRESULT WmiObject::Get(std::wstring_view name, WmiValue& value) const {
    sim::Machine& machine = sim::ActiveMachine();
    sim::TraceEntry entry = Entry("Get", std::wstring(name), impl_->data.className);
    value = {};
    if (const auto fault = TakeFault(machine, entry, WmiFault::Call::Get, name)) return Record(machine, entry, fault->error);
    if (name.empty()) return Record(machine, entry, WBEM_E_INVALID_PARAMETER);
    const WmiValue* found = impl_->data.Find(name);
    if (found == nullptr) return Record(machine, entry, WBEM_E_NOT_FOUND);
    value = *found;
    return Record(machine, entry, WBEM_S_NO_ERROR);
}

WmiEnumerator::WmiEnumerator(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
WmiEnumerator::~WmiEnumerator() = default;

HRESULT WmiEnumerator::Next(LONG timeoutMs, std::unique_ptr<WmiObject>& object, DWORD& returned) {
    sim::Machine& machine = sim::ActiveMachine();
    sim::TraceEntry entry = Entry("Next", {}, impl_->query);
    entry.length = static_cast<DWORD>(timeoutMs);
    object.reset();
    returned = 0;
    // Every call scans all the faults, and none is removed. The first one in list order whose skip
    // is reached governs this call and each later one. Example: with skip 2, two objects come out
    // and every Next after that meets the fault.
    for (const WmiFault& fault : impl_->faults) {
        if (impl_->delivered < static_cast<std::size_t>(fault.skip)) continue;
        switch (fault.effect) {
            case WmiFault::Effect::Throw:
                Record(machine, entry, E_OUTOFMEMORY);
                throw std::bad_alloc();
            case WmiFault::Effect::TimeOut: {
                // The objects after these never come: the call waits out its time-out.
                const std::optional<std::uint64_t> wakeAt =
                    timeoutMs == WBEM_INFINITE ? std::nullopt
                                               : std::optional(machine.clock().NowMilliseconds() +
                                                               static_cast<std::uint64_t>(timeoutMs));
                // The predicate never holds, so the wait can end only at wakeAt or when Block
                // returns for another reason. Its result is ignored.
                sim::Block(machine, [](std::uint64_t) { return false; }, wakeAt);
                return Record(machine, entry, WBEM_S_TIMEDOUT);
            }
            case WmiFault::Effect::Fail:
            case WmiFault::Effect::NoEnumerator:
                return Record(machine, entry, fault.error);
        }
    }
    // At the end, WBEM_S_FALSE is returned with no object and a count of 0.
    if (impl_->delivered == impl_->objects.size()) return Record(machine, entry, WBEM_S_FALSE);
    // The object gets its own copy of the data, and delivered moves past it.
    object = std::make_unique<WmiObject>(
        std::make_unique<WmiObject::Impl>(WmiObject::Impl{impl_->objects[impl_->delivered++]}));
    returned = 1;
    entry.bytes = 1;
    return Record(machine, entry, WBEM_S_NO_ERROR);
}

WmiServices::WmiServices(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
WmiServices::~WmiServices() = default;

// Only the fault knob can make this fail.
HRESULT WmiServices::SetProxyBlanket() {
    sim::Machine& machine = sim::ActiveMachine();
    sim::TraceEntry entry = Entry("CoSetProxyBlanket", impl_->nameSpace);
    if (const auto fault = TakeFault(machine, entry, WmiFault::Call::SetProxyBlanket, impl_->nameSpace)) {
        return Record(machine, entry, fault->error);
    }
    return Record(machine, entry, S_OK);
}

HRESULT WmiServices::ExecQuery(std::wstring_view language, std::wstring_view query, LONG flags,
                               std::unique_ptr<WmiEnumerator>& enumerator) {
    sim::Machine& machine = sim::ActiveMachine();
    sim::TraceEntry entry = Entry("ExecQuery", impl_->nameSpace, std::wstring(query));
    entry.flags = static_cast<DWORD>(flags);
    enumerator.reset();
    // A NoEnumerator fault reports WBEM_S_NO_ERROR but leaves the enumerator null. A caller must
    // check the pointer, not just the HRESULT.
    if (const auto fault = TakeFault(machine, entry, WmiFault::Call::ExecQuery, query)) {
        return Record(machine, entry, fault->effect == WmiFault::Effect::NoEnumerator ? WBEM_S_NO_ERROR : fault->error);
    }
    sim::wmi::QueryAnswer answer = sim::wmi::RunQuery(machine.wmi().Contents(), impl_->nameSpace, language, query);
    if (FAILED(answer.result)) return Record(machine, entry, answer.result);
    auto impl = std::make_unique<WmiEnumerator::Impl>();
    impl->query = std::wstring(query);
    impl->objects = std::move(answer.objects);
    // Faults for the enumerator's Next calls are fixed when it is created, keyed by the query
    // text.
    impl->faults = machine.wmiFaults().TakeForEnumerator(query);
    entry.bytes = static_cast<DWORD>(impl->objects.size());
    enumerator = std::make_unique<WmiEnumerator>(std::move(impl));
    return Record(machine, entry, WBEM_S_NO_ERROR);
}

WmiLocator::WmiLocator(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
WmiLocator::~WmiLocator() = default;

HRESULT WmiLocator::ConnectServer(std::wstring_view resource, LONG securityFlags,
                                  std::unique_ptr<WmiServices>& services) {
    sim::Machine& machine = sim::ActiveMachine();
    sim::TraceEntry entry = Entry("ConnectServer", std::wstring(resource));
    entry.flags = static_cast<DWORD>(securityFlags);
    services.reset();
    const std::optional<std::wstring> nameSpace = LocalNamespace(resource);
    // Another machine fails with kServerUnavailable before any fault is consulted. Faults are
    // keyed by the namespace with the server part removed.
    if (!nameSpace) return Record(machine, entry, kServerUnavailable);
    if (const auto fault = TakeFault(machine, entry, WmiFault::Call::ConnectServer, *nameSpace)) {
        return Record(machine, entry, fault->error);
    }
    // A fault is consulted before the flag check and before the namespace check.
    if ((securityFlags & ~kKnownConnectFlags) != 0) return Record(machine, entry, WBEM_E_INVALID_PARAMETER);
    if (!sim::wmi::NamespaceExists(machine.wmi().Contents(), *nameSpace)) {
        return Record(machine, entry, WBEM_E_INVALID_NAMESPACE);
    }
    services = std::make_unique<WmiServices>(std::make_unique<WmiServices::Impl>(WmiServices::Impl{*nameSpace}));
    return Record(machine, entry, WBEM_S_NO_ERROR);
}

// Both results are traced but not returned. Security is initialized for the current process's ID.
void WmiInitializeThread() {
    sim::Machine& machine = sim::ActiveMachine();
    sim::TraceEntry initialize = Entry("CoInitializeEx");
    Record(machine, initialize, machine.com().InitializeThread());
    sim::TraceEntry security = Entry("CoInitializeSecurity");
    Record(machine, security, machine.com().InitializeSecurity(machine.processes().Current().id));
}

HRESULT CreateWmiLocator(std::unique_ptr<WmiLocator>& locator) {
    sim::Machine& machine = sim::ActiveMachine();
    sim::TraceEntry entry = Entry("CoCreateInstance", L"WbemLocator");
    locator.reset();
    // Fails with CO_E_NOTINITIALIZED until the machine's COM reports the thread initialized, which
    // InitializeThread in WmiInitializeThread provides.
    if (!machine.com().IsThreadInitialized()) return Record(machine, entry, CO_E_NOTINITIALIZED);
    if (const auto fault = TakeFault(machine, entry, WmiFault::Call::CreateLocator, L"")) {
        return Record(machine, entry, fault->error);
    }
    locator = std::make_unique<WmiLocator>(std::make_unique<WmiLocator::Impl>());
    return Record(machine, entry, S_OK);
}

}  // namespace platform
