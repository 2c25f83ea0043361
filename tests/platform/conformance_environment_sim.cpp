#include <string>
#include <vector>

#include "conformance/helper_program.h"
#include "conformance_environment.h"
#include "sim/devices/disk_image.h"
#include "sim/machine.h"
#include "sim/devices/physical_disk.h"
#include "sim/os/wmi_repository.h"

namespace conformance {
namespace {

// The WMI objects of drive 0 as Windows has them: the drive, its PnP entity and the IDE channel
// it hangs on. They are written out here rather than derived from the machine's devices, so
// that they stay what these tests expect.
void AddDriveObjects(sim::WmiRepository& wmi) {
    using platform::WmiValue;
    const std::wstring drive = LR"(\\.\PHYSICALDRIVE0)";
    const std::wstring entity = LR"(IDE\DISKSIMULATED_DISK_DRIVE____________1.0_____\5&2C6E4DA0&0&0.0.0)";
    const std::wstring channel = LR"(PCIIDE\IDECHANNEL\4&2617AEAE&0&0)";
    wmi.SetDerivationEnabled(false);
    wmi.Add(sim::WmiObjectData{sim::kWmiCimv2, L"Win32_DiskDrive",
                               {{L"DeviceID", WmiValue::Text(drive)},
                                {L"Index", WmiValue::Integer(platform::VT_I4, 0)},
                                {L"InterfaceType", WmiValue::Text(L"IDE")},
                                {L"MediaType", WmiValue::Text(L"Fixed hard disk media")},
                                {L"Model", WmiValue::Text(L"Simulated Disk Drive")},
                                {L"PNPDeviceID", WmiValue::Text(entity)},
                                {L"Size", WmiValue::Text(L"8225280000")}}});
    wmi.Add(sim::WmiObjectData{sim::kWmiCimv2, L"Win32_PnPEntity",
                               {{L"DeviceID", WmiValue::Text(entity)}, {L"Name", WmiValue::Text(L"Simulated Disk Drive")}}});
    wmi.Add(sim::WmiObjectData{sim::kWmiCimv2, L"Win32_IDEController",
                               {{L"DeviceID", WmiValue::Text(channel)}, {L"Name", WmiValue::Text(L"ATA Channel 0")}}});
    wmi.Add(sim::WmiAssociationData{sim::kWmiCimv2, L"Win32_PnPDevice", L"Win32_PnPEntity", entity, L"Win32_DiskDrive", drive});
    wmi.Add(sim::WmiAssociationData{sim::kWmiCimv2, L"Win32_IDEControllerDevice", L"Win32_IDEController", channel,
                                    L"Win32_PnPEntity", entity});
}

int RunHelper(const std::vector<std::string>& arguments) {
    std::vector<std::string> texts = arguments;
    std::vector<char*> argv;
    for (std::string& text : texts) argv.push_back(text.data());
    argv.push_back(nullptr);
    return HelperMain(static_cast<int>(texts.size()), argv.data());
}

class SimEnvironment : public Environment {
public:
    SimEnvironment() : active_(machine_) {
        machine_.SetModulePath(L"C:\\Tests\\platform_conformance_tests.exe");
        machine_.version().programIs64Bit = true;  // as the test programs under Wine are
        machine_.files().CreateFolder(ScratchFolder());
        auto disk = std::make_shared<sim::DiskImage>(kDiskSectors);
        std::vector<std::uint8_t> sector(kSectorSize);
        for (int s = 0; s < kDiskSectors; ++s) {
            for (int i = 0; i < kSectorSize; ++i) sector[i] = PatternByte(s, i);
            disk->SetBytes(static_cast<std::uint64_t>(s) * kSectorSize, sector);
        }
        machine_.AddDevice(DiskPath(), std::move(disk));
        // Like Wine's own drive 0: 1000 cylinders of the usual geometry, no product id; the
        // system volume on it.
        auto system = std::make_shared<sim::PhysicalDisk>(std::make_shared<sim::DiskImage>(1000 * 255 * 63));
        machine_.AddDevice(QueryDiskPath(), system);
        machine_.storage().AddVolume(L'C', {{0, 1 << 20, system->Media().SizeInBytes() - (1 << 20)}});
        machine_.processes().InstallProgram(L"C:\\Tests\\conformance_helper.exe", RunHelper);
        machine_.hiddenDialogs().AddTemplate(101);
        // An NVMe controller with its PCI link and one without, as a machine has them.
        machine_.pnpDevices().Add(
            sim::PnpDevice::ScsiAdapter(L"PCI\\VEN_144D&DEV_A808&SUBSYS_A801144D&REV_00\\4&2E8F8C3A&0&0008")
                .WithPcieLink(4, 4, 3, 4));
        machine_.pnpDevices().Add(sim::PnpDevice::ScsiAdapter(L"ROOT\\SCSIADAPTER\\0000"));
        AddDriveObjects(machine_.wmi());
    }

    std::wstring DiskPath() const override { return L"\\\\.\\PhysicalDrive5"; }
    std::wstring QueryDiskPath() const override { return L"\\\\.\\PhysicalDrive0"; }
    std::wstring MissingDevicePath() const override { return L"\\\\.\\PhysicalDrive61"; }
    std::wstring ScratchFolder() const override { return L"C:\\Temp"; }
    std::wstring ProgramFileName() const override { return L"platform_conformance_tests.exe"; }
    std::string HelperProgramPath() const override { return "C:\\Tests\\conformance_helper.exe"; }
    void PlaceHelperCopy(const std::wstring& fileName) override {
        machine_.processes().InstallProgram(L"C:\\Tests\\" + fileName, RunHelper);
    }
    // The machine, and the copy with it, goes with the test.
    void RemoveHelperCopy(const std::wstring&) override {}
    std::string ReadFileBytes(const std::wstring& path) const override { return machine_.files().Read(path); }

private:
    mutable sim::Machine machine_;
    sim::ScopedActiveMachine active_;
};

}  // namespace

std::unique_ptr<Environment> MakeEnvironment() { return std::make_unique<SimEnvironment>(); }

}  // namespace conformance
