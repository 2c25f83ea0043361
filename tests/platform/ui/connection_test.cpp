// The browser host's event connections: a connection is kept only when its point took the
// advice, so that the host never ends an advice that was never given.
#include "ui_connection.h"

#include <gtest/gtest.h>

namespace {

using platform::win32::Connect;
using platform::win32::Disconnect;

// The cookie the fake point hands out when it takes advice. The test checks that Disconnect passes
// this same value back to Unadvise.
constexpr ::DWORD kCookie = 7;

// A connection point that takes or refuses advice, and counts the references held on it.
class FakePoint final : public ::IConnectionPoint {
public:
    // `advice` is the HRESULT that Advise returns. Only a success value also writes kCookie to the
    // caller.
    explicit FakePoint(HRESULT advice) : advice_(advice) {}

    // AddRef minus Release on this point. A count left above zero after Disconnect shows a
    // reference that was kept too long.
    ULONG references = 0;
    int advised = 0;
    int unadvised = 0;
    DWORD unadvisedCookie = 0;

    ULONG STDMETHODCALLTYPE AddRef() override { return ++references; }
    ULONG STDMETHODCALLTYPE Release() override { return --references; }
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** object) override {
        if (iid != IID_IUnknown && iid != IID_IConnectionPoint) return E_NOINTERFACE;
        *object = this;
        AddRef();
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE GetConnectionInterface(IID*) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE GetConnectionPointContainer(::IConnectionPointContainer**) override { return E_NOTIMPL; }
    // The cookie is written only on success, so a refused advice leaves the caller's cookie at its
    // old value.
    HRESULT STDMETHODCALLTYPE Advise(::IUnknown*, DWORD* cookie) override {
        ++advised;
        if (SUCCEEDED(advice_)) *cookie = kCookie;
        return advice_;
    }
    HRESULT STDMETHODCALLTYPE Unadvise(DWORD cookie) override {
        ++unadvised;
        unadvisedCookie = cookie;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE EnumConnections(::IEnumConnections**) override { return E_NOTIMPL; }

private:
    HRESULT advice_;
};

// An object with connection points (or, with `container` false, without any).
class FakeSource final : public ::IConnectionPointContainer {
public:
    // A null point makes FindConnectionPoint fail with CONNECT_E_NOCONNECTION. With `container`
    // false, QueryInterface refuses IConnectionPointContainer.
    FakeSource(bool container, FakePoint* point) : container_(container), point_(point) {}

    ULONG references = 0;

    ULONG STDMETHODCALLTYPE AddRef() override { return ++references; }
    ULONG STDMETHODCALLTYPE Release() override { return --references; }
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** object) override {
        *object = nullptr;
        if (iid != IID_IUnknown && !(container_ && iid == IID_IConnectionPointContainer)) return E_NOINTERFACE;
        *object = this;
        AddRef();
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE EnumConnectionPoints(::IEnumConnectionPoints**) override { return E_NOTIMPL; }
    // The point handed out carries a reference of its own, which Connect must release whenever it
    // does not keep the connection.
    HRESULT STDMETHODCALLTYPE FindConnectionPoint(REFIID, ::IConnectionPoint** point) override {
        *point = point_;
        if (point_ == nullptr) return CONNECT_E_NOCONNECTION;
        point_->AddRef();
        return S_OK;
    }

private:
    bool container_;
    FakePoint* point_;
};

TEST(BrowserEventConnection, IsKeptOnlyWhenThePointTookTheAdvice) {
    struct Case {
        const char* what;
        bool container;
        bool hasPoint;
        HRESULT advice;
        bool connected;
    };
    // The "no connection points" case still has a point, so only the container's refusal of the
    // interface stops the connection there.
    const Case cases[] = {
        {"advice taken", true, true, S_OK, true},
        {"advice refused", true, true, CONNECT_E_ADVISELIMIT, false},
        {"no such point", true, false, S_OK, false},
        {"no connection points", false, true, S_OK, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        FakePoint point(c.advice);
        FakeSource source(c.container, c.hasPoint ? &point : nullptr);
        DWORD cookie = 0;
        ::IConnectionPoint* connection = Connect(&source, IID_IDispatch, nullptr, cookie);
        EXPECT_EQ(connection != nullptr, c.connected);
        // A kept connection holds one reference on the point, and every other case has released
        // all it took. The source must end at zero, so the container reference that Connect
        // queried is released too.
        EXPECT_EQ(point.references, c.connected ? 1u : 0u) << "references the connection holds";
        EXPECT_EQ(source.references, 0u);

        // Disconnect runs even when Connect gave null. Afterwards the pointer is null and the
        // point is released. Unadvise happens only for a connection that was kept.
        Disconnect(connection, cookie);
        EXPECT_EQ(connection, nullptr);
        EXPECT_EQ(point.references, 0u);
        EXPECT_EQ(point.unadvised, c.connected ? 1 : 0);
        if (c.connected) {
            EXPECT_EQ(point.unadvisedCookie, kCookie);
        }
    }
}

}  // namespace
