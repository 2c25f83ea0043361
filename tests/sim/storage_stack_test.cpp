// One physical drive answers everything its driver stack answers: the disk class layer its
// geometry, descriptor and address, the layer below the rest, each refusing what its real
// counterpart refuses.
#include <thread>

#include "stack_fixture.h"

namespace {

using namespace stack_test;
using namespace platform;

// This is STORAGE_PROPERTY_QUERY: PropertyId is little-endian at 0 with only its low byte set, and
// QueryType at 4 stays 0 for a standard query. The default of 12 bytes is the structure's size;
// more bytes only pad it.
Bytes PropertyQuery(std::uint32_t propertyId, std::size_t size = 12) {
    Bytes query(size);
    query[0] = static_cast<std::uint8_t>(propertyId);
    return query;
}

// ATA_PASS_THROUGH_EX of a 32-bit caller for IDENTIFY DEVICE: Length 40, AtaFlags DATA_IN,
// DataTransferLength 512, DataBufferOffset 44, the command in CurrentTaskFile at 32.
Bytes AtaIdentify() {
    Bytes in(44 + 512);
    // Length 40 is the header alone, without the data.
    in[0] = 40;
    in[2] = 2;
    // DataTransferLength sits at 8, so setting byte 9 to 2 gives 0x200, which is 512.
    in[9] = 2;
    // The data starts at 44, so the input is 44 + 512 bytes long.
    in[20] = 44;
    // Byte 5 of the task file is the device register, and byte 6 is the command.
    in[32 + 5] = 0xA0;
    in[32 + 6] = 0xEC;
    return in;
}

// SENDCMDINPARAMS for IDENTIFY DEVICE through SMART_RCV_DRIVE_DATA.
Bytes SmartIdentify() {
    Bytes in(33);
    // cBufferSize 0x200 is 512. The IDE registers start at 4 with features, sector count and
    // sector number, so count and number become 1, while bytes 9 and 10 hold the device and
    // command registers. The one-byte bBuffer at 32 ends the 33 bytes.
    in[1] = 2;
    in[4 + 1] = 1;
    in[4 + 2] = 1;
    in[4 + 5] = 0xA0;
    in[4 + 6] = 0xEC;
    return in;
}

TEST_F(StackTest, AnInternalDriveAnswersItsGeometryDescriptorAddressAtaCommandsAndReads) {
    const Answer geometry = Send(internalPath_, kGetDriveGeometry, {}, 24);
    ASSERT_TRUE(geometry.ok) << geometry.error;
    // DISK_GEOMETRY puts the cylinders at 0, taken here as the sector count over 255 heads of 63
    // sectors, the MediaType at 8 and BytesPerSector at 20.
    EXPECT_EQ(Le32(geometry.out, 0), 976773168u / (255 * 63));
    EXPECT_EQ(Le32(geometry.out, 8), 12u);  // FixedMedia
    EXPECT_EQ(Le32(geometry.out, 20), 512u);

    const Answer descriptor = Send(internalPath_, kQueryProperty, PropertyQuery(0), 4096);
    ASSERT_TRUE(descriptor.ok) << descriptor.error;
    // The returned count equals the descriptor's own Size field at 4.
    EXPECT_EQ(descriptor.returned, Le32(descriptor.out, 4));
    // STORAGE_DEVICE_DESCRIPTOR holds the offsets of vendor, product, revision and serial at 12,
    // 16, 20 and 24, and BusType at 28. An offset of 0 means the text is absent.
    EXPECT_EQ(Le32(descriptor.out, 28), 11u);  // BusTypeSata
    EXPECT_EQ(Le32(descriptor.out, 12), 0u);   // no vendor
    EXPECT_EQ(TextAt(descriptor.out, 16), "SAMSUNG HD501LJ");
    EXPECT_EQ(TextAt(descriptor.out, 20), "CR100-12");
    EXPECT_EQ(TextAt(descriptor.out, 24), "S0MUJ1NQ110060");
    // The byte at 10 is RemovableMedia.
    EXPECT_EQ(descriptor.out[10], 0);  // not removable

    const Answer address = Send(internalPath_, kGetScsiAddress, {}, 8);
    ASSERT_TRUE(address.ok) << address.error;
    EXPECT_EQ(address.returned, 8u);
    // SCSI_ADDRESS is Length 8 as a 32-bit value, then port 0, path 0, target 1 and lun 0.
    EXPECT_EQ(Bytes(address.out.begin(), address.out.end()), (Bytes{8, 0, 0, 0, 0, 0, 1, 0}));
    // A buffer one byte short of the structure is refused rather than filled partly.
    EXPECT_EQ(Send(internalPath_, kGetScsiAddress, {}, 7).error, ERROR_INSUFFICIENT_BUFFER);

    const Answer passThrough = Send(internalPath_, kAtaPassThrough, AtaIdentify(), 556);
    ASSERT_TRUE(passThrough.ok) << passThrough.error;
    // The count is 44 bytes of header plus 512 of data.
    EXPECT_EQ(passThrough.returned, 556u);
    EXPECT_EQ(Bytes(passThrough.out.begin() + 44, passThrough.out.end()), Identify());
    const Answer smart = Send(internalPath_, kSmartReceive, SmartIdentify(), 528);
    ASSERT_TRUE(smart.ok) << smart.error;
    // SENDCMDOUTPARAMS puts the data after a 4-byte size and a 12-byte driver status, at 16. So 16
    // + 512 is the 528 asked for.
    EXPECT_EQ(Bytes(smart.out.begin() + 16, smart.out.end()), Identify());

    // No SCSI translation on the ATA port, and nothing else it does not know.
    EXPECT_EQ(Send(internalPath_, kScsiPassThrough, Bytes(44), 592).error, ERROR_INVALID_FUNCTION);
    // A code that the internal drive's stack does not answer gets the same refusal.
    EXPECT_EQ(Send(internalPath_, 0x70024, {}, 64).error, ERROR_INVALID_FUNCTION);

    const Bytes written(1024, 0x5C);
    // These bytes are written into the media at byte 1024, sector 2, without passing through the
    // stack, and then read back through a handle.
    internal_->Media().SetBytes(2 * 512, written);
    ScopedHandle drive(CreateFileW(internalPath_.c_str(), GENERIC_READ, FILE_SHARE_READ, OPEN_EXISTING, 0));
    Bytes read(1024);
    DWORD done = 0;
    ASSERT_EQ(SetFilePointer(drive.get(), 2 * 512, nullptr, FILE_BEGIN), 2u * 512);
    ASSERT_TRUE(ReadFile(drive.get(), read.data(), 1024, &done));
    EXPECT_EQ(read, written);
}

TEST_F(StackTest, AUsbDriveAnswersItsGeometryDescriptorAndAddressButNoAtaRequest) {
    const Answer geometry = Send(externalPath_, kGetDriveGeometry, {}, 24);
    ASSERT_TRUE(geometry.ok) << geometry.error;
    EXPECT_EQ(Le32(geometry.out, 0), 976773168u / (255 * 63));

    const Answer descriptor = Send(externalPath_, kQueryProperty, PropertyQuery(0), 4096);
    ASSERT_TRUE(descriptor.ok) << descriptor.error;
    EXPECT_EQ(Le32(descriptor.out, 28), 7u);  // BusTypeUsb
    // The bridge's INQUIRY texts: the model cut into vendor and product.
    EXPECT_EQ(TextAt(descriptor.out, 12), "WDC WD50");
    EXPECT_EQ(TextAt(descriptor.out, 16), "00AAKS-00TMA0");
    EXPECT_EQ(TextAt(descriptor.out, 20), "12.0");
    // A SerialNumberOffset of 0 means the descriptor carries no serial.
    EXPECT_EQ(Le32(descriptor.out, 24), 0u);

    const Answer address = Send(externalPath_, kGetScsiAddress, {}, 8);
    ASSERT_TRUE(address.ok) << address.error;
    // Byte 4 is PortNumber.
    EXPECT_EQ(address.out[4], 1) << "the USB storage driver's port comes after the SATA port";

    // The drive behind the bridge refuses each ATA-level request, and failure prediction as well,
    // each with its usual buffer size.
    for (const auto& [code, in, outSize] : {std::tuple{kAtaPassThrough, AtaIdentify(), std::size_t{556}},
                                            std::tuple{kSmartReceive, SmartIdentify(), std::size_t{528}},
                                            std::tuple{kPredictFailure, Bytes{}, std::size_t{516}}}) {
        const Answer refused = Send(externalPath_, code, in, outSize);
        EXPECT_FALSE(refused.ok) << std::hex << code;
        EXPECT_EQ(refused.error, ERROR_INVALID_FUNCTION) << std::hex << code;
    }
}

// A layer below that records the property queries it is handed, as an NVMe drive answers its
// protocol-specific ones.
class RecordingLayer : public sim::MediaLayer {
public:
    RecordingLayer() : MediaLayer(std::make_shared<sim::DiskImage>(64)) {}
    // Records every property id handed down and the input size of the last query. Only id 49 is
    // answered here, by setting byte 48 and claiming the whole output; the rest go on to
    // MediaLayer.
    sim::IoResult QueryProperty(std::uint32_t propertyId, std::span<const std::uint8_t> in,
                                std::span<std::uint8_t> out) override {
        asked.push_back(propertyId);
        queryBytes = in.size();
        if (propertyId != 49) return MediaLayer::QueryProperty(propertyId, in, out);
        out[48] = 0x4E;
        return sim::IoResult::Success(static_cast<DWORD>(out.size()));
    }
    std::vector<std::uint32_t> asked;
    std::size_t queryBytes = 0;
};

TEST_F(StackTest, StoragePropertiesOtherThanTheDescriptorGoToTheLayerBelow) {
    auto layer = std::make_shared<RecordingLayer>();
    // The last argument 2 makes the disk reachable as PhysicalDrive2 below.
    machine_.storage().AddDisk(std::make_shared<sim::PhysicalDisk>(layer), sata_, {.target = 2}, 2);
    const Answer protocol = Send(L"\\\\.\\PhysicalDrive2", kQueryProperty, PropertyQuery(49, 4144), 4144);
    ASSERT_TRUE(protocol.ok) << protocol.error;
    EXPECT_EQ(protocol.out[48], 0x4E);
    // The whole 4144-byte input reaches the layer, not just the 12 bytes of the query structure.
    EXPECT_EQ(layer->queryBytes, 4144u);
    // A port without the property refuses it as not supported; the descriptor never goes down.
    EXPECT_EQ(Send(L"\\\\.\\PhysicalDrive2", kQueryProperty, PropertyQuery(50, 4144), 4144).error, ERROR_NOT_SUPPORTED);
    // The internal drive's layer does not answer id 49.
    EXPECT_EQ(Send(internalPath_, kQueryProperty, PropertyQuery(49, 4144), 4144).error, ERROR_NOT_SUPPORTED);
    EXPECT_TRUE(Send(L"\\\\.\\PhysicalDrive2", kQueryProperty, PropertyQuery(0), 64).ok);
    // Only 49 and 50 went down. The descriptor query with id 0 was answered above the layer.
    EXPECT_EQ(layer->asked, (std::vector<std::uint32_t>{49, 50}));
    // A query shorter than its layout is the class driver's to refuse.
    EXPECT_EQ(Send(L"\\\\.\\PhysicalDrive2", kQueryProperty, PropertyQuery(49, 8), 4144).error, ERROR_INVALID_PARAMETER);
}

TEST_F(StackTest, FailurePredictionReadsTheAtaDrivesSmartData) {
    const Answer prediction = Send(internalPath_, kPredictFailure, {}, 516);
    ASSERT_TRUE(prediction.ok) << prediction.error;
    EXPECT_EQ(prediction.returned, 516u);
    // The output is a 4-byte PredictFailure flag, 0 here, then 512 bytes equal to the drive's
    // SMART data block, 516 in all.
    EXPECT_EQ(Le32(prediction.out, 0), 0u);
    const sim::AtaBlock& data = internal_->Drive().OwnBlocks().smartData;
    EXPECT_EQ(Bytes(prediction.out.begin() + 4, prediction.out.end()), Bytes(data.begin(), data.end()));
    // A 515-byte buffer cannot hold those 516 bytes.
    EXPECT_EQ(Send(internalPath_, kPredictFailure, {}, 515).error, ERROR_INSUFFICIENT_BUFFER);
    internal_->Drive().SetSmartEnabled(false);
    // Once SMART is turned off on the drive, the same request fails with ERROR_IO_DEVICE.
    EXPECT_EQ(Send(internalPath_, kPredictFailure, {}, 516).error, ERROR_IO_DEVICE);
}

TEST_F(StackTest, ShortFormsJoinTheTopologyOnTheControllersOfTheirBus) {
    auto ata = std::make_shared<sim::AtaPhysicalDrive>(RealDrive(kInternalModel));
    auto bridge = std::make_shared<sim::UsbAtaBridge>(sim::BridgeFamily::JMicron, RealDrive(kUsbModel));
    // A PhysicalDrive path puts each drive on a controller of its bus: the ATA drive on the SATA
    // port, and the bridge on the USB controller.
    machine_.AddDevice(L"\\\\.\\PhysicalDrive5", ata);
    machine_.AddDevice(L"\\\\.\\PHYSICALDRIVE6", bridge);
    // The path is matched here without regard to case.
    EXPECT_EQ(machine_.FindDevice(L"\\\\.\\physicaldrive5"), ata);
    EXPECT_EQ(machine_.storage().Controllers().size(), 2u) << "no standard controller was needed";
    // The fixture's drive holds target 1, so the new drive takes target 0.
    EXPECT_EQ(ata->Address(), (sim::ScsiAddress{0, 0, 0, 0})) << "the lowest free target of the SATA port";
    EXPECT_EQ(machine_.storage().Port(sata_)->Target(0, 0), ata);
    EXPECT_EQ(bridge->Address(), (sim::ScsiAddress{2, 0, 0, 0}));
    const auto disks = machine_.storage().Disks();
    // The count is the fixture's two disks plus these two, and the bridge's comes last with drive
    // number 6.
    ASSERT_EQ(disks.size(), 4u);
    EXPECT_EQ(disks[3].drive, 6);
    EXPECT_EQ(disks[3].controller, usb_);

    // A device of another kind at the same path takes the drive's place; removing it leaves none.
    machine_.AddDevice(L"\\\\.\\PhysicalDrive5", std::make_shared<sim::DiskImage>(8));
    EXPECT_EQ(machine_.storage().Disk(5), nullptr);
    EXPECT_EQ(machine_.storage().Port(sata_)->Target(0, 0), nullptr);
    EXPECT_EQ(ata->Address(), std::nullopt);
    EXPECT_NE(std::dynamic_pointer_cast<sim::DiskImage>(machine_.FindDevice(L"\\\\.\\PhysicalDrive5")), nullptr);
    machine_.RemoveDevice(L"\\\\.\\PhysicalDrive5");
    machine_.RemoveDevice(L"\\\\.\\PhysicalDrive6");
    EXPECT_EQ(machine_.FindDevice(L"\\\\.\\PhysicalDrive5"), nullptr);
    EXPECT_EQ(machine_.FindDevice(L"\\\\.\\PhysicalDrive6"), nullptr);
    // Only the fixture's two disks remain.
    EXPECT_EQ(machine_.storage().Disks().size(), 2u);
}

// Devices are used from several threads at once, as real ones can (run under ThreadSanitizer,
// this reports nothing).
TEST_F(StackTest, TwoThreadsReadAndWriteOneDiskAtOnce) {
    // Four times over, each thread writes 64 sectors of its own mark to one range and reads the
    // other thread's range, with an ATA identify after each pair.
    constexpr int kSectors = 64;
    auto work = [&](std::uint8_t mark, std::uint64_t firstSector, std::uint64_t otherFirst) {
        // Each thread opens its own handle, so one thread's seeks never move the file position the
        // other thread transfers from.
        ScopedHandle drive(CreateFileW(internalPath_.c_str(), GENERIC_READ | GENERIC_WRITE,
                                       FILE_SHARE_READ | FILE_SHARE_WRITE, OPEN_EXISTING, 0));
        const Bytes sector(512, mark);
        Bytes read(512);
        DWORD done = 0;
        for (int round = 0; round < 4; ++round) {
            for (int s = 0; s < kSectors; ++s) {
                // The LONG offset fits: the highest is (300 + 63) × 512 = 185856.
                SetFilePointer(drive.get(), static_cast<LONG>((firstSector + s) * 512), nullptr, FILE_BEGIN);
                // Return values are ignored here; only the media's final contents are checked.
                WriteFile(drive.get(), sector.data(), 512, &done);
                SetFilePointer(drive.get(), static_cast<LONG>((otherFirst + s) * 512), nullptr, FILE_BEGIN);
                ReadFile(drive.get(), read.data(), 512, &done);
                Bytes identify = AtaIdentify();
                DWORD returned = 0;
                DeviceIoControl(drive.get(), kAtaPassThrough, identify.data(), static_cast<DWORD>(identify.size()),
                                identify.data(), static_cast<DWORD>(identify.size()), &returned);
            }
        }
    };
    // The ranges 100 to 163 and 300 to 363 do not overlap, so at the end each holds only its
    // writer's mark, whatever the interleaving.
    std::thread first(work, std::uint8_t{0xA1}, 100, 300);
    std::thread second(work, std::uint8_t{0xB2}, 300, 100);
    first.join();
    second.join();
    EXPECT_EQ(internal_->Media().Bytes(100 * 512, kSectors * 512), Bytes(kSectors * 512, 0xA1));
    EXPECT_EQ(internal_->Media().Bytes(300 * 512, kSectors * 512), Bytes(kSectors * 512, 0xB2));
}

}  // namespace
