#include <gtest/gtest.h>

#include "platform/clock.h"
#include "platform/device.h"
#include "platform/module.h"
#include "sim/devices/ata_physical_drive.h"
#include "sim/devices/disk_image.h"
#include "sim/machine_file.h"
#include "sim/devices/usb_ata_bridge.h"

namespace {

TEST(MachineFile, LoadsVersionProgramClockAndDisks) {
    sim::Machine machine;
    const auto result = sim::LoadMachineFile(machine, OCULON_TEST_DATA_DIR "/machines/small.json");
    ASSERT_TRUE(result.ok) << result.error;

    EXPECT_EQ(machine.version().major, 5u);
    EXPECT_EQ(machine.version().minor, 1u);
    EXPECT_EQ(machine.version().servicePackMajor, 2);
    EXPECT_FALSE(machine.version().is64Bit);
    EXPECT_EQ(machine.ModulePath(), L"C:\\Program Files\\Oculon\\Oculon.exe");
    EXPECT_EQ(machine.clock().NowMilliseconds(), 123456u);

    auto disk0 = std::dynamic_pointer_cast<sim::DiskImage>(machine.FindDevice(L"\\\\.\\PhysicalDrive0"));
    ASSERT_NE(disk0, nullptr);
    EXPECT_EQ(disk0->SectorCount(), 1u);  // the image's bytes, rounded up to a sector
    const auto bytes = disk0->Bytes(0, 6);
    EXPECT_EQ(std::string(bytes.begin(), bytes.end()), "sector");

    auto disk1 = std::dynamic_pointer_cast<sim::DiskImage>(machine.FindDevice(L"\\\\.\\PhysicalDrive1"));
    ASSERT_NE(disk1, nullptr);
    EXPECT_EQ(disk1->SectorCount(), 2048u);
}

TEST(MachineFile, ReportsWhatIsWrong) {
    const sim::DataFileReader noFiles = [](std::string_view) { return std::nullopt; };
    struct Case {
        const char* json;
        const char* errorPart;
    };
    const Case cases[] = {
        {"[1, 2]", "one object"},
        {"{\"devices\": [{\"kind\": \"teapot\", \"path\": \"\\\\\\\\.\\\\X\"}]}", "unknown device kind: teapot"},
        {"{\"devices\": [{\"kind\": \"disk\", \"path\": \"\\\\\\\\.\\\\X\", \"image\": \"gone.img\"}]}",
         "image file not found: gone.img"},
        {"{\"devices\": {}}", "must be an array"},
        {"{ not json", "parse"},
    };
    for (const Case& c : cases) {
        sim::Machine machine;
        const auto result = sim::LoadMachineJson(machine, c.json, noFiles);
        EXPECT_FALSE(result.ok) << c.json;
        EXPECT_NE(result.error.find(c.errorPart), std::string::npos) << result.error;
    }
}

TEST(MachineFile, NumbersAreWholeAndFitTheirFields) {
    const sim::DataFileReader noFiles = [](std::string_view) { return std::nullopt; };
    struct Case {
        std::string json;
        const char* errorPart;  // nullptr: the file loads
    };
    const std::string disk = R"({"devices": [{"kind": "physical-disk", "path": "X", )";
    const Case cases[] = {
        {R"({"tickCount": 18446744073709551615})", nullptr},
        {R"({"tickCount": 18446744073709551616})", "tickCount must be a whole number from 0 to 18446744073709551615"},
        {R"({"tickCount": 1e300})", "tickCount must be a whole number"},
        {R"({"tickCount": 1.5})", "tickCount must be a whole number"},
        {R"({"tickCount": -1})", "tickCount must be a whole number"},
        {R"({"tickCount": "12"})", "tickCount must be a whole number"},
        {R"({"windows": {"major": 4294967295, "servicePack": 65535}})", nullptr},
        {R"({"windows": {"major": 4294967296}})", "major must be a whole number from 0 to 4294967295"},
        {R"({"windows": {"servicePack": 65536}})", "servicePack must be a whole number from 0 to 65535"},
        {R"({"windows": {"build": -1.5e20}})", "build must be a whole number"},
        {R"({"windows": 10})", "windows must be an object"},
        // The bytes of a disk lie within a signed 64-bit position: 2^63 - 1 bytes.
        {disk + R"("sectors": 18014398509481983, "sectorSize": 512}]})", nullptr},
        {disk + R"("sectors": 18014398509481984, "sectorSize": 512}]})", "more bytes than a 64-bit position reaches"},
        {disk + R"("sectors": 9223372036854775807, "sectorSize": 1}]})", nullptr},
        {disk + R"("sectors": 1e30}]})", "sectors must be a whole number"},
        {disk + R"("sectors": 8, "sectorSize": -512}]})", "sectorSize must be a whole number from 0 to 4294967295"},
        {disk + R"("sectors": 8, "geometry": {"cylinders": 9223372036854775808}}]})",
         "cylinders must be a whole number from -9223372036854775808 to 9223372036854775807"},
        {disk + R"("sectors": 8, "geometry": {"tracksPerCylinder": 2.5}}]})", "tracksPerCylinder must be a whole number"},
        {disk + R"("sectors": 8, "geometry": {"mediaType": -2147483648}}]})", nullptr},
        {disk + R"("sectors": 8, "geometry": {"mediaType": 2147483648}}]})", "mediaType must be"},
        {disk + R"("sectors": 8, "geometry": 12}]})", "geometry must be an object"},
        {disk + R"("sectors": 8, "unreadableSectors": [1, 18446744073709551615]}]})", nullptr},
        {disk + R"("sectors": 8, "unreadableSectors": [1e20]}]})", "unreadableSectors must be a whole number"},
        {disk + R"("sectors": 8, "unwritableSectors": [-1]}]})", "unwritableSectors must be a whole number"},
        {disk + R"("sectors": 8, "refusedPositions": 5}]})", "refusedPositions must be a list of sector numbers"},
    };
    for (const Case& c : cases) {
        sim::Machine machine;
        const auto result = sim::LoadMachineJson(machine, c.json, noFiles);
        if (c.errorPart == nullptr) {
            EXPECT_TRUE(result.ok) << c.json << ": " << result.error;
        } else {
            EXPECT_FALSE(result.ok) << c.json;
            EXPECT_NE(result.error.find(c.errorPart), std::string::npos) << c.json << ": " << result.error;
        }
    }
}

// Data files of a test: three marked blocks and one of the wrong size.
std::optional<std::vector<std::uint8_t>> BlockFiles(std::string_view name) {
    if (name == "id.bin") return std::vector<std::uint8_t>(512, 0x11);
    if (name == "data.bin") return std::vector<std::uint8_t>(512, 0x22);
    if (name == "thr.bin") return std::vector<std::uint8_t>(512, 0x33);
    if (name == "short.bin") return std::vector<std::uint8_t>(511, 0);
    return std::nullopt;
}

TEST(MachineFile, LoadsAtaDrivesInternalAndBehindBridges) {
    sim::Machine machine;
    const char* json = R"({"devices": [
        {"kind": "ata-disk", "path": "\\\\.\\PhysicalDrive0", "identify": "id.bin", "smart": "data.bin",
         "thresholds": "thr.bin", "answersAt": ["A0", "B0"], "asleep": true, "ataPassThrough": false},
        {"kind": "usb-ata-disk", "bridge": "sat", "path": "\\\\.\\PhysicalDrive1", "identify": "id.bin"},
        {"kind": "usb-ata-disk", "bridge": "asm1352r", "path": "\\\\.\\PhysicalDrive2", "identify": "id.bin"},
        {"kind": "usb-ata-disk", "bridge": "sunplus", "path": "\\\\.\\PhysicalDrive3", "identify": "id.bin"},
        {"kind": "usb-ata-disk", "bridge": "io-data", "path": "\\\\.\\PhysicalDrive4", "identify": "id.bin"},
        {"kind": "usb-ata-disk", "bridge": "logitec", "path": "\\\\.\\PhysicalDrive5", "identify": "id.bin"},
        {"kind": "usb-ata-disk", "bridge": "bridge-pr", "path": "\\\\.\\PhysicalDrive6", "identify": "id.bin"},
        {"kind": "usb-ata-disk", "bridge": "jmicron", "path": "\\\\.\\PhysicalDrive7", "identify": "id.bin"},
        {"kind": "usb-ata-disk", "bridge": "cypress", "path": "\\\\.\\PhysicalDrive8", "identify": "id.bin",
         "smartEnabled": false}
    ]})";
    const auto result = sim::LoadMachineJson(machine, json, BlockFiles);
    ASSERT_TRUE(result.ok) << result.error;

    auto internal = std::dynamic_pointer_cast<sim::AtaPhysicalDrive>(machine.FindDevice(L"\\\\.\\PhysicalDrive0"));
    ASSERT_NE(internal, nullptr);
    sim::AtaDrive& drive = internal->Drive();
    EXPECT_EQ(drive.OwnBlocks().identify[0], 0x11);
    EXPECT_EQ(drive.OwnBlocks().smartData[511], 0x22);
    EXPECT_EQ(drive.OwnBlocks().thresholds[0], 0x33);
    EXPECT_TRUE(drive.Asleep());
    EXPECT_TRUE(drive.SmartEnabled());
    drive.SetAsleep(false);
    EXPECT_EQ(drive.Execute({0, 0, 0, 0, 0, 0xB0, 0xEC}).outcome, sim::AtaReply::Outcome::Done);

    const sim::BridgeFamily families[] = {sim::BridgeFamily::Sat,     sim::BridgeFamily::Asm1352r,
                                          sim::BridgeFamily::Sunplus, sim::BridgeFamily::IoData,
                                          sim::BridgeFamily::Logitec, sim::BridgeFamily::BridgePr,
                                          sim::BridgeFamily::JMicron, sim::BridgeFamily::Cypress};
    for (int i = 0; i < 8; ++i) {
        const std::wstring path = L"\\\\.\\PhysicalDrive" + std::to_wstring(i + 1);
        auto bridge = std::dynamic_pointer_cast<sim::UsbAtaBridge>(machine.FindDevice(path));
        ASSERT_NE(bridge, nullptr) << i;
        EXPECT_EQ(bridge->Family(), families[i]);
        EXPECT_EQ(bridge->Drive().OwnBlocks().smartData[0], 0) << "a block no file names stays zero";
    }
    EXPECT_FALSE(std::dynamic_pointer_cast<sim::UsbAtaBridge>(machine.FindDevice(L"\\\\.\\PhysicalDrive8"))
                     ->Drive()
                     .SmartEnabled());
}

TEST(MachineFile, ReportsWhatIsWrongWithAnAtaDrive) {
    struct Case {
        const char* json;
        const char* errorPart;
    };
    const Case cases[] = {
        {R"({"devices": [{"kind": "ata-disk", "path": "X", "smart": "data.bin"}]})", "without identify"},
        {R"({"devices": [{"kind": "ata-disk", "path": "X", "identify": "gone.bin"}]})", "identify file not found"},
        {R"({"devices": [{"kind": "ata-disk", "path": "X", "identify": "id.bin", "smart": "short.bin"}]})",
         "not 512 bytes: short.bin"},
        {R"({"devices": [{"kind": "ata-disk", "path": "X", "identify": "id.bin", "answersAt": ["C0"]}]})",
         "not C0"},
        {R"({"devices": [{"kind": "usb-ata-disk", "bridge": "usb9", "path": "X", "identify": "id.bin"}]})",
         "unknown bridge family: usb9"},
    };
    for (const Case& c : cases) {
        sim::Machine machine;
        const auto result = sim::LoadMachineJson(machine, c.json, BlockFiles);
        EXPECT_FALSE(result.ok) << c.json;
        EXPECT_NE(result.error.find(c.errorPart), std::string::npos) << result.error;
    }
}

TEST(MachineFile, DemoMachineHasRealDrivesInsideAndBehindABridge) {
    sim::Machine machine;
    const auto result = sim::LoadMachineFile(machine, OCULON_DEMO_DIR "/machine.json");
    ASSERT_TRUE(result.ok) << result.error;
    auto internal = std::dynamic_pointer_cast<sim::AtaPhysicalDrive>(machine.FindDevice(L"\\\\.\\PhysicalDrive0"));
    auto usb = std::dynamic_pointer_cast<sim::UsbAtaBridge>(machine.FindDevice(L"\\\\.\\PhysicalDrive2"));
    ASSERT_NE(internal, nullptr);
    ASSERT_NE(usb, nullptr);
    // Identify checksums: the blocks are the drives' own.
    for (const sim::AtaBlock& identify : {internal->Drive().OwnBlocks().identify, usb->Drive().OwnBlocks().identify}) {
        std::uint8_t sum = 0;
        for (const std::uint8_t byte : identify) sum = static_cast<std::uint8_t>(sum + byte);
        EXPECT_EQ(identify[510], 0xA5);
        EXPECT_EQ(sum, 0);
    }
}

}  // namespace
