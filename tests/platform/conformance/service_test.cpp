// The service control manager: a real service created, started, stopped and deleted, the
// refusals a program meets, and the WMI service as discovery checks and starts it.
#include <string>

#include "fixture.h"
#include "helper_program.h"
#include "platform/clock.h"
#include "platform/service_control.h"
#include "platform/service_dispatcher.h"

namespace conformance {
namespace {

using namespace platform;

// The fixture opens the manager once with full access. Its constructor and destructor remove the
// helper service, so each test starts without it even after an earlier run failed partway.
class ServiceConformance : public PlatformConformance {
protected:
    // manager_ is initialised before the constructor body runs, so it is ready for Remove to use.
    ServiceConformance() : manager_(OpenSCManagerA(nullptr, nullptr, SC_MANAGER_ALL_ACCESS)) { Remove(); }
    ~ServiceConformance() override { Remove(); }

    // What an earlier run may have left.
    void Remove() {
        const ScopedServiceHandle service(OpenServiceA(manager_.get(), kHelperServiceName, SERVICE_ALL_ACCESS));
        // No service means nothing is left to clean up.
        if (!service) return;
        SERVICE_STATUS status{};
        // The wait for the stopped state happens only when the stop control was accepted, so the
        // delete follows a stop that has finished.
        if (ControlService(service.get(), SERVICE_CONTROL_STOP, &status)) WaitFor(service.get(), SERVICE_STOPPED);
        DeleteService(service.get());
    }
    SC_HANDLE Create() {
        // The program path is quoted so that spaces in it stay one argument; the word after it is
        // the argument the helper program receives.
        const std::string image = "\"" + env->HelperProgramPath() + "\" service";
        // Demand start means the service runs only when StartServiceA is called. The empty string
        // is the dependency list.
        return CreateServiceA(manager_.get(), kHelperServiceName, "Oculon conformance service", SERVICE_ALL_ACCESS,
                              SERVICE_WIN32_OWN_PROCESS, SERVICE_DEMAND_START, SERVICE_ERROR_NORMAL, image.c_str(),
                              nullptr, nullptr, "", nullptr, nullptr);
    }
    // Polls up to 100 times, 100 ms apart, which is about ten seconds. It returns the last state
    // it saw, so callers compare that state with the one they wanted. It returns 0 if a status
    // query fails.
    static DWORD WaitFor(SC_HANDLE service, DWORD state) {
        SERVICE_STATUS status{};
        for (int i = 0; i < 100; ++i) {
            if (!QueryServiceStatus(service, &status)) return 0;
            if (status.dwCurrentState == state) break;
            Sleep(100);
        }
        return status.dwCurrentState;
    }

    ScopedServiceHandle manager_;
};

TEST_F(ServiceConformance, AServiceRunsUntilItIsStoppedAndGoesWhenDeleted) {
    ASSERT_TRUE(manager_);
    const ScopedServiceHandle service(Create());
    ASSERT_TRUE(service);
    SERVICE_STATUS status{};
    ASSERT_TRUE(QueryServiceStatus(service.get(), &status));
    // A service that was just created has not been started.
    EXPECT_EQ(status.dwCurrentState, SERVICE_STOPPED);
    char text[] = "Conformance";
    // The description structure takes a non-const char pointer, so the text is kept in a writable
    // array.
    SERVICE_DESCRIPTIONA description{text};
    EXPECT_TRUE(ChangeServiceConfig2A(service.get(), SERVICE_CONFIG_DESCRIPTION, &description));

    ASSERT_TRUE(StartServiceA(service.get(), 0, nullptr));
    // A second start is refused as already running even before the service reaches the running
    // state.
    EXPECT_FALSE(StartServiceA(service.get(), 0, nullptr));
    EXPECT_EQ(GetLastError(), ERROR_SERVICE_ALREADY_RUNNING);
    ASSERT_EQ(WaitFor(service.get(), SERVICE_RUNNING), SERVICE_RUNNING);
    ASSERT_TRUE(QueryServiceStatus(service.get(), &status));
    EXPECT_EQ(status.dwServiceType & SERVICE_WIN32_OWN_PROCESS, SERVICE_WIN32_OWN_PROCESS);
    // The running helper accepts the stop control and no other.
    EXPECT_EQ(status.dwControlsAccepted, SERVICE_ACCEPT_STOP);

    ASSERT_TRUE(ControlService(service.get(), SERVICE_CONTROL_STOP, &status));
    // The stop call may return while the stop is still pending.
    EXPECT_TRUE(status.dwCurrentState == SERVICE_STOP_PENDING || status.dwCurrentState == SERVICE_STOPPED);
    EXPECT_EQ(WaitFor(service.get(), SERVICE_STOPPED), SERVICE_STOPPED);
    EXPECT_FALSE(ControlService(service.get(), SERVICE_CONTROL_STOP, &status));
    EXPECT_EQ(GetLastError(), ERROR_SERVICE_NOT_ACTIVE);

    ASSERT_TRUE(DeleteService(service.get()));
    // The handle is still open after the first delete, so the service is only marked for deletion,
    // and a second delete reports that mark.
    EXPECT_FALSE(DeleteService(service.get()));
    EXPECT_EQ(GetLastError(), ERROR_SERVICE_MARKED_FOR_DELETE);
}

TEST_F(ServiceConformance, RefusalsComeWithTheirErrors) {
    ASSERT_TRUE(manager_);
    // The fixture removed the service, so opening it fails before it has been created.
    EXPECT_EQ(OpenServiceA(manager_.get(), kHelperServiceName, SERVICE_ALL_ACCESS), nullptr);
    EXPECT_EQ(GetLastError(), ERROR_SERVICE_DOES_NOT_EXIST);

    const ScopedServiceHandle created(Create());
    ASSERT_TRUE(created);
    // Create returns a raw handle here; a second service with the same name is refused.
    EXPECT_EQ(Create(), nullptr);
    EXPECT_EQ(GetLastError(), ERROR_SERVICE_EXISTS);

    // A handle does only what it was opened for.
    const ScopedServiceHandle queryOnly(OpenServiceA(manager_.get(), kHelperServiceName, SERVICE_QUERY_STATUS));
    ASSERT_TRUE(queryOnly);
    EXPECT_FALSE(StartServiceA(queryOnly.get(), 0, nullptr));
    EXPECT_EQ(GetLastError(), ERROR_ACCESS_DENIED);
    EXPECT_FALSE(DeleteService(queryOnly.get()));
    EXPECT_EQ(GetLastError(), ERROR_ACCESS_DENIED);
}

TEST_F(PlatformConformance, TheDispatcherRefusesAProgramTheManagerDidNotStart) {
    char name[] = "NotStartedByTheManager";
    // The table ends with a null entry. This test process was not started by the manager, so the
    // dispatcher cannot connect.
    const SERVICE_TABLE_ENTRYA table[] = {{name, [](DWORD, char**) {}}, {nullptr, nullptr}};
    EXPECT_FALSE(StartServiceCtrlDispatcherA(table));
    EXPECT_EQ(GetLastError(), ERROR_FAILED_SERVICE_CONTROLLER_CONNECT);
}

// Wine's WMI service is stopped at first and starts when asked; a Windows machine (and the
// simulated one) runs it already.
TEST_F(PlatformConformance, TheWmiServiceIsQueriedAndStartedThroughTheWideCalls) {
    // GENERIC_EXECUTE on the manager is enough to open a service for querying and starting.
    const ScopedServiceHandle manager(OpenSCManagerW(nullptr, nullptr, GENERIC_EXECUTE));
    ASSERT_TRUE(manager);
    const ScopedServiceHandle service(OpenServiceW(manager.get(), L"Winmgmt", SERVICE_QUERY_STATUS | SERVICE_START));
    ASSERT_TRUE(service);
    SERVICE_STATUS status{};
    ASSERT_TRUE(QueryServiceStatus(service.get(), &status));
    EXPECT_TRUE(status.dwCurrentState == SERVICE_STOPPED || status.dwCurrentState == SERVICE_RUNNING);
    if (status.dwCurrentState == SERVICE_STOPPED) {
        EXPECT_TRUE(StartServiceW(service.get(), 0, nullptr));
        // Polls for up to about ten seconds, querying again after each sleep until the service is
        // running.
        for (int i = 0; i < 100 && status.dwCurrentState != SERVICE_RUNNING; ++i) {
            Sleep(100);
            ASSERT_TRUE(QueryServiceStatus(service.get(), &status));
        }
    }
    EXPECT_EQ(status.dwCurrentState, SERVICE_RUNNING);
    // Once the service runs, another start is refused.
    EXPECT_FALSE(StartServiceW(service.get(), 0, nullptr));
    EXPECT_EQ(GetLastError(), ERROR_SERVICE_ALREADY_RUNNING);

    EXPECT_EQ(OpenServiceW(manager.get(), L"NoSuchServiceAnywhere", SERVICE_QUERY_STATUS), nullptr);
    EXPECT_EQ(GetLastError(), ERROR_SERVICE_DOES_NOT_EXIST);
}

}  // namespace
}  // namespace conformance
