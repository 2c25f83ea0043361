// The steps of the ATA record builder that lie in the interpretation, in its order, for a
// drive on the physical-drive transport whose reads answer with the given blocks: identify
// texts, attribute read, family, confirming read, thresholds.
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>

#include "engine/ata_smart.h"
#include "engine/interpretation/identify_texts.h"
#include "engine/interpretation/power_on_time.h"

namespace test {

// ReadDrive copies each block, so the pointers need only stay valid during that call.
struct DriveBlocks {
    const std::uint8_t* identify;    // 512 bytes
    const std::uint8_t* data;        // 512 bytes
    const std::uint8_t* thresholds;  // 512 bytes
};

// An identify text: the two bytes of each word swapped, up to the first zero byte, without
// leading and trailing blanks. Bytes stand for themselves (the captures are ASCII).
inline std::wstring IdentifyText(const oculon::ATA_SMART_INFO& asi, int firstWord, int words) {
    std::wstring text;
    for (int w = firstWord; w < firstWord + words; ++w) {
        const std::uint16_t word = oculon::IdentifyWord(asi, w);
        text += static_cast<wchar_t>(word >> 8);
        text += static_cast<wchar_t>(word & 0xFF);
    }
    // find returns npos when there is no zero byte, and min then keeps the whole text.
    text.resize(std::min(text.find(L'\0'), text.size()));
    const auto first = text.find_first_not_of(L' ');
    // An empty or all-blank text returns here, before find_last_not_of could yield npos for the
    // length calculation.
    if (first == std::wstring::npos) return L"";
    return text.substr(first, text.find_last_not_of(L' ') - first + 1);
}

// Records match only with equal attribute counts and the same id at every index; all other
// attribute fields are ignored.
inline bool SameAttributeIds(const oculon::ATA_SMART_INFO& a, const oculon::ATA_SMART_INFO& b) {
    if (a.AttributeCount != b.AttributeCount) return false;
    for (int i = 0; i < a.AttributeCount; ++i) {
        if (a.Attribute[i].Id != b.Attribute[i].Id) return false;
    }
    return true;
}

inline std::unique_ptr<oculon::ATA_SMART_INFO> ReadDrive(const DriveBlocks& blocks, double temperatureMultiplier = 1.0) {
    using namespace oculon;
    auto asi = std::make_unique<ATA_SMART_INFO>();
    ApplyNewRecordValues(*asi);
    asi->TemperatureMultiplier = temperatureMultiplier;
    std::memcpy(asi->IdentifyDevice, blocks.identify, 512);

    asi->SerialNumber = IdentifyText(*asi, 10, 10);
    asi->FirmwareRev = IdentifyText(*asi, 23, 4);
    asi->Model = IdentifyText(*asi, 27, 20);
    // The version and transfer mode are decoded before the power-on unit, because
    // GetPowerOnTimeUnit takes the model, firmware, major version and transfer mode type as
    // inputs.
    ApplyAtaMajorVersion(IdentifyWord(*asi, 80), asi->AtaMajorVersion, asi->MajorVersion);
    CAtaSmart::GetMinorVersionText(IdentifyWord(*asi, 81), asi->MinorVersion);
    asi->TransferModeType =
        CAtaSmart::GetTransferMode(IdentifyWord(*asi, 63), IdentifyWord(*asi, 76), IdentifyWord(*asi, 77),
                                   IdentifyWord(*asi, 88), asi->CurrentTransferMode, asi->MaxTransferMode,
                                   asi->Interface, asi->InterfaceType);
    asi->MeasuredTimeUnitType =
        GetPowerOnTimeUnit(asi->Model, asi->FirmwareRev, asi->AtaMajorVersion, asi->TransferModeType);
    // Only the ten-minute and hours-offset units are also adopted as the detected unit; any other
    // measured unit leaves the detected unit at its default.
    if (asi->MeasuredTimeUnitType == POWER_ON_UNIT_TEN_MINUTES ||
        asi->MeasuredTimeUnitType == POWER_ON_UNIT_HOURS_OFFSET) {
        asi->DetectedTimeUnitType = asi->MeasuredTimeUnitType;
    }
    // SMART support is read only from ATA major version 3 on, and the SSD flag only from version 7
    // on; older drives keep the defaults.
    if (asi->AtaMajorVersion >= 3) asi->IsSmartSupported = IdentifyWord(*asi, 82) & 1;
    if (asi->AtaMajorVersion >= 7 && IdentifyWord(*asi, 217) == 1) asi->IsSsd = 1;

    if (asi->IsSmartSupported) {
        std::memcpy(asi->SmartReadData, blocks.data, 512);
        // If the data block fails to parse, everything below is skipped, leaving IsSmartRead and
        // both confirmation flags unset.
        if (CAtaSmart::FillSmartData(*asi)) {
            CAtaSmart::ClassifySsdVendor(*asi);
            // The confirming read parses the same block into a fresh record, and IsSmartCorrect is
            // set only when the ids agree with the first read.
            auto check = std::make_unique<ATA_SMART_INFO>();
            std::memcpy(check->SmartReadData, blocks.data, 512);
            CAtaSmart::FillSmartData(*check);
            if (SameAttributeIds(*asi, *check)) asi->IsSmartCorrect = 1;
            std::memcpy(asi->SmartReadThreshold, blocks.thresholds, 512);
            if (CAtaSmart::FillSmartThreshold(*asi)) asi->IsThresholdCorrect = 1;
            asi->IsSmartRead = 1;
        }
    }
    // The start value is copied before the reset below, and the reset then sets both values to -1
    // for an unconfirmed record.
    asi->PowerOnStartRawValue = asi->PowerOnRawValue;
    if (!asi->IsSmartCorrect) {
        asi->MeasuredPowerOnHours = asi->DetectedPowerOnHours = asi->PowerOnRawValue = asi->PowerOnStartRawValue = -1;
        asi->PowerCycleCount = 0;
        asi->Temperature = -1000;
    }
    if (asi->Model.starts_with(L"Intel") && asi->DetectedPowerOnHours > 894803) {
        // The same constant is taken off the raw, measured and detected hours so the three stay
        // consistent with each other.
        asi->PowerOnRawValue -= 894803;
        asi->MeasuredPowerOnHours -= 894803;
        asi->DetectedPowerOnHours -= 894803;
    }
    return asi;
}

}  // namespace test
