#include <gtest/gtest.h>

#include "platform/clock.h"
#include "platform/device.h"
#include "platform/module.h"
#include "sim/disk_image.h"
#include "sim/machine_file.h"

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

}  // namespace
