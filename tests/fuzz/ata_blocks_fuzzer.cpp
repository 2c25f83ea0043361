// The three ATA blocks of a drive through the steps of the record builder that lie in the
// interpretation (identify texts, attribute read, family, confirming read, thresholds), then
// the status; and the identify block through the record builder's reading of the identity
// texts. The input is the identify, SMART data and threshold blocks, 512 bytes each, then a byte
// whose low bit gives the temperature factor 0.5 that one drive model has.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "drive_pipeline.h"
#include "engine/ata_smart.h"
#include "engine/interpretation/disk_status.h"
#include "engine/records/identify_record.h"
#include "fuzz_support.h"
#include "record_checks.h"
#include "sim/machine.h"

namespace {

using namespace oculon;

// The engine that rates the record; its constructor asks the machine for the Windows version.
CAtaSmart& Engine() {
    static sim::Machine machine;
    static sim::ScopedActiveMachine active(machine);
    static CAtaSmart engine;
    return engine;
}

// What the family classification decides.
struct Classification {
    int family, unit, ssd, thresholdIgnored, sandForce;
    int lifeRaw, lifeRawIncrement, lifeRawHundredths, lifeRawByte1, lifeE9;
    std::wstring key, code;
    bool operator==(const Classification&) const = default;
};

Classification ClassificationOf(const ATA_SMART_INFO& r) {
    return {.family = r.DiskVendorId,
            .unit = r.HostReadsWritesUnit,
            .ssd = r.IsSsd,
            .thresholdIgnored = r.IsThresholdIgnored,
            .sandForce = r.IsSandForce,
            .lifeRaw = r.FlagLifeRawValue,
            .lifeRawIncrement = r.FlagLifeRawValueIncrement,
            .lifeRawHundredths = r.FlagLifeRawHundredths,
            .lifeRawByte1 = r.FlagLifeRawByte1,
            .lifeE9 = r.FlagLifeAttributeE9,
            .key = r.SmartKeyName,
            .code = r.DiskVendorCode};
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    fuzz::Input input(data, size);
    const auto identify = input.Take(512);
    const auto smartData = input.Take(512);
    const auto thresholds = input.Take(512);
    const double temperatureMultiplier = (input.TakeByte() & 1) != 0 ? 0.5 : 1.0;

    // The texts as AddDisk reads them, from a drive whose texts pass the screening.
    IdentifyBytes working{};
    std::copy(identify.begin(), identify.end(), working.begin());
    if (ScreenIdentifyTexts(working)) {
        const auto texts = std::make_unique<ATA_SMART_INFO>();
        ReadIdentifyTexts(working, *texts);
        fuzz::CheckAtaTexts(*texts);
    }

    auto record = test::ReadDrive({identify.data(), smartData.data(), thresholds.data()}, temperatureMultiplier);
    fuzz::CheckAtaRecord(*record);

    CAtaSmart& engine = Engine();
    engine.vars.assign(1, *record);
    const std::uint32_t status = engine.GetDiskStatus(0);
    // Only NVMe drives are ever rated "Caution".
    FUZZ_CHECK(status == DISK_STATUS_UNKNOWN || status == DISK_STATUS_GOOD || status == DISK_STATUS_BAD);

    if (record->IsSmartRead) {
        // The repeat read into the classified record, as after S.M.A.R.T. is enabled: the
        // values may change with the family's rules, the family may not.
        const Classification first = ClassificationOf(*record);
        CAtaSmart::FillSmartData(*record);
        CAtaSmart::ClassifySsdVendor(*record);
        CAtaSmart::FillSmartThreshold(*record);
        fuzz::CheckAtaRecord(*record);
        FUZZ_CHECK(ClassificationOf(*record) == first);
    }
    return 0;
}
