/*
 * Checks what a freshly constructed CAtaSmart holds on the simulated machine: empty lists, fixed
 * switch values, and ATA pass-through switches that follow the Windows version the machine reports
 * at construction time. The fixture makes its own sim::Machine the active one for each test, and
 * RunOn rewrites that machine's version fields, so any CAtaSmart built after a RunOn call sees the
 * new version. The remaining cases compare two constructions field by field, test
 * IsWindowsVersionOrGreater's ordering directly, and exercise GetDiskStatus on records pushed into
 * vars.
 */
#include <gtest/gtest.h>

#include <stdexcept>
#include <utility>
#include <vector>

#include "engine/ata_smart.h"
#include "engine/interpretation/disk_status.h"
#include "engine/windows_version.h"
#include "sim/machine.h"

namespace {

using oculon::CAtaSmart;

class AtaSmartTest : public ::testing::Test {
protected:
    // active_ is declared after machine_, so machine_ is fully built before the scoped activation
    // takes it. Declaration order, not the order in the initializer list, decides this.
    AtaSmartTest() : active_(machine_) {}

    // Changes only the version the machine reports. It must run before the CAtaSmart under test is
    // constructed, because the tests read the pass-through switches straight after construction.
    void RunOn(platform::DWORD major, platform::DWORD minor, platform::WORD servicePack) {
        machine_.version().major = major;
        machine_.version().minor = minor;
        machine_.version().servicePackMajor = servicePack;
    }

    sim::Machine machine_;
    sim::ScopedActiveMachine active_;
};

TEST_F(AtaSmartTest, SwitchesHaveTheirFixedValues) {
    const CAtaSmart smart;
    EXPECT_TRUE(smart.vars.empty());
    EXPECT_TRUE(smart.ExternalDisks.empty());
    EXPECT_TRUE(smart.ControllerMap.empty());
    EXPECT_TRUE(smart.BlackIdeControllers.empty());
    EXPECT_TRUE(smart.BlackScsiControllers.empty());
    EXPECT_TRUE(smart.SiliconImageControllers.empty());
    EXPECT_TRUE(smart.UaspControllers.empty());
    EXPECT_TRUE(smart.BlackPhysicalDrives.empty());
    EXPECT_TRUE(smart.SiliconImageTypes.empty());

    EXPECT_EQ(smart.FlagUsbSat, 1);
    EXPECT_EQ(smart.FlagMegaRaidScan, 1);
    EXPECT_EQ(smart.IsNVMeStorageQuery, 1);
    EXPECT_EQ(smart.CsmiMode, oculon::CSMI_MODE_NONE);
    // The switches expected to be off, each taken as an int so every one fails with the same kind
    // of message when it is nonzero.
    for (const int off : {smart.FlagExtendedSearch, smart.WmiAvailable, smart.FlagSamsungFirmwareCheck,
                          smart.HasNvidiaController, smart.HasMarvellController, smart.FlagUsbSunplus,
                          smart.FlagUsbIodata, smart.FlagUsbLogitec, smart.FlagUsbBridgePr, smart.FlagUsbJmicron,
                          smart.FlagUsbCypress, smart.FlagRemovableTargets, smart.FlagUsbNVMeJMicron,
                          smart.FlagUsbNVMeASMedia, smart.FlagUsbNVMeRealtek, smart.FlagUsbASM1352R}) {
        EXPECT_EQ(off, 0);
    }
    // Windows 10 here: ATA pass-through.
    EXPECT_EQ(smart.IsAtaPassThrough, 1);
    EXPECT_EQ(smart.IsAtaPassThroughSmart, 1);
}

// XP (5.1) needs service pack 2 before pass-through is on. 5.0 stays off whatever its pack, and
// every version from 5.2 up is on regardless of the pack.
TEST_F(AtaSmartTest, AtaPassThroughFromXpServicePack2On) {
    struct Case {
        platform::DWORD major, minor;
        platform::WORD servicePack;
        int passThrough;
    };
    const Case cases[] = {
        {5, 0, 0, 0}, {5, 0, 4, 0},  // Windows 2000
        {5, 1, 0, 0}, {5, 1, 1, 0},  // XP before service pack 2
        {5, 1, 2, 1}, {5, 1, 3, 1},
        {5, 2, 0, 1}, {5, 2, 2, 1},  // Server 2003 and XP x64, whatever the service pack
        {6, 0, 0, 1}, {6, 1, 1, 1}, {6, 3, 0, 1},
        {10, 0, 0, 1},
    };
    for (const Case& c : cases) {
        // Each row sets the version before a new construction, so no row depends on what the rows
        // before it did.
        RunOn(c.major, c.minor, c.servicePack);
        const CAtaSmart smart;
        EXPECT_EQ(smart.IsAtaPassThrough, c.passThrough) << c.major << "." << c.minor << " SP" << c.servicePack;
        // The two pass-through switches are expected to move together on every row.
        EXPECT_EQ(smart.IsAtaPassThroughSmart, smart.IsAtaPassThrough);
    }
}

// The machine reports 6.1 SP1, and each row asks whether it is at least the given version. For
// example, 6.0 SP9 holds because minor 1 > 0 decides before the pack is looked at. 6.1 SP2 fails
// because major and minor tie and pack 1 < 2.
TEST_F(AtaSmartTest, VersionTestComparesMajorMinorAndServicePackInTurn) {
    RunOn(6, 1, 1);
    struct Case {
        std::uint16_t major, minor, servicePack;
        bool holds;
    };
    const Case cases[] = {
        {6, 1, 1, true},  {6, 1, 0, true},  {6, 1, 2, false}, {6, 0, 9, true},
        {6, 2, 0, false}, {5, 9, 9, true},  {7, 0, 0, false}, {10, 0, 0, false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(oculon::IsWindowsVersionOrGreater(c.major, c.minor, c.servicePack), c.holds)
            << c.major << "." << c.minor << " SP" << c.servicePack;
    }
}

// Every switch and fact of a construction, in one list, so that two constructions compare whole.
std::vector<int> SwitchesAndFacts(const CAtaSmart& smart) {
    return {smart.FlagExtendedSearch, smart.WmiAvailable, smart.FlagSamsungFirmwareCheck, smart.HasNvidiaController,
            smart.HasMarvellController, smart.FlagUsbSat, smart.FlagUsbSunplus, smart.FlagUsbIodata,
            smart.FlagUsbLogitec, smart.FlagUsbBridgePr, smart.FlagUsbJmicron, smart.FlagUsbCypress,
            smart.FlagRemovableTargets, smart.FlagUsbNVMeJMicron, smart.FlagUsbNVMeASMedia, smart.FlagUsbNVMeRealtek,
            smart.FlagMegaRaidScan, smart.FlagUsbASM1352R, smart.CsmiMode, smart.IsAtaPassThrough,
            smart.IsAtaPassThroughSmart, smart.IsNVMeStorageQuery};
}

// Windows 10 and XP with no service pack lie on the two sides of the pass-through threshold, and
// construction is expected to be repeatable on both.
TEST_F(AtaSmartTest, TwoConstructionsAreEqual) {
    for (const auto& [major, minor] : {std::pair{10u, 0u}, std::pair{5u, 1u}}) {
        RunOn(major, minor, 0);
        const CAtaSmart first;
        const CAtaSmart second;
        EXPECT_EQ(SwitchesAndFacts(first), SwitchesAndFacts(second)) << major << "." << minor;
        EXPECT_EQ(first.vars.size(), second.vars.size());
        EXPECT_EQ(first.ExternalDisks.size(), second.ExternalDisks.size());
        EXPECT_EQ(first.ControllerMap, second.ControllerMap);
    }
}

// With vars empty, GetDiskStatus gives UNKNOWN for any index, even a negative one or one far past
// the end. Once vars has entries, an index outside it throws instead.
TEST_F(AtaSmartTest, DiskStatusOfARecordByIndex) {
    CAtaSmart smart;
    EXPECT_EQ(smart.GetDiskStatus(0), oculon::DISK_STATUS_UNKNOWN);
    EXPECT_EQ(smart.GetDiskStatus(-1), oculon::DISK_STATUS_UNKNOWN);
    EXPECT_EQ(smart.GetDiskStatus(1000), oculon::DISK_STATUS_UNKNOWN);

    oculon::ATA_SMART_INFO hardDisk;
    // The record carries valid SMART and threshold data with one attribute. In this first copy the
    // current value 100 is above the threshold 36.
    hardDisk.IsSmartCorrect = 1;
    hardDisk.IsThresholdCorrect = 1;
    hardDisk.AttributeCount = 1;
    hardDisk.Attribute[0].Id = 0x05;
    hardDisk.Attribute[0].CurrentValue = 100;
    hardDisk.Threshold[0].ThresholdValue = 36;
    smart.vars.push_back(hardDisk);
    // The second record differs only in its current value: 10 is below the threshold 36. So index
    // 0 should be GOOD and index 1 BAD.
    hardDisk.Attribute[0].CurrentValue = 10;
    smart.vars.push_back(hardDisk);
    EXPECT_EQ(smart.GetDiskStatus(0), oculon::DISK_STATUS_GOOD);
    EXPECT_EQ(smart.GetDiskStatus(1), oculon::DISK_STATUS_BAD);
    // Past the end of a list that is not empty, the bounds check throws for the caller to catch.
    EXPECT_THROW(smart.GetDiskStatus(2), std::out_of_range);
    // -1 also throws now that vars is not empty, unlike the same call on the empty list above.
    EXPECT_THROW(smart.GetDiskStatus(-1), std::out_of_range);
}

}  // namespace
