// What a test makes the machine's WMI do instead of its work: a step that fails with an
// HRESULT or throws, a query that succeeds without an enumerator, an enumerator that fails,
// throws or stops delivering (its Next waits out the time-out) after some objects, a property
// read that fails or throws. Missing, null and mistyped properties are data: the repository's
// RemoveProperty and Override make them.
#pragma once

#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/wmi.h"

namespace sim {

struct WmiFault {
    static constexpr int kForever = -1;

    enum class Call { CreateLocator, ConnectServer, SetProxyBlanket, ExecQuery, Next, Get };
    enum class Effect {
        Fail,          // the call returns `error`
        Throw,         // the call throws std::bad_alloc
        TimeOut,       // Next: waits its whole time-out (WBEM_INFINITE: for ever) and comes back
                       // with WBEM_S_TIMEDOUT and no object
        NoEnumerator,  // ExecQuery: succeeds and gives no enumerator
    };

    Call call = Call::ExecQuery;
    // Compared without regard to case; empty: any. ConnectServer and SetProxyBlanket: the
    // namespace ("root\WMI"); ExecQuery and Next: the query text; Get: the property name.
    std::wstring target;
    // Matching calls that do their work before the fault starts. Next: the objects that each
    // enumerator of a matching query delivers before it; once started it stays.
    int skip = 0;
    // Calls the fault takes, or kForever. Next: the enumerators it is given to.
    int count = 1;
    Effect effect = Effect::Fail;
    platform::HRESULT error = platform::WBEM_E_FAILED;
};

class WmiFaults {
public:
    void Inject(WmiFault fault);
    void Clear();

    // The fault this call meets, counted against it.
    std::optional<WmiFault> Take(WmiFault::Call call, std::wstring_view target);
    // The Next faults given to a new enumerator of `query`, counted against them.
    std::vector<WmiFault> TakeForEnumerator(std::wstring_view query);

private:
    std::mutex mutex_;
    std::vector<WmiFault> faults_;
};

}  // namespace sim
