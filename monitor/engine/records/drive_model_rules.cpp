/*
 * Applies fixes for particular models and firmware revisions to an ATA record, each decided by
 * prefix matches on its Model and FirmwareRev texts. The record builder asks three of these
 * functions for a multiplier or a flag. RemoveIntelPowerOnOffset instead rewrites power-on values
 * already read, so it must run after the S.M.A.R.T. read.
 */
#include "engine/records/drive_model_rules.h"

#include <algorithm>
#include <cstdint>
#include <string>

#include "engine/interpretation/firmware_text.h"
#include "platform/text.h"
#include "engine/interpretation/power_on_time.h"

namespace oculon {
namespace {

// Where Intel drives start their power-on hours.
constexpr int kIntelPowerOnOffset = 894803;

struct UnreliableFirmware {
    const wchar_t* model;
    const wchar_t* firmware;
    bool sandForceOnly;
};

// Model and firmware match by prefix, so a longer revision that starts with a listed one matches
// too. Entries with sandForceOnly count only once DiskVendorId is DISK_VENDOR_SANDFORCE, which
// must already be set.
constexpr UnreliableFirmware kUnreliableFirmware[] = {
    {L"OCZ-VERTEX3", L"2.02", true},
    {L"OCZ-VERTEX2", L"1.27", true},
    {L"SSD G2 Series", L"3.6.5", false},
};

// The low 32 bits of the difference, as the record's counters are kept.
int LessOffset(int value) {
    // Subtracting in unsigned 32-bit arithmetic keeps the step defined for any value. For example,
    // 894903 gives 100.
    return static_cast<int>(static_cast<std::uint32_t>(value) - static_cast<std::uint32_t>(kIntelPowerOnOffset));
}

}  // namespace

double TemperatureMultiplierOf(const ATA_SMART_INFO& asi) {
    std::wstring firmware = asi.FirmwareRev;
    // With the dots removed, "3.4.6" and "346" both parse as 346.
    std::erase(firmware, L'.');
    return BeginsWith(asi.Model, L"ADATA SSD") && ParseLeadingInteger(firmware) == 346 ? 0.5 : 1.0;
}

bool IsMaxtorMinuteCounter(const ATA_SMART_INFO& asi) {
    return BeginsWith(platform::AsciiUpper(asi.Model), L"MAXTOR") &&
           asi.MeasuredTimeUnitType == POWER_ON_UNIT_MINUTES;
}

bool HasUnreliableSmartFirmware(const ATA_SMART_INFO& asi) {
    return std::any_of(std::begin(kUnreliableFirmware), std::end(kUnreliableFirmware),
                       [&](const UnreliableFirmware& f) {
                           return (!f.sandForceOnly || asi.DiskVendorId == DISK_VENDOR_SANDFORCE) &&
                                  BeginsWith(asi.Model, f.model) && BeginsWith(asi.FirmwareRev, f.firmware);
                       });
}

void RemoveIntelPowerOnOffset(ATA_SMART_INFO& asi) {
    // Only detected hours above the offset show that the counter still includes it. All three
    // values are shifted together so they stay consistent with each other.
    if (!BeginsWith(asi.Model, L"Intel") || asi.DetectedPowerOnHours <= kIntelPowerOnOffset) return;
    asi.PowerOnRawValue = LessOffset(asi.PowerOnRawValue);
    asi.MeasuredPowerOnHours = LessOffset(asi.MeasuredPowerOnHours);
    asi.DetectedPowerOnHours = LessOffset(asi.DetectedPowerOnHours);
}

}  // namespace oculon
