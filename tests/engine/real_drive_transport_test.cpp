// Every real drive of the fixtures, behind the disk driver and behind a SCSI/ATA translation
// bridge, comes back over the transports with exactly its own blocks.
#include "ata_transport_fixture.h"
#include "sim/devices/ata_physical_drive.h"
#include "sim/devices/usb_ata_bridge.h"

namespace {

using namespace ata_transport_test;
using platform::BYTE;

class RealDriveTransportTest : public AtaTransportTest {
protected:
    std::shared_ptr<sim::AtaDrive> Install(const std::string& name, bool behindBridge) {
        auto drive = std::make_shared<sim::AtaDrive>(RealDriveBlocks(name));
        std::shared_ptr<sim::Device> front;
        if (behindBridge) {
            front = std::make_shared<sim::UsbAtaBridge>(sim::BridgeFamily::Sat, drive);
        } else {
            front = std::make_shared<sim::AtaPhysicalDrive>(drive);
        }
        machine_.AddDevice(L"\\\\.\\PhysicalDrive1", front);
        return drive;
    }
};

TEST_F(RealDriveTransportTest, EveryDriveYieldsItsBlocksOverThePhysicalDrive) {
    const auto names = RealDriveNames();
    ASSERT_EQ(names.size(), 19u);
    for (const std::string& name : names) {
        const auto drive = Install(name, false);
        for (const int passThrough : {1, 0}) {
            SetPassThrough(passThrough, passThrough);
            BYTE identify[512] = {};
            oculon::ATA_SMART_INFO record;
            EXPECT_EQ(Closed(smart_.DoIdentifyDevicePd(1, 0xA0, identify)), platform::TRUE) << name;
            EXPECT_EQ(Closed(smart_.GetSmartAttributePd(1, 0xA0, record)), platform::TRUE) << name;
            EXPECT_EQ(Closed(smart_.GetSmartThresholdPd(1, 0xA0, record)), platform::TRUE) << name;
            EXPECT_EQ(ToBytes(identify), ToBytes(drive->OwnBlocks().identify)) << name;
            EXPECT_EQ(ToBytes(record.SmartReadData), ToBytes(drive->OwnBlocks().smartData)) << name;
            EXPECT_EQ(ToBytes(record.SmartReadThreshold), ToBytes(drive->OwnBlocks().thresholds)) << name;
        }
    }
}

TEST_F(RealDriveTransportTest, EveryDriveYieldsItsBlocksBehindATranslationBridge) {
    for (const std::string& name : RealDriveNames()) {
        const auto drive = Install(name, true);
        BYTE identify[512] = {};
        oculon::ATA_SMART_INFO record;
        record.CommandType = oculon::CMD_TYPE_SAT;
        EXPECT_EQ(Closed(smart_.DoIdentifyDeviceSat(1, 0xA0, identify, oculon::CMD_TYPE_SAT)), platform::TRUE) << name;
        EXPECT_EQ(Closed(smart_.GetSmartAttributeSat(1, 0xA0, record)), platform::TRUE) << name;
        EXPECT_EQ(Closed(smart_.GetSmartThresholdSat(1, 0xA0, record)), platform::TRUE) << name;
        EXPECT_EQ(ToBytes(identify), ToBytes(drive->OwnBlocks().identify)) << name;
        EXPECT_EQ(ToBytes(record.SmartReadData), ToBytes(drive->OwnBlocks().smartData)) << name;
        EXPECT_EQ(ToBytes(record.SmartReadThreshold), ToBytes(drive->OwnBlocks().thresholds)) << name;
    }
}

}  // namespace
