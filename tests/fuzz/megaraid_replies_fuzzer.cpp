// The MegaRAID scan of a SCSI port, with every reply of the controller's firmware taken from the
// input (reply_device.h): the physical-disk list, asked for again when it says it is larger,
// and the pass-throughs of each disk it lists, through to their records.
#include <algorithm>
#include <cstddef>
#include <cstdint>

#include "engine/ata_smart.h"
#include "fuzz_support.h"
#include "record_checks.h"
#include "reply_device.h"

namespace {

using namespace oculon;

constexpr int kPort = 0;
// The list comes back in the data area of one request.
constexpr std::size_t kLongestList = (4096 - 8) / 24;

fuzz::ReplyMachine& Machine() {
    static fuzz::ReplyMachine machine(L"\\\\.\\Scsi0:");
    return machine;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    fuzz::Input input(data, size);
    fuzz::ReplyMachine& machine = Machine();
    machine.Begin(input);

    CAtaSmart smart;
    smart.CsmiMode = CSMI_MODE_ALL;
    const platform::BOOL scanned = smart.AddDiskMegaRaid(kPort);
    FUZZ_CHECK(machine.Machine().handles().OpenCount() == 0);
    FUZZ_CHECK(scanned == platform::TRUE || smart.vars.empty());
    FUZZ_CHECK(smart.vars.size() <= std::min<std::size_t>(kLongestList, kMaxDriveRecords));
    for (const ATA_SMART_INFO& r : smart.vars) {
        FUZZ_CHECK(r.PhysicalDriveId == -1 && r.ScsiPort == kPort);
        // A disk listed twice is one drive reachable two ways: the duplicate rule marks it.
        FUZZ_CHECK(r.CommandType == CMD_TYPE_MEGARAID || r.CommandType == CMD_TYPE_CSMI_PHYSICAL_DRIVE);
        FUZZ_CHECK(r.ScsiTargetId >= 0 && r.ScsiTargetId <= 0xFFFF);
        fuzz::CheckAtaRecord(r);
    }
    return 0;
}
