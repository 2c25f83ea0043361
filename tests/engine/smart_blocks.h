// Hand-made S.M.A.R.T. and identify blocks for the interpretation tests.
#pragma once

#include <array>
#include <cstdint>
#include <initializer_list>
#include <memory>
#include <string>
#include <string_view>

#include "engine/drive_record.h"

namespace test {

struct AttributeEntry {
    std::uint8_t id = 0;
    std::uint8_t current = 100;
    std::uint8_t worst = 100;
    std::uint64_t raw = 0;  // the six raw bytes, byte 0 lowest
    std::uint8_t reserved = 0;
};

struct ThresholdEntry {
    std::uint8_t id = 0;
    std::uint8_t threshold = 0;
};

// Writes the entries from the first slot of the SMART READ DATA block on; the other slots
// stay as they are.
inline void PutAttributes(oculon::ATA_SMART_INFO& record, std::initializer_list<AttributeEntry> entries) {
    int slot = 0;
    for (const AttributeEntry& e : entries) {
        std::uint8_t* p = record.SmartReadData + 2 + 12 * slot++;
        p[0] = e.id;
        p[1] = 0x03;  // status flags, not interpreted
        p[2] = 0x00;
        p[3] = e.current;
        p[4] = e.worst;
        for (int k = 0; k < 6; ++k) p[5 + k] = static_cast<std::uint8_t>(e.raw >> (8 * k));
        p[11] = e.reserved;
    }
}

inline void PutThresholds(oculon::ATA_SMART_INFO& record, std::initializer_list<ThresholdEntry> entries) {
    int slot = 0;
    for (const ThresholdEntry& e : entries) {
        std::uint8_t* p = record.SmartReadThreshold + 2 + 12 * slot++;
        p[0] = e.id;
        p[1] = e.threshold;
    }
}

inline void PutIdentifyWord(oculon::ATA_SMART_INFO& record, int word, std::uint16_t value) {
    record.IdentifyDevice[2 * word] = static_cast<std::uint8_t>(value);
    record.IdentifyDevice[2 * word + 1] = static_cast<std::uint8_t>(value >> 8);
}

// The 512 bytes of IDENTIFY DEVICE data as a drive sends them.
struct IdentifyBlock {
    std::array<std::uint8_t, 512> bytes{};

    void Word(int n, std::uint16_t value) {
        bytes[2 * n] = static_cast<std::uint8_t>(value);
        bytes[2 * n + 1] = static_cast<std::uint8_t>(value >> 8);
    }
    std::uint16_t Word(int n) const { return static_cast<std::uint16_t>(bytes[2 * n] | (bytes[2 * n + 1] << 8)); }
    // Two words, the low one first.
    void DoubleWord(int n, std::uint32_t value) {
        Word(n, static_cast<std::uint16_t>(value));
        Word(n + 1, static_cast<std::uint16_t>(value >> 16));
    }
    // A text field, blank-padded, with the two bytes of each word swapped.
    void Text(int firstWord, int words, std::string_view text) {
        for (std::size_t i = 0; i < static_cast<std::size_t>(2 * words); ++i) {
            bytes[2 * static_cast<std::size_t>(firstWord) + (i ^ 1)] =
                i < text.size() ? static_cast<std::uint8_t>(text[i]) : ' ';
        }
    }
    // Byte 511 set so that the 512 bytes add up to 0 modulo 256.
    void SealChecksum() {
        bytes[510] = 0xA5;
        unsigned sum = 0;
        for (int i = 0; i < 511; ++i) sum += bytes[i];
        bytes[511] = static_cast<std::uint8_t>(-sum);
    }
};

// The life-source flags of a record as one bit set.
enum LifeFlags : int {
    kNoFlags = 0,
    kRawValue = 1,
    kRawValueIncrement = 2,
    kRawHundredths = 4,
    kRawByte1 = 8,
    kAttributeE9 = 16,
};

inline void SetLifeFlags(oculon::ATA_SMART_INFO& r, int flags) {
    r.FlagLifeRawValue = (flags & kRawValue) != 0;
    r.FlagLifeRawValueIncrement = (flags & kRawValueIncrement) != 0;
    r.FlagLifeRawHundredths = (flags & kRawHundredths) != 0;
    r.FlagLifeRawByte1 = (flags & kRawByte1) != 0;
    r.FlagLifeAttributeE9 = (flags & kAttributeE9) != 0;
}

inline int LifeFlagsOf(const oculon::ATA_SMART_INFO& r) {
    return (r.FlagLifeRawValue ? kRawValue : 0) | (r.FlagLifeRawValueIncrement ? kRawValueIncrement : 0) |
           (r.FlagLifeRawHundredths ? kRawHundredths : 0) | (r.FlagLifeRawByte1 ? kRawByte1 : 0) |
           (r.FlagLifeAttributeE9 ? kAttributeE9 : 0);
}

// A record as the ATA record builder starts it, before any S.M.A.R.T. read.
inline std::unique_ptr<oculon::ATA_SMART_INFO> NewRecord(const std::wstring& model = L"TEST DRIVE",
                                                         int family = oculon::DISK_VENDOR_GENERAL) {
    auto record = std::make_unique<oculon::ATA_SMART_INFO>();
    oculon::ApplyNewRecordValues(*record);
    record->Model = model;
    record->FirmwareRev = L"1.0";
    record->DiskVendorId = family;
    record->MeasuredTimeUnitType = 1;
    return record;
}

}  // namespace test
