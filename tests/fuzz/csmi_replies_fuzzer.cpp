// The CSMI RAID scan of a SCSI port, with every reply of the RAID driver taken from the input
// (reply_device.h) after one byte whose low bit chooses the mode (every phy, or RAID members
// only): the driver and RAID information, each set's configuration, the phy table, and the STP
// pass-throughs and Intel RST requests of the drives it finds, through to their records.
#include <cstddef>
#include <cstdint>

#include "engine/ata_smart.h"
#include "fuzz_support.h"
#include "record_checks.h"
#include "reply_device.h"

namespace {

using namespace oculon;

constexpr int kPort = 0;

fuzz::ReplyMachine& Machine() {
    static fuzz::ReplyMachine machine(L"\\\\.\\Scsi0:");
    return machine;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    fuzz::Input input(data, size);
    const int mode = (input.TakeByte() & 1) != 0 ? CSMI_MODE_RAID : CSMI_MODE_ALL;
    fuzz::ReplyMachine& machine = Machine();
    machine.Begin(input);

    CAtaSmart smart;
    smart.CsmiMode = mode;
    const platform::BOOL scanned = smart.AddDiskCsmi(kPort);
    FUZZ_CHECK(machine.Machine().handles().OpenCount() == 0);
    FUZZ_CHECK(scanned == platform::TRUE || smart.vars.empty());
    FUZZ_CHECK(smart.vars.size() <= static_cast<std::size_t>(kMaxDriveRecords));
    for (const ATA_SMART_INFO& r : smart.vars) {
        // RAID members have no drive number; they sit on the scanned port.
        FUZZ_CHECK(r.PhysicalDriveId == -1 && r.ScsiPort == kPort);
        // A drive found twice is one drive reachable two ways: the duplicate rule marks it.
        if (r.CommandType == CMD_TYPE_CSMI || r.CommandType == CMD_TYPE_CSMI_PHYSICAL_DRIVE) {
            fuzz::CheckAtaRecord(r);
        } else {
            FUZZ_CHECK(r.CommandType == CMD_TYPE_NVME_INTEL_RST);
            fuzz::CheckNvmeRecord(r);
        }
    }
    return 0;
}
