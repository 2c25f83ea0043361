// An NVMe drive's Identify Controller data and health log through the record builder
// (AddDiskNVMe over the storage protocol query, the PCIe link of its controller included) and
// the status. The input is the 4096 bytes of Identify Controller data, the 512 bytes of the
// health log, then a byte whose low bit makes the drive refuse namespace 0 for its log, as some
// controllers do.
#include <cstddef>
#include <cstdint>
#include <algorithm>
#include <memory>

#include "engine/ata_smart.h"
#include "fuzz_support.h"
#include "record_checks.h"
#include "sim/devices/nvme_physical_drive.h"
#include "sim/machine.h"

namespace {

using namespace oculon;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    fuzz::Input input(data, size);
    sim::NvmeDrive::Data blocks;
    const auto identify = input.Take(blocks.controller.size());
    const auto log = input.Take(blocks.healthLog.size());
    std::copy(identify.begin(), identify.end(), blocks.controller.begin());
    std::copy(log.begin(), log.end(), blocks.healthLog.begin());
    const bool refusesNamespaceZero = (input.TakeByte() & 1) != 0;

    sim::Machine machine;
    sim::ScopedActiveMachine active(machine);
    auto drive = std::make_shared<sim::NvmeDrive>(std::move(blocks));
    drive->SetHealthLogForNamespaceZero(!refusesNamespaceZero);
    machine.AddDevice(L"\\\\.\\PhysicalDrive0",
                      std::make_shared<sim::NvmePhysicalDrive>(drive, std::make_shared<sim::DiskImage>(64)));

    CAtaSmart smart;
    FUZZ_CHECK(smart.AddDiskNVMe(0, -1, -1, -1, 0, CMD_TYPE_NVME_STORAGE_QUERY, identify.data(), nullptr, L"") ==
               platform::TRUE);
    FUZZ_CHECK(machine.handles().OpenCount() == 0);
    FUZZ_CHECK(smart.vars.size() == 1);
    const auto first = std::make_unique<ATA_SMART_INFO>(smart.vars[0]);
    const ATA_SMART_INFO& r = *first;
    fuzz::CheckNvmeRecord(r);
    // The drive answers its log whatever it holds.
    FUZZ_CHECK(r.AttributeCount == 15);
    FUZZ_CHECK(smart.GetDiskStatus(0) == static_cast<std::uint32_t>(RateDisk(r)));

    // The same blocks give the same record.
    smart.vars.clear();
    FUZZ_CHECK(smart.AddDiskNVMe(0, -1, -1, -1, 0, CMD_TYPE_NVME_STORAGE_QUERY, identify.data(), nullptr, L"") ==
               platform::TRUE);
    const ATA_SMART_INFO& again = smart.vars[0];
    FUZZ_CHECK(again.Temperature == r.Temperature && again.Life == r.Life && again.Model == r.Model &&
               again.SerialNumber == r.SerialNumber && again.DiskVendorId == r.DiskVendorId);
    return 0;
}
