#include <string>
#include <vector>

#include "conformance/helper_program.h"
#include "conformance_environment.h"
#include "sim/devices/disk_image.h"
#include "sim/machine.h"
#include "sim/devices/physical_disk.h"

namespace conformance {
namespace {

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
        machine_.processes().InstallProgram(L"C:\\Tests\\conformance_helper.exe",
                                            [](const std::vector<std::string>& arguments) {
                                                std::vector<std::string> texts = arguments;
                                                std::vector<char*> argv;
                                                for (std::string& text : texts) argv.push_back(text.data());
                                                argv.push_back(nullptr);
                                                return HelperMain(static_cast<int>(texts.size()), argv.data());
                                            });
        machine_.hiddenDialogs().AddTemplate(101);
    }

    std::wstring DiskPath() const override { return L"\\\\.\\PhysicalDrive5"; }
    std::wstring QueryDiskPath() const override { return L"\\\\.\\PhysicalDrive0"; }
    std::wstring MissingDevicePath() const override { return L"\\\\.\\PhysicalDrive61"; }
    std::wstring ScratchFolder() const override { return L"C:\\Temp"; }
    std::wstring ProgramFileName() const override { return L"platform_conformance_tests.exe"; }
    std::string HelperProgramPath() const override { return "C:\\Tests\\conformance_helper.exe"; }
    std::string ReadFileBytes(const std::wstring& path) const override { return machine_.files().Read(path); }

private:
    mutable sim::Machine machine_;
    sim::ScopedActiveMachine active_;
};

}  // namespace

std::unique_ptr<Environment> MakeEnvironment() { return std::make_unique<SimEnvironment>(); }

}  // namespace conformance
