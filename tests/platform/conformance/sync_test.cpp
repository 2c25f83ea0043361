// Events, threads and waits.
#include "fixture.h"
#include "platform/clock.h"
#include "platform/device.h"
#include "platform/sync.h"
#include "platform/thread.h"

namespace conformance {
namespace {

using namespace platform;

// A thread procedure that sets the event passed as its parameter. Its exit code of 5 is not
// checked by the test.
DWORD PLATFORM_STDCALL SignalAndEnd(void* parameter) {
    SetEvent(static_cast<HANDLE>(parameter));
    return 5;
}

TEST_F(PlatformConformance, AManualResetEventStaysSignalledUntilReset) {
    const ScopedHandle event(CreateEventA(nullptr, TRUE, FALSE, nullptr));
    ASSERT_TRUE(event.valid());
    // A timeout of 0 only tests the state without waiting.
    EXPECT_EQ(WaitForSingleObject(event.get(), 0), WAIT_TIMEOUT);
    ASSERT_TRUE(SetEvent(event.get()));
    EXPECT_EQ(WaitForSingleObject(event.get(), 0), WAIT_OBJECT_0);
    // A manual-reset event stays signalled after a wait that it satisfied.
    EXPECT_EQ(WaitForSingleObject(event.get(), INFINITE), WAIT_OBJECT_0);
    ASSERT_TRUE(ResetEvent(event.get()));
    EXPECT_EQ(WaitForSingleObject(event.get(), 0), WAIT_TIMEOUT);
}

TEST_F(PlatformConformance, AnAutoResetEventReleasesOneWait) {
    // The event is created auto-reset and already signalled, so the first wait uses up the signal
    // and the second one times out.
    const ScopedHandle event(CreateEventA(nullptr, FALSE, TRUE, nullptr));
    EXPECT_EQ(WaitForSingleObject(event.get(), 0), WAIT_OBJECT_0);
    EXPECT_EQ(WaitForSingleObject(event.get(), 0), WAIT_TIMEOUT);
}

TEST_F(PlatformConformance, AWaitTimesOutAfterItsTime) {
    const ScopedHandle event(CreateEventA(nullptr, TRUE, FALSE, nullptr));
    const DWORD before = GetTickCount();
    EXPECT_EQ(WaitForSingleObject(event.get(), 200), WAIT_TIMEOUT);
    EXPECT_GE(GetTickCount() - before, 150u);  // the tick count has a resolution of some milliseconds
}

TEST_F(PlatformConformance, AThreadRunsAndItsHandleIsSignalledWhenItEnds) {
    const ScopedHandle event(CreateEventA(nullptr, TRUE, FALSE, nullptr));
    DWORD id = 0;
    const ScopedHandle thread(CreateThread(nullptr, 0, SignalAndEnd, event.get(), 0, &id));
    ASSERT_TRUE(thread.valid());
    EXPECT_NE(id, 0u);
    // The thread handle is signalled once the thread ends, and by then the thread has set the
    // event.
    EXPECT_EQ(WaitForSingleObject(thread.get(), INFINITE), WAIT_OBJECT_0);
    EXPECT_EQ(WaitForSingleObject(event.get(), 0), WAIT_OBJECT_0);
}

TEST_F(PlatformConformance, AWaitOnSomethingThatIsNoObjectFails) {
    // The value is not a handle this process opened, so the wait fails instead of timing out.
    EXPECT_EQ(WaitForSingleObject(reinterpret_cast<HANDLE>(static_cast<std::uintptr_t>(0x7FFC)), 0), WAIT_FAILED);
    EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
}

}  // namespace
}  // namespace conformance
