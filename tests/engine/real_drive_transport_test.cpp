// Every real drive of the fixtures, behind the disk driver, a SCSI/ATA translation bridge and
// each storage and RAID controller, comes back over the transports with exactly its own blocks.
#include "ata_transport_fixture.h"
#include "engine/wire/megaraid_layouts.h"
#include "sim/devices/ata_physical_drive.h"
#include "sim/devices/csmi_miniport.h"
#include "sim/devices/megaraid_miniport.h"
#include "sim/devices/scsi_disk_miniport.h"
#include "sim/devices/silicon_image_miniport.h"
#include "sim/devices/usb_ata_bridge.h"

namespace {

using namespace ata_transport_test;
using platform::BYTE;

// Fixture that puts one named real drive at \\.\PhysicalDrive1 on the fixture's machine. Install
// wraps the drive either in a SAT-family USB bridge or in a plain physical-drive device. It
// returns the inner AtaDrive, not the front device, so each test compares what it read against the
// drive's own blocks.
class RealDriveTransportTest : public AtaTransportTest {
protected:
    // Each call registers a device under the same path, so each loop step below addresses its new
    // drive as drive 1.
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
    // The count is asserted first because an empty name list would let the loop pass with nothing
    // checked.
    ASSERT_EQ(names.size(), 19u);
    for (const std::string& name : names) {
        const auto drive = Install(name, false);
        // Each drive is read twice, once with 1 and once with 0 passed to both arguments of
        // SetPassThrough, so both settings must yield identical blocks.
        for (const int passThrough : {1, 0}) {
            SetPassThrough(passThrough, passThrough);
            BYTE identify[512] = {};
            oculon::ATA_SMART_INFO record;
            // Drive number 1 matches the PhysicalDrive1 path that Install registered.
            EXPECT_EQ(Closed(smart_.DoIdentifyDevicePd(1, 0xA0, identify)), platform::TRUE) << name;
            EXPECT_EQ(Closed(smart_.GetSmartAttributePd(1, 0xA0, record)), platform::TRUE) << name;
            EXPECT_EQ(Closed(smart_.GetSmartThresholdPd(1, 0xA0, record)), platform::TRUE) << name;
            // ToBytes compares whole blocks, so a single differing byte fails, and the drive name
            // is streamed with the failure.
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
        // The attribute and threshold reads below take only the record and no command-type
        // argument, so the record is set to SAT before they run.
        record.CommandType = oculon::CMD_TYPE_SAT;
        EXPECT_EQ(Closed(smart_.DoIdentifyDeviceSat(1, 0xA0, identify, oculon::CMD_TYPE_SAT)), platform::TRUE) << name;
        EXPECT_EQ(Closed(smart_.GetSmartAttributeSat(1, 0xA0, record)), platform::TRUE) << name;
        EXPECT_EQ(Closed(smart_.GetSmartThresholdSat(1, 0xA0, record)), platform::TRUE) << name;
        EXPECT_EQ(ToBytes(identify), ToBytes(drive->OwnBlocks().identify)) << name;
        EXPECT_EQ(ToBytes(record.SmartReadData), ToBytes(drive->OwnBlocks().smartData)) << name;
        EXPECT_EQ(ToBytes(record.SmartReadThreshold), ToBytes(drive->OwnBlocks().thresholds)) << name;
    }
}

// One value for each controller personality that ReadBehind can install on the port.
enum class Controller { ScsiMiniport, SiliconImage, Csmi, MegaRaid };

// The three blocks of one drive read over one controller's transport, as the record builder
// reads them; a Silicon Image drive's thresholds come from its physical drive.
struct ReadBack {
    // The flags start FALSE; every switch case in ReadBehind assigns all three, so they keep the
    // calls' own results.
    platform::BOOL identified = platform::FALSE, dataRead = platform::FALSE, thresholdsRead = platform::FALSE;
    BYTE identify[512] = {};
    oculon::ATA_SMART_INFO record;
};

class RealDriveControllerTest : public RealDriveTransportTest {
protected:
    // On a machine of its own, so that each controller is the only one.
    std::unique_ptr<ReadBack> ReadBehind(Controller kind, const std::shared_ptr<sim::AtaDrive>& drive) {
        // A new machine for each call, destroyed on return, so no disk or personality from an
        // earlier controller remains; only the shared drive outlives it.
        sim::Machine machine;
        sim::ScopedActiveMachine active(machine);
        sim::StorageTopology& storage = machine.storage();
        const auto controller =
            storage.AddController({sim::ControllerKind::Scsi, L"RAID Controller", L"PCI\\VEN_1000&DEV_0079\\4&1"}, 1);
        const std::shared_ptr<sim::ScsiPort> port = storage.Port(controller);
        auto read = std::make_unique<ReadBack>();
        oculon::ATA_SMART_INFO& record = read->record;
        // Built before the switch, although only the CSMI case uses it.
        const std::array<BYTE, 64> entity = PhyEntity();
        using oculon::AtaOperation;
        switch (kind) {
            case Controller::ScsiMiniport:
                port->SetPersonality(std::make_shared<sim::ScsiDiskMiniport>());
                storage.AddDisk(std::make_shared<sim::AtaPhysicalDrive>(drive), controller, {.target = 2}, 1);
                // Target 2 is the location given to AddDisk on the line above.
                read->identified = smart_.DoIdentifyDeviceScsi(1, 2, read->identify);
                read->dataRead = smart_.GetSmartAttributeScsi(1, 2, record);
                read->thresholdsRead = smart_.GetSmartThresholdScsi(1, 2, record);
                break;
            case Controller::SiliconImage:
                port->SetPersonality(std::make_shared<sim::SiliconImageMiniport>());
                storage.AddDisk(std::make_shared<sim::AtaPhysicalDrive>(drive), controller, {.path = 1}, 1);
                // Path 1 is the location given to AddDisk above. Thresholds are read with the
                // physical-drive call, not a Silicon Image one.
                read->identified = smart_.DoIdentifyDeviceSi(1, 1, 3112, read->identify);
                read->dataRead = smart_.GetSmartAttributeSi(1, record);
                read->thresholdsRead = smart_.GetSmartThresholdPd(1, 0xA0, record);
                break;
            case Controller::Csmi: {
                auto csmi = std::make_shared<sim::CsmiMiniport>("iaStor");
                // The port identifier 1, attached phy identifier 4 and SAS address here are the
                // same values PhyEntity writes, so the entity passed to the three CSMI calls names
                // this phy.
                csmi->AddPhy({.portIdentifier = 1, .attachedPhyIdentifier = 4,
                              .attachedSasAddress = {0x50, 0, 1, 0, 0, 0, 0, 4}, .drive = drive});
                port->SetPersonality(csmi);
                read->identified = smart_.DoIdentifyDeviceCsmi(1, entity.data(), read->identify);
                read->dataRead = smart_.GetSmartAttributeCsmi(1, entity.data(), record);
                read->thresholdsRead = smart_.GetSmartThresholdCsmi(1, entity.data(), record);
                break;
            }
            case Controller::MegaRaid: {
                auto megaRaid = std::make_shared<sim::MegaRaidMiniport>();
                // Device id 9 is the id all three MegaRAID calls address. Identify and thresholds
                // go through the raw pass-through with a command block built for each operation;
                // only the attributes use a dedicated call.
                megaRaid->AddDisk({.deviceId = 9, .drive = drive});
                port->SetPersonality(megaRaid);
                read->identified = smart_.SendPassThroughMegaRaid(
                    1, 9, read->identify, oculon::MegaRaidAtaCommandBlock(AtaOperation::IdentifyDevice).data());
                read->dataRead = smart_.GetSmartAttributeMegaRaid(1, 9, record);
                read->thresholdsRead =
                    smart_.SendPassThroughMegaRaid(1, 9, record.SmartReadThreshold,
                                                   oculon::MegaRaidAtaCommandBlock(AtaOperation::SmartReadThresholds).data());
                break;
            }
        }
        // Checked while the local machine still exists: after any controller's three calls, no
        // handle may remain open.
        EXPECT_EQ(machine.handles().OpenCount(), 0u) << "a handle was left open";
        return read;
    }

    // The entity of the phy that the CSMI controller above lists.
    static std::array<BYTE, 64> PhyEntity() {
        std::array<BYTE, 64> entity{};
        entity[28] = 1;
        const BYTE sas[] = {0x50, 0, 1, 0, 0, 0, 0, 4};
        std::copy(std::begin(sas), std::end(sas), entity.begin() + 48);
        entity[56] = 4;
        return entity;
    }
};

TEST_F(RealDriveControllerTest, EveryDriveYieldsItsBlocksBehindEachController) {
    const struct {
        Controller kind;
        const char* name;
    } controllers[] = {{Controller::ScsiMiniport, "SCSI miniport"}, {Controller::SiliconImage, "Silicon Image"},
                       {Controller::Csmi, "CSMI"}, {Controller::MegaRaid, "MegaRAID"}};
    for (const std::string& name : RealDriveNames()) {
        // One drive object serves all four controllers; each ReadBehind call wraps it again on a
        // fresh machine.
        const auto drive = std::make_shared<sim::AtaDrive>(RealDriveBlocks(name));
        for (const auto& controller : controllers) {
            const auto read = ReadBehind(controller.kind, drive);
            // The miniport takes no identify whose first byte is 0, as one of these drives has.
            const bool identifies = controller.kind != Controller::ScsiMiniport || drive->OwnBlocks().identify[0] != 0;
            EXPECT_EQ(read->identified, identifies ? 1 : 0) << name << " behind " << controller.name;
            // For example, a drive whose identify block starts with 0, read behind the SCSI
            // miniport, expects identified to be 0 and skips the byte comparison. Its SMART data
            // and thresholds are still checked below.
            if (identifies) {
                EXPECT_EQ(ToBytes(read->identify), ToBytes(drive->OwnBlocks().identify)) << name << " behind " << controller.name;
            }
            // Attribute and threshold reads must succeed behind every controller, even where
            // identify was refused.
            EXPECT_EQ(read->dataRead, platform::TRUE) << name << " behind " << controller.name;
            EXPECT_EQ(read->thresholdsRead, platform::TRUE) << name << " behind " << controller.name;
            EXPECT_EQ(ToBytes(read->record.SmartReadData), ToBytes(drive->OwnBlocks().smartData))
                << name << " behind " << controller.name;
            EXPECT_EQ(ToBytes(read->record.SmartReadThreshold), ToBytes(drive->OwnBlocks().thresholds))
                << name << " behind " << controller.name;
        }
    }
}

}  // namespace
