// WMI: COM on the thread, connections, the queries the engine sends, typed property reads,
// associator queries with the WQL literal writer, and bad queries.
//
// What runs on one backend only, and why:
// - Associator queries answer objects on the simulated machine only: Wine's repository holds
//   no associations, so there they answer none (the test says so).
// - A class a namespace lacks is WBEM_E_INVALID_CLASS on Windows and on the simulated machine;
//   Wine answers an empty result instead.
// - Wine writes the backslashes of Win32_DiskDrive's DeviceID twice; Windows and the simulated
//   machine write them once.
// - The simulator refuses query shapes that the engine never sends (a WHERE clause on a
//   select, a key with an unescaped backslash or unpaired quotes); Wine accepts them. Those
//   refusals and every WMI fault knob are tested in tests/sim/wmi_test.cpp only.
#include <string>
#include <thread>
#include <vector>

#include "fixture.h"
#include "platform/text.h"
#include "platform/wmi.h"

namespace conformance {
namespace {

using namespace platform;

constexpr LONG kQueryFlags = WBEM_FLAG_FORWARD_ONLY | WBEM_FLAG_RETURN_IMMEDIATELY;
constexpr LONG kWait = 10000;

class WmiConformance : public PlatformConformance {
protected:
    // As the engine does before each connection.
    static std::unique_ptr<WmiServices> Connect(const wchar_t* resource) {
        WmiInitializeThread();
        std::unique_ptr<WmiLocator> locator;
        std::unique_ptr<WmiServices> services;
        EXPECT_EQ(CreateWmiLocator(locator), S_OK);
        if (!locator) return nullptr;
        EXPECT_EQ(locator->ConnectServer(resource, WBEM_FLAG_CONNECT_USE_MAX_WAIT, services), WBEM_S_NO_ERROR);
        if (!services) return nullptr;
        EXPECT_EQ(services->SetProxyBlanket(), S_OK);
        return services;
    }

    // The objects of a query that must succeed.
    static std::vector<std::unique_ptr<WmiObject>> All(WmiServices& services, std::wstring_view query) {
        std::vector<std::unique_ptr<WmiObject>> objects;
        std::unique_ptr<WmiEnumerator> enumerator;
        EXPECT_EQ(services.ExecQuery(L"WQL", query, kQueryFlags, enumerator), WBEM_S_NO_ERROR) << WideToUtf8(query);
        if (!enumerator) return objects;
        for (;;) {
            std::unique_ptr<WmiObject> object;
            DWORD returned = 7;
            const HRESULT result = enumerator->Next(kWait, object, returned);
            if (result != WBEM_S_NO_ERROR) {
                EXPECT_EQ(result, WBEM_S_FALSE);
                EXPECT_EQ(returned, 0u);
                EXPECT_EQ(object, nullptr);
                // The end stays the end.
                EXPECT_EQ(enumerator->Next(kWait, object, returned), WBEM_S_FALSE);
                return objects;
            }
            EXPECT_EQ(returned, 1u);
            objects.push_back(std::move(object));
        }
    }

    static WmiValue Value(const WmiObject& object, const wchar_t* property) {
        WmiValue value;
        EXPECT_EQ(object.Get(property, value), WBEM_S_NO_ERROR) << WideToUtf8(property);
        return value;
    }

    std::unique_ptr<WmiServices> cimv2_ = Connect(L"\\\\.\\root\\cimv2");
};

TEST_F(PlatformConformance, TheLocatorNeedsCOMOnTheThread) {
    HRESULT before = S_OK;
    HRESULT after = E_FAIL;
    std::thread([&] {
        std::unique_ptr<WmiLocator> locator;
        before = CreateWmiLocator(locator);
        WmiInitializeThread();
        after = CreateWmiLocator(locator);
    }).join();
    EXPECT_EQ(before, CO_E_NOTINITIALIZED);
    EXPECT_EQ(after, S_OK);
}

TEST_F(WmiConformance, BothNamespacesOfTheEngineConnectAndOthersDoNot) {
    ASSERT_NE(cimv2_, nullptr);
    EXPECT_NE(Connect(L"\\\\.\\root\\WMI"), nullptr);
    std::unique_ptr<WmiLocator> locator;
    ASSERT_EQ(CreateWmiLocator(locator), S_OK);
    std::unique_ptr<WmiServices> services;
    EXPECT_EQ(locator->ConnectServer(L"\\\\.\\root\\NoSuchNamespace", 0, services), WBEM_E_INVALID_NAMESPACE);
    EXPECT_EQ(services, nullptr);
    EXPECT_EQ(locator->ConnectServer(L"\\\\.\\ROOT\\CIMV2", 0, services), WBEM_S_NO_ERROR);
}

TEST_F(WmiConformance, DiskDrivesComeOneByOneWithTypedProperties) {
    ASSERT_NE(cimv2_, nullptr);
    const auto drives = All(*cimv2_, L"SELECT * FROM Win32_DiskDrive");
    ASSERT_FALSE(drives.empty());
    for (const auto& drive : drives) {
        const WmiValue index = Value(*drive, L"Index");
        EXPECT_EQ(index.type, VT_I4);  // a uint32 of the class, as WMI hands it out
        const WmiValue deviceId = Value(*drive, L"DeviceID");
        ASSERT_TRUE(deviceId.IsText());
        const std::wstring expected = (env->IsWine() ? LR"(\\\\.\\PHYSICALDRIVE)" : LR"(\\.\PHYSICALDRIVE)") +
                                      std::to_wstring(index.integer);
        EXPECT_TRUE(EqualsIgnoreAsciiCase(deviceId.text, expected)) << WideToUtf8(deviceId.text);
        // 64-bit numbers come as their decimal text.
        const WmiValue size = Value(*drive, L"Size");
        ASSERT_TRUE(size.IsText());
        EXPECT_FALSE(size.text.empty());
        EXPECT_EQ(size.text.find_first_not_of(L"0123456789"), std::wstring::npos);
        EXPECT_TRUE(Value(*drive, L"PNPDeviceID").IsText());
        EXPECT_TRUE(Value(*drive, L"MediaType").HasValue());

        WmiValue missing{VT_BSTR, L"stale"};
        EXPECT_EQ(drive->Get(L"NoSuchProperty", missing), WBEM_E_NOT_FOUND);
        EXPECT_EQ(missing.type, VT_EMPTY);
    }
}

TEST_F(WmiConformance, ASelectListHoldsOnlyTheNamedProperties) {
    ASSERT_NE(cimv2_, nullptr);
    const auto drives = All(*cimv2_, L"select DeviceID, Model from Win32_DiskDrive");
    ASSERT_FALSE(drives.empty());
    EXPECT_TRUE(Value(*drives[0], L"DeviceID").IsText());
    EXPECT_TRUE(Value(*drives[0], L"Model").IsText());
    WmiValue value;
    EXPECT_EQ(drives[0]->Get(L"Size", value), WBEM_E_NOT_FOUND);
}

TEST_F(WmiConformance, EveryTopLevelQueryOfTheEngineIsAccepted) {
    ASSERT_NE(cimv2_, nullptr);
    for (const wchar_t* query : {L"select DeviceName, DriverVersion from Win32_PnPSignedDriver",
                                 L"select Name, DeviceID from Win32_IDEController",
                                 L"select Name, DeviceID from Win32_SCSIController",
                                 L"select Name, DeviceID from Win32_USBController"}) {
        All(*cimv2_, query);
    }
    const auto rootWmi = Connect(L"\\\\.\\root\\WMI");
    ASSERT_NE(rootWmi, nullptr);
    All(*rootWmi, L"SELECT * FROM MSStorageDriver_FailurePredictData");
    All(*rootWmi, L"SELECT * FROM MSStorageDriver_FailurePredictThresholds");
}

TEST_F(WmiConformance, AssociatorsOfADriveFindItsEntityAndItsController) {
    ASSERT_NE(cimv2_, nullptr);
    const auto drives = All(*cimv2_, L"SELECT * FROM Win32_DiskDrive");
    ASSERT_FALSE(drives.empty());
    const std::wstring deviceId = Value(*drives[0], L"DeviceID").text;
    const std::wstring pnpId = Value(*drives[0], L"PNPDeviceID").text;

    // A key between single quotes stands as it is; one between double quotes is escaped.
    const auto entities =
        All(*cimv2_, L"ASSOCIATORS OF {Win32_DiskDrive.DeviceID='" + deviceId + L"'} WHERE ResultClass=Win32_PnPEntity");
    const auto controllers = All(*cimv2_, L"ASSOCIATORS OF {Win32_PnPEntity.DeviceID=\"" + WqlLiteral(pnpId) +
                                              L"\"} WHERE AssocClass = Win32_IDEControllerDevice");
    if (env->IsWine()) {
        // Wine's repository holds no associations.
        EXPECT_TRUE(entities.empty());
        EXPECT_TRUE(controllers.empty());
        return;
    }
    ASSERT_EQ(entities.size(), 1u);
    EXPECT_TRUE(EqualsIgnoreAsciiCase(Value(*entities[0], L"DeviceID").text, pnpId));
    ASSERT_EQ(controllers.size(), 1u);
    const std::wstring controllerId = Value(*controllers[0], L"DeviceID").text;
    // And back from the controller to the drive's entity.
    const auto devices = All(*cimv2_, L"ASSOCIATORS OF {Win32_IDEController.DeviceID=\"" + WqlLiteral(controllerId) +
                                          L"\"} WHERE AssocClass = Win32_IDEControllerDevice");
    ASSERT_EQ(devices.size(), 1u);
    EXPECT_TRUE(EqualsIgnoreAsciiCase(Value(*devices[0], L"DeviceID").text, pnpId));
}

TEST_F(WmiConformance, BadQueriesAreRefusedWithoutAnEnumerator) {
    ASSERT_NE(cimv2_, nullptr);
    for (const wchar_t* query : {L"SELEKT * FROM Win32_DiskDrive", L"SELECT * FROM", L"SELECT * FROM Win32_DiskDrive junk",
                                 LR"(ASSOCIATORS OF {Win32_DiskDrive.DeviceID='\\.\PHYSICALDRIVE0' WHERE ResultClass=Win32_PnPEntity)",
                                 LR"(ASSOCIATORS OF {Win32_DiskDrive.DeviceID='\\.\PHYSICALDRIVE0'} WHERE)",
                                 LR"(REFERENCES OF {Win32_DiskDrive.DeviceID='\\.\PHYSICALDRIVE0'})"}) {
        std::unique_ptr<WmiEnumerator> enumerator;
        EXPECT_EQ(cimv2_->ExecQuery(L"WQL", query, kQueryFlags, enumerator), WBEM_E_INVALID_QUERY) << WideToUtf8(query);
        EXPECT_EQ(enumerator, nullptr);
    }
}

TEST_F(WmiConformance, AClassTheNamespaceLacksIsRefused) {
    ASSERT_NE(cimv2_, nullptr);
    std::unique_ptr<WmiEnumerator> enumerator;
    const HRESULT result = cimv2_->ExecQuery(L"WQL", L"SELECT * FROM Win32_NoSuchClass", kQueryFlags, enumerator);
    if (env->IsWine()) {
        // Wine answers nothing instead.
        EXPECT_EQ(result, WBEM_S_NO_ERROR);
        return;
    }
    EXPECT_EQ(result, WBEM_E_INVALID_CLASS);
    EXPECT_EQ(enumerator, nullptr);
}

}  // namespace
}  // namespace conformance
