// The three ATA blocks of a drive through the steps of the record builder that lie in the
// interpretation (identify texts, attribute read, family, confirming read, thresholds), then
// the status. The input is the identify, SMART data and threshold blocks, 512 bytes each, then
// a byte whose low bit gives the temperature factor 0.5 that one drive model has.
#include <cstddef>
#include <cstdint>
#include <string>

#include "drive_pipeline.h"
#include "engine/ata_smart.h"
#include "engine/disk_status.h"
#include "engine/identify_texts.h"
#include "engine/power_on_time.h"
#include "engine/smart_attributes.h"
#include "fuzz_support.h"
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

void CheckSound(const ATA_SMART_INFO& r) {
    FUZZ_CHECK(r.AttributeCount >= 0 && r.AttributeCount <= kMaxAttributes);
    for (int i = 0; i < r.AttributeCount; ++i) FUZZ_CHECK(r.Attribute[i].Id != 0);
    FUZZ_CHECK(r.TransferModeType >= TRANSFER_MODE_UNKNOWN && r.TransferModeType < TRANSFER_MODE_COUNT);
    FUZZ_CHECK(r.MeasuredTimeUnitType >= POWER_ON_UNIT_HOURS && r.MeasuredTimeUnitType <= POWER_ON_UNIT_HOURS_OFFSET);
    FUZZ_CHECK(r.Temperature == -1000 || (r.Temperature >= 0 && r.Temperature <= 99));
    // Above 100 only where a family's current value is taken as it stands.
    FUZZ_CHECK(r.Life >= -1 && r.Life <= 255);
    FUZZ_CHECK(r.HostReadsWritesUnit >= HOST_RW_UNIT_NONE && r.HostReadsWritesUnit <= HOST_RW_UNIT_1GB);
    if (r.IsSmartRead) {
        FUZZ_CHECK(r.DiskVendorId >= DISK_VENDOR_GENERAL && r.DiskVendorId < DISK_VENDOR_COUNT);
        FUZZ_CHECK(r.DiskVendorId != DISK_VENDOR_NVME);
        FUZZ_CHECK(!r.SmartKeyName.empty());
        FUZZ_CHECK(r.DiskVendorCode == kDiskVendorCodes[r.DiskVendorId]);
    }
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

    auto record = test::ReadDrive({identify.data(), smartData.data(), thresholds.data()}, temperatureMultiplier);
    CheckSound(*record);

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
        CheckSound(*record);
        FUZZ_CHECK(ClassificationOf(*record) == first);
    }
    return 0;
}
