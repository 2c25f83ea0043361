// The failure-prediction blocks read from the simulated machine's root\WMI: which instance a
// drive takes its block from, what happens at each WMI step that fails, and the Silicon Image
// transport falling back to them.
#include "ata_transport_fixture.h"
#include "platform/wmi.h"
#include "sim/devices/ata_physical_drive.h"
#include "sim/os/wmi_faults.h"

namespace {

using namespace ata_transport_test;
using platform::BYTE;
using platform::WmiValue;

// The PNP device id that every record in these tests carries; an instance name is compared with
// it, and a lower-case copy of it still matches (see the cases below).
constexpr const wchar_t* kPnpId = L"IDE\\DISKST3500418AS\\5&2C2F3E1&0&1";
// The two root\WMI classes whose VendorSpecific property carries the data block and the threshold
// block.
constexpr const wchar_t* kDataClass = L"MSStorageDriver_FailurePredictData";
constexpr const wchar_t* kThresholdClass = L"MSStorageDriver_FailurePredictThresholds";

// One instance as a test adds it; vendorSpecific may be any WmiValue, so text, null, short and
// overlong arrays can all be tried.
struct Instance {
    std::wstring name;
    WmiValue vendorSpecific;
};

class WmiFailureDataTest : public AtaTransportTest {
protected:
    // own_ is the drive whose block the WMI instances carry, other_ a different drive, so a wrong
    // pick shows in the bytes. Both record blocks start as 0x5A, which no real block here equals,
    // so a result of Bytes(512, 0x5A) proves that nothing was written.
    WmiFailureDataTest() {
        platform::WmiInitializeThread();
        own_ = RealDriveBlocks("ST9160821AS--3.CLH");
        other_ = RealDriveBlocks("SAMSUNG_HD501LJ--CR100-12");
        record_.PnpDeviceId = kPnpId;
        std::fill(std::begin(record_.SmartReadData), std::end(record_.SmartReadData), BYTE{0x5A});
        std::fill(std::begin(record_.SmartReadThreshold), std::end(record_.SmartReadThreshold), BYTE{0x5A});
    }

    // Adds an instance of className to the fixture machine's root\WMI with the two properties the
    // engine reads.
    void Add(const wchar_t* className, const Instance& instance) {
        machine_.wmi().Add({sim::kWmiRootWmi, className,
                            {{L"InstanceName", WmiValue::Text(instance.name)},
                             {L"VendorSpecific", instance.vendorSpecific}}});
    }
    // Copies the block's bytes into a byte-array value resized to `size`, padding with 0xEE. For
    // example, size 511 drops the last byte and size 600 appends 88 bytes of 0xEE, which a good
    // read must ignore.
    static WmiValue Block(const sim::AtaBlock& block, std::size_t size = 512) {
        std::vector<std::uint8_t> bytes(block.begin(), block.end());
        bytes.resize(size, 0xEE);
        return WmiValue::ByteArray(bytes);
    }
    // Counts the traced CoCreateInstance, ConnectServer and ExecQuery calls; zero shows that a
    // call asked WMI nothing at all.
    std::size_t WmiCalls() {
        std::size_t calls = 0;
        for (const char* call : {"CoCreateInstance", "ConnectServer", "ExecQuery"}) calls += machine_.trace().Count(call);
        return calls;
    }

    sim::AtaDrive::Blocks own_, other_;
    oculon::ATA_SMART_INFO record_;
};

TEST_F(WmiFailureDataTest, DriveTakesTheBlockOfTheFirstInstanceNamedByItsIdWithAByteArray) {
    const std::wstring id = kPnpId;
    const struct {
        const char* what;
        std::vector<Instance> instances;
        bool found;
    } cases[] = {
        {"its id and _0", {{id + L"_0", Block(own_.smartData)}}, true},
        {"its id alone", {{id, Block(own_.smartData)}}, true},
        {"its id in lower case", {{L"ide\\diskst3500418as\\5&2c2f3e1&0&1_0", Block(own_.smartData)}}, true},
        {"a longer id first", {{id + L"0_0", Block(other_.smartData)}, {id + L"_0", Block(own_.smartData)}}, true},
        {"a longer id last", {{id + L"_0", Block(own_.smartData)}, {id + L"0_0", Block(other_.smartData)}}, true},
        {"only a longer id", {{id + L"0_0", Block(other_.smartData)}}, false},
        {"its id later in the name", {{L"X" + id + L"_0", Block(other_.smartData)}}, false},
        {"a text value", {{id + L"_0", WmiValue::Text(L"not a block")}}, false},
        {"an array of integers", {{id + L"_0", WmiValue{platform::VT_ARRAY | platform::VT_I4, {}, 0,
                                                         std::vector<std::uint8_t>(512, 1)}}}, false},
        {"a short array", {{id + L"_0", Block(other_.smartData, 511)}}, false},
        {"a short array, then a block", {{id + L"_0", Block(other_.smartData, 511)}, {id + L"_1", Block(own_.smartData)}},
         true},
        {"a longer array", {{id + L"_0", Block(own_.smartData, 600)}}, true},
        {"a null value", {{id + L"_0", WmiValue::Null()}}, false},
        {"no instance", {}, false},
    };
    // Each case gets its own machine, made active and with WMI initialised on it, so one case's
    // instances never reach the next.
    for (const auto& c : cases) {
        sim::Machine machine;
        sim::ScopedActiveMachine active(machine);
        platform::WmiInitializeThread();
        for (const Instance& instance : c.instances) {
            machine.wmi().Add({sim::kWmiRootWmi, kDataClass,
                               {{L"InstanceName", WmiValue::Text(instance.name)},
                                {L"VendorSpecific", instance.vendorSpecific}}});
        }
        // Refilled because a found case has overwritten the data block.
        std::fill(std::begin(record_.SmartReadData), std::end(record_.SmartReadData), BYTE{0x5A});
        EXPECT_EQ(smart_.GetSmartDataWmi(platform::FALSE, record_), c.found ? 1 : 0) << c.what;
        // A hit leaves exactly own_'s first 512 bytes. "a longer id first" shows that the prefix
        // match ...0_0 is passed over. "a short array, then a block" shows that a rejected value
        // does not end the search.
        EXPECT_EQ(ToBytes(record_.SmartReadData), c.found ? ToBytes(own_.smartData) : Bytes(512, 0x5A)) << c.what;
        if (c.found) {
            // A hit also parses the block into attributes, not only copies it.
            EXPECT_GT(record_.AttributeCount, 0) << c.what;
        }
    }
}

TEST_F(WmiFailureDataTest, ThresholdsComeFromTheirOwnClassFromWindowsXpOn) {
    Add(kDataClass, {std::wstring(kPnpId) + L"_0", Block(own_.smartData)});
    Add(kThresholdClass, {std::wstring(kPnpId) + L"_0", Block(own_.thresholds)});
    // The thresholds are those of the attributes that the data read found.
    ASSERT_EQ(smart_.GetSmartDataWmi(platform::FALSE, record_), platform::TRUE);
    // Cleared so that the checks below see only the threshold read's calls.
    machine_.trace().Clear();
    ASSERT_EQ(smart_.GetSmartThresholdWmi(record_), platform::TRUE);
    EXPECT_EQ(ToBytes(record_.SmartReadThreshold), ToBytes(own_.thresholds));
    // A nonzero first threshold shows that the block was parsed into the threshold table.
    EXPECT_NE(record_.Threshold[0].ThresholdValue, 0);

    // Exactly one query, against root\WMI and on the threshold class alone.
    const auto queries = machine_.trace().Calls("ExecQuery");
    ASSERT_EQ(queries.size(), 1u);
    EXPECT_EQ(queries[0].target, L"root\\WMI");
    EXPECT_EQ(queries[0].text, L"SELECT * FROM MSStorageDriver_FailurePredictThresholds");
    const auto connects = machine_.trace().Calls("ConnectServer");
    ASSERT_EQ(connects.size(), 1u);
    EXPECT_EQ(connects[0].target, L"\\\\.\\root\\WMI");
    EXPECT_EQ(connects[0].flags, 0x80u) << "WBEM_FLAG_CONNECT_USE_MAX_WAIT from Vista on";

    // Windows XP connects without the flag; Windows 2000 asks nothing.
    machine_.version().major = 5;
    machine_.version().minor = 1;
    machine_.trace().Clear();
    ASSERT_EQ(smart_.GetSmartThresholdWmi(record_), platform::TRUE);
    EXPECT_EQ(machine_.trace().Calls("ConnectServer").at(0).flags, 0u);
    machine_.version().minor = 0;
    machine_.trace().Clear();
    // FALSE with no WMI call shows that the version check comes before a locator is made.
    EXPECT_EQ(smart_.GetSmartThresholdWmi(record_), platform::FALSE);
    EXPECT_EQ(WmiCalls(), 0u);
}

TEST_F(WmiFailureDataTest, EachFailedStepGivesFalseAndLeavesTheRecordAsItWas) {
    // The data is present, so every FALSE below comes from the injected fault alone.
    Add(kDataClass, {std::wstring(kPnpId) + L"_0", Block(own_.smartData)});
    using Call = sim::WmiFault::Call;
    using Effect = sim::WmiFault::Effect;
    const struct {
        const char* what;
        sim::WmiFault fault;
    } cases[] = {
        {"no locator", {.call = Call::CreateLocator}},
        {"no connection", {.call = Call::ConnectServer}},
        {"no proxy blanket", {.call = Call::SetProxyBlanket}},
        {"the query fails", {.call = Call::ExecQuery}},
        {"no enumerator", {.call = Call::ExecQuery, .effect = Effect::NoEnumerator}},
        {"Next fails", {.call = Call::Next}},
        {"Next times out", {.call = Call::Next, .effect = Effect::TimeOut}},
        {"the name cannot be read", {.call = Call::Get, .target = L"InstanceName"}},
        {"the block cannot be read", {.call = Call::Get, .target = L"VendorSpecific"}},
        {"a read throws", {.call = Call::Get, .target = L"VendorSpecific", .effect = Effect::Throw}},
        {"the connection throws", {.call = Call::ConnectServer, .effect = Effect::Throw}},
    };
    // Cleared before each injection so that every case runs with exactly one fault.
    for (const auto& c : cases) {
        machine_.wmiFaults().Clear();
        machine_.wmiFaults().Inject(c.fault);
        EXPECT_EQ(smart_.GetSmartDataWmi(platform::FALSE, record_), platform::FALSE) << c.what;
        EXPECT_EQ(ToBytes(record_.SmartReadData), Bytes(512, 0x5A)) << c.what;
    }
    machine_.wmiFaults().Clear();
    // The same setup succeeds once the faults are gone, so the failures above were the faults'
    // doing.
    EXPECT_EQ(smart_.GetSmartDataWmi(platform::FALSE, record_), platform::TRUE);

    // A record without a PNP device id asks nothing.
    machine_.trace().Clear();
    record_.PnpDeviceId.clear();
    EXPECT_EQ(smart_.GetSmartDataWmi(platform::FALSE, record_), platform::FALSE);
    // The threshold read is gated on the id in the same way.
    EXPECT_EQ(smart_.GetSmartThresholdWmi(record_), platform::FALSE);
    EXPECT_EQ(WmiCalls(), 0u);
}

TEST_F(WmiFailureDataTest, SiliconImageDriveWithoutFailurePredictionTakesTheWmiBlock) {
    Add(kDataClass, {std::wstring(kPnpId) + L"_0", Block(own_.smartData)});
    // The drive on PhysicalDrive2 holds other_'s blocks and WMI holds own_'s, so the record shows
    // which source answered.
    auto drive = std::make_shared<sim::AtaDrive>(other_);
    machine_.AddDevice(L"\\\\.\\PhysicalDrive2", std::make_shared<sim::AtaPhysicalDrive>(drive));
    // With requests of this code failing, the Silicon Image read has only the WMI block left.
    FailRequests(0x2D1100);
    ASSERT_EQ(Closed(smart_.GetSmartAttributeSi(2, record_)), platform::TRUE);
    EXPECT_EQ(ToBytes(record_.SmartReadData), ToBytes(own_.smartData));
    // With the faults gone, the drive answers for itself and its block replaces the WMI one.
    machine_.faults().Clear();
    ASSERT_EQ(Closed(smart_.GetSmartAttributeSi(2, record_)), platform::TRUE);
    EXPECT_EQ(ToBytes(record_.SmartReadData), ToBytes(other_.smartData)) << "the drive's own prediction comes first";
}

}  // namespace
