/*
 * Chooses the unit in which a drive counts power-on time and turns a raw count into hours.
 * GetPowerOnTimeUnit tests the upper-cased model, and for some models the firmware text, against a
 * fixed order of prefixes, falling back to hours. One model prefix is handed to SamsungUnit, which
 * also weighs the transfer mode and the firmware's last characters. ConvertPowerOnHours then
 * divides the raw count by the unit's steps per hour.
 */
#include "engine/interpretation/power_on_time.h"

#include <cstdint>

#include "engine/interpretation/firmware_text.h"
#include "engine/interpretation/identify_texts.h"
#include "platform/text.h"

namespace oculon {
namespace {

// Firmware revisions of these SSDs below 1.059 count in ten-minute steps.
constexpr double kTenMinuteFirmwareLimit = 1.059;

int SamsungUnit(const std::wstring& model, const std::wstring& firmware, int transferMode) {
    // At SATA/300 or faster the count is in hours, whatever the firmware says.
    if (transferMode >= TRANSFER_MODE_SATA_300) return POWER_ON_UNIT_HOURS;
    // Only the last three firmware characters are read: a firmware ending in "-25" parses as -25
    // and so counts half minutes.
    const std::wstring_view tail =
        firmware.size() > 3 ? std::wstring_view(firmware).substr(firmware.size() - 3) : std::wstring_view(firmware);
    const int n = ParseLeadingInteger(tail);
    if (n >= -39 && n <= -23) return POWER_ON_UNIT_HALF_MINUTES;
    if (BeginsWithAny(model, {L"SAMSUNG SV", L"SAMSUNG SP", L"SAMSUNG HM", L"SAMSUNG MP"})) {
        return POWER_ON_UNIT_HALF_MINUTES;
    }
    return POWER_ON_UNIT_HOURS;
}

}  // namespace

int ConvertPowerOnHours(int raw, int unit) {
    // The count is read unsigned, so a raw value with the top bit set stays large instead of
    // turning negative.
    const auto count = static_cast<std::uint32_t>(raw);
    std::uint32_t hours = count;
    switch (unit) {
    // Example: 7200 half minutes give 7200 / 120 = 60 hours. HOURS and HOURS_OFFSET take the
    // default branch and pass the count through unchanged.
    case POWER_ON_UNIT_NONE: hours = 0; break;
    case POWER_ON_UNIT_MINUTES: hours = count / 60; break;
    case POWER_ON_UNIT_HALF_MINUTES: hours = count / 120; break;
    case POWER_ON_UNIT_SECONDS: hours = count / 60 / 60; break;
    case POWER_ON_UNIT_TEN_MINUTES: hours = count / 6; break;
    default: break;
    }
    return static_cast<int>(hours);
}

int GetPowerOnTimeUnit(std::wstring model, std::wstring firmware, int ataMajorVersion, int transferMode) {
    // The prefixes below are all upper case and are tested against the model as AsciiUpper returns
    // it. The firmware is compared as given.
    model = platform::AsciiUpper(model);

    if (BeginsWith(model, L"FUJITSU")) {
        // With the first prefix, the count is in seconds below ATA major version 8.
        return ataMajorVersion < 8 ? POWER_ON_UNIT_SECONDS : POWER_ON_UNIT_HOURS;
    }
    if (BeginsWith(model, L"HITACHI_DK")) return POWER_ON_UNIT_MINUTES;
    if (BeginsWith(model, L"MAXTOR")) {
        if (transferMode >= TRANSFER_MODE_SATA_300) return POWER_ON_UNIT_HOURS;
        // Below SATA/300 this prefix counts minutes, except for the longer prefixes listed.
        return BeginsWithAny(model, {L"MAXTOR 6H", L"MAXTOR 7H500", L"MAXTOR 6L0", L"MAXTOR 4K"})
                   ? POWER_ON_UNIT_HOURS
                   : POWER_ON_UNIT_MINUTES;
    }
    if (BeginsWith(model, L"SAMSUNG")) return SamsungUnit(model, firmware, transferMode);
    if (BeginsWithAny(model, {L"CFD_CSSD-S6TM128NMPQ", L"CFD_CSSD-S6TM256NMPQ"}) &&
        BeginsWithAny(firmware, {L"VM21", L"VN21"})) {
        return POWER_ON_UNIT_TEN_MINUTES;
    }
    // A firmware that does not start with a number reads as 0 and so falls below the limit. Thus
    // "1.05" and a non-numeric firmware both give ten minutes, while "1.06" falls through to the
    // later tests.
    const double firmwareNumber = ParseLeadingDecimal(firmware);
    if (ContainsAny(model, {L"PX-128M2P", L"PX-256M2P"}) && firmwareNumber < kTenMinuteFirmwareLimit) {
        return POWER_ON_UNIT_TEN_MINUTES;
    }
    if (BeginsWith(model, L"CORSAIR PERFORMANCE PRO") && firmwareNumber < kTenMinuteFirmwareLimit) {
        return POWER_ON_UNIT_TEN_MINUTES;
    }
    // A model needs one of these prefixes and "A3" anywhere in it to count hours from the offset.
    if (BeginsWithAny(model, {L"INTEL SSDSC2CW", L"INTEL SSDSC2BW", L"INTEL SSDSC2CT"}) && Contains(model, L"A3")) {
        return POWER_ON_UNIT_HOURS_OFFSET;
    }
    return POWER_ON_UNIT_HOURS;
}

}  // namespace oculon
