// What the programs read from a physical drive's storage queries, with every reply of the disk
// driver taken from the input (reply_device.h), in this order: Trackio's model text (the device
// descriptor's header, then the descriptor with its offsets and texts), Trackio's geometry
// record of the drive (geometry, then the model again), the engine's NVMe identify and health
// log over the storage protocol query, through to the drive's record, and the physical-drive
// scan of discovery (geometry, the descriptor twice, then the probe of the drive it makes of
// them), through to its record.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>

#include "engine/ata_smart.h"
#include "engine/discovery/physical_drive_scan.h"
#include "fuzz_support.h"
#include "platform/storage_ioctl.h"
#include "rawdisk/geometry_record.h"
#include "record_checks.h"
#include "reply_device.h"

namespace {

using namespace oculon;

fuzz::ReplyMachine& Machine() {
    static fuzz::ReplyMachine machine(L"\\\\.\\PhysicalDrive0");
    return machine;
}

// The model is the text at the descriptor's product id offset, within what came back.
void CheckModel(const std::string& model, const std::vector<std::uint8_t>& descriptor) {
    FUZZ_CHECK(model.find('\0') == std::string::npos);
    if (model.empty()) return;
    platform::DWORD offset = 0;
    FUZZ_CHECK(descriptor.size() >= offsetof(platform::STORAGE_DEVICE_DESCRIPTOR, ProductIdOffset) + sizeof(offset));
    std::memcpy(&offset, descriptor.data() + offsetof(platform::STORAGE_DEVICE_DESCRIPTOR, ProductIdOffset), sizeof(offset));
    FUZZ_CHECK(offset != 0 && offset < descriptor.size() && model.size() <= descriptor.size() - offset);
    FUZZ_CHECK(std::equal(model.begin(), model.end(), descriptor.begin() + offset,
                          [](char c, std::uint8_t b) { return static_cast<std::uint8_t>(c) == b; }));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    fuzz::Input input(data, size);
    fuzz::ReplyMachine& machine = Machine();
    machine.Begin(input);
    sim::Machine& sim = machine.Machine();

    std::string model = "not asked";
    if (trackio::QueryDiskModel(0, model) == platform::ERROR_SUCCESS) {
        CheckModel(model, machine.Device().LastReply());
    } else {
        FUZZ_CHECK(model.empty());
    }
    FUZZ_CHECK(sim.handles().OpenCount() == 0);

    // Only drive 0 is there: the scan stops at drive 1, or at 0 when its geometry is refused.
    const platform::LONG scanned = trackio::ScanDiskGeometry();
    FUZZ_CHECK(scanned == 0 || scanned == 1);
    FUZZ_CHECK(sim.handles().OpenCount() == 0);

    CAtaSmart smart;
    BYTE identify[4096] = {};
    if (smart.DoIdentifyDeviceNVMeStorageQuery(0, identify)) {
        FUZZ_CHECK(std::any_of(std::begin(identify), std::end(identify), [](BYTE b) { return b != 0; }));
        FUZZ_CHECK(smart.AddDiskNVMe(0, -1, -1, -1, 0, CMD_TYPE_NVME_STORAGE_QUERY, identify, nullptr, L"") ==
                   platform::TRUE);
        FUZZ_CHECK(smart.vars.size() == 1);
        fuzz::CheckNvmeRecord(smart.vars[0]);
    }
    FUZZ_CHECK(sim.handles().OpenCount() == 0);

    CAtaSmart scan;
    ScanPhysicalDrives(scan);
    FUZZ_CHECK(scan.vars.size() <= 1);
    for (const ATA_SMART_INFO& r : scan.vars) {
        FUZZ_CHECK(r.PhysicalDriveId == 0);
        if (r.IsNVMeRecord) {
            fuzz::CheckNvmeRecord(r);
        } else {
            fuzz::CheckAtaRecord(r);
        }
    }
    FUZZ_CHECK(sim.handles().OpenCount() == 0);
    return 0;
}

// As in a 32-bit process, an allocation larger than its address space could give fails instead
// of ending the run: a descriptor whose header claims gigabytes is refused, not fetched.
extern "C" const char* __asan_default_options() { return "allocator_may_return_null=1:max_allocation_size_mb=64"; }
