/*
 * Turns the 512-byte IDENTIFY DEVICE block into record fields. The text and geometry steps change
 * the caller's working copy: control characters become blanks, text words are swapped and geometry
 * words are clamped. The version, flag, sector-count and capacity steps read the record's own
 * IdentifyDevice bytes instead. ComputeCapacities relies on values the earlier steps set, so it
 * must run after them: geometry, both sector counts, IsLba48Supported, LogicalSectorSize and
 * IsNvCacheSupported.
 */
#include "engine/records/identify_record.h"

#include <algorithm>
#include <string>
#include <string_view>
#include <utility>

#include "engine/ata_smart.h"
#include "engine/interpretation/identify_texts.h"
#include "engine/wire/little_endian.h"
#include "platform/text.h"
#include "engine/interpretation/power_on_time.h"

namespace oculon {
namespace {

// One text field of the identify data and the record members that receive it.
struct IdentifyTextField {
    // This is a byte offset, twice the word number; word 10 starts at byte 20.
    std::size_t offset;
    std::size_t size;
    // text receives the field with each word's two bytes swapped, the order in which ATA stores
    // text. unswapped receives the bytes as they lie.
    std::wstring ATA_SMART_INFO::*text;
    std::wstring ATA_SMART_INFO::*unswapped;
};

// In the order in which they are screened.
constexpr IdentifyTextField kTextFields[] = {
    {20, 20, &ATA_SMART_INFO::SerialNumber, &ATA_SMART_INFO::SerialNumberReverse},    // words 10-19
    {46, 8, &ATA_SMART_INFO::FirmwareRev, &ATA_SMART_INFO::FirmwareRevReverse},       // words 23-26
    {54, 40, &ATA_SMART_INFO::Model, &ATA_SMART_INFO::ModelReverse},                   // words 27-46
};

// A DEL met before any control character in a field makes ScreenIdentifyTexts reject the whole
// identify data.
constexpr BYTE kDelete = 0x7F;
constexpr BYTE kBlank = 0x20;

// Word 168 bits 0-3, values 1 to 5.
constexpr const wchar_t* kFormFactors[] = {L"5.25 inch", L"3.5 inch", L"2.5 inch", L"1.8 inch", L"< 1.8 inch"};

// The geometry words and their largest sound values.
struct GeometryWord {
    int word;
    std::uint16_t limit;
    int ATA_SMART_INFO::*member;
};
// A word above its limit is written back as the limit and marks the data incorrect. For example, a
// heads word of 20 is read as 16.
constexpr GeometryWord kGeometryWords[] = {
    {1, 0x3FFF, &ATA_SMART_INFO::Cylinders},
    {3, 16, &ATA_SMART_INFO::Heads},
    {6, 63, &ATA_SMART_INFO::Sectors},
};

// Masks the low 28 bits of words 60-61. ComputeCapacities also compares the whole unmasked double
// word with this value.
constexpr std::uint32_t kLba28Mask = 0x0FFFFFFF;
// Words 60-61 of drives that report no S.M.A.R.T. support but answer its reads.
constexpr std::uint32_t kSmartReadForcedSignature = 0x01100003;
// Capacities below this many bytes are not taken from the LBA sector counts.
constexpr std::uint64_t kLeastLbaCapacity = 50'000'000;
// Decimal megabytes above this are reported 49 lower.
constexpr std::uint64_t kCapacityAllowanceFrom = 1000;
constexpr std::uint64_t kCapacityAllowance = 49;
constexpr std::uint64_t kBytesPerSector = 512;

// Matches a blank and the characters tab through carriage return (9 to 13).
bool IsWhiteSpace(wchar_t c) { return c == L' ' || (c >= L'\t' && c <= L'\r'); }

std::wstring Trimmed(std::wstring text) {
    const auto first = std::find_if_not(text.begin(), text.end(), IsWhiteSpace);
    // base() of the reverse search points one past the last non-blank. For an all-blank or empty
    // text, first is not before last, so the result is empty.
    const auto last = std::find_if_not(text.rbegin(), text.rend(), IsWhiteSpace).base();
    return first < last ? std::wstring(first, last) : std::wstring();
}

// A field's bytes up to its first zero byte, converted and trimmed.
std::wstring FieldText(const IdentifyBytes& identify, const IdentifyTextField& field) {
    const char* begin = reinterpret_cast<const char*>(identify.data() + field.offset);
    const std::string_view bytes(begin, field.size);
    // Text after the first zero byte is dropped; a field with no zero byte is read in full.
    return Trimmed(platform::AnsiToWide(bytes.substr(0, bytes.find('\0'))));
}

// Word n starts at byte 2n, low byte first.
std::uint16_t Word(const IdentifyBytes& identify, int n) { return ReadLe16(identify, static_cast<std::size_t>(2 * n)); }

void PutWord(IdentifyBytes& identify, int n, std::uint16_t value) {
    PutLe16(identify, static_cast<std::size_t>(2 * n), value);
}

// Reads words n and n+1 with the low word first; words 60-61 hold the 28-bit sector count.
std::uint32_t DoubleWord(const ATA_SMART_INFO& asi, int n) {
    return ReadLe32(asi.IdentifyDevice, static_cast<std::size_t>(2 * n));
}

bool Bit(std::uint16_t word, int bit) { return (word >> bit) & 1u; }

// These are decimal megabytes with truncation: 500107862016 bytes gives 500107.
std::uint64_t Megabytes(std::uint64_t bytes) { return bytes / 1000 / 1000; }

// The low 32 bits, as the record's int members hold a capacity.
int StoredSize(std::uint64_t megabytes) { return static_cast<int>(static_cast<std::uint32_t>(megabytes)); }

// A capacity from an LBA sector count, in use from the least size on.
void ApplyLbaCapacity(ATA_SMART_INFO& asi, std::uint64_t sectors, std::uint64_t bytes, int& capacity) {
    // The reset comes first, so a zero count or a size below 50,000,000 bytes leaves the capacity
    // at 0. Example: 976773168 sectors × 512 = 500107862016 bytes, 500107 MB, stored as 500058.
    capacity = 0;
    if (sectors == 0 || bytes < kLeastLbaCapacity) return;
    capacity = StoredSize(Megabytes(bytes) - kCapacityAllowance);
    // Every accepted count overwrites NumberOfSectors. The 48-bit count is applied last, so it
    // wins whenever it is in use.
    asi.NumberOfSectors = sectors;
}

std::uint32_t Unsigned(int size) { return static_cast<std::uint32_t>(size); }

}  // namespace

BYTE IdentifyByteSum(const IdentifyBytes& identify) {
    // An unsigned total of 512 bytes cannot overflow; the cast keeps only the sum modulo 256.
    unsigned sum = 0;
    for (const BYTE byte : identify) sum += byte;
    return static_cast<BYTE>(sum);
}

bool ScreenIdentifyTexts(IdentifyBytes& identify) {
    for (const IdentifyTextField& field : kTextFields) {
        for (std::size_t i = field.offset; i < field.offset + field.size; ++i) {
            BYTE& byte = identify[i];
            if (byte == kDelete) return false;
            // The break ends a field's screening at its first control character. Later control
            // characters and DELs in that field are left as they are, and zero bytes are never
            // changed because FieldText stops at them.
            if (byte >= 1 && byte < kBlank) {
                byte = kBlank;
                break;
            }
        }
    }
    return true;
}

void ReadIdentifyTexts(IdentifyBytes& identify, ATA_SMART_INFO& asi) {
    // The unswapped texts must be read before the loop below swaps the copy in place; in the other
    // order both readings would be the same.
    for (const IdentifyTextField& field : kTextFields) asi.*field.unswapped = FieldText(identify, field);
    for (const IdentifyTextField& field : kTextFields) {
        for (std::size_t i = field.offset; i < field.offset + field.size; i += 2) {
            // Every field offset and size is even, so each swapped pair lies inside its field.
            std::swap(identify[i], identify[i + 1]);
        }
        asi.*field.text = FieldText(identify, field);
    }
}

void ReadVersionsAndModes(ATA_SMART_INFO& asi) {
    ApplyAtaMajorVersion(IdentifyWord(asi, 80), asi.AtaMajorVersion, asi.MajorVersion);
    CAtaSmart::GetMinorVersionText(IdentifyWord(asi, 81), asi.MinorVersion);
    asi.TransferModeType = CAtaSmart::GetTransferMode(IdentifyWord(asi, 63), IdentifyWord(asi, 76),
                                                      IdentifyWord(asi, 77), IdentifyWord(asi, 88),
                                                      asi.CurrentTransferMode, asi.MaxTransferMode, asi.Interface,
                                                      asi.InterfaceType);
    // This needs Model, FirmwareRev and the version and transfer mode read just above, so it comes
    // last.
    asi.MeasuredTimeUnitType =
        GetPowerOnTimeUnit(asi.Model, asi.FirmwareRev, asi.AtaMajorVersion, asi.TransferModeType);
    // Only these units are known from the identity alone; the others are found in the data.
    if (asi.MeasuredTimeUnitType == POWER_ON_UNIT_HOURS_OFFSET ||
        asi.MeasuredTimeUnitType == POWER_ON_UNIT_TEN_MINUTES) {
        asi.DetectedTimeUnitType = asi.MeasuredTimeUnitType;
    }
}

void ReadFeatureFlags(ATA_SMART_INFO& asi) {
    const int version = asi.AtaMajorVersion;
    const std::uint16_t commandSets = IdentifyWord(asi, 83);
    const std::uint16_t enabledSets = IdentifyWord(asi, 86);
    // Below major version 3, none of the flags in this function is touched.
    if (version >= 3) {
        asi.IsSmartSupported = Bit(IdentifyWord(asi, 82), 0);
        if (Bit(commandSets, 3)) {
            asi.IsApmSupported = 1;
            asi.IsApmEnabled = Bit(enabledSets, 3);
        }
    }
    if (version >= 5) {
        if (Bit(commandSets, 9)) {
            asi.IsAamSupported = 1;
            asi.IsAamEnabled = Bit(enabledSets, 9);
        }
        asi.IsLba48Supported = Bit(commandSets, 10);
    }
    if (version >= 6) asi.IsNcqSupported = Bit(IdentifyWord(asi, 76), 8);
    if (version >= 7) {
        asi.IsNvCacheSupported = Bit(IdentifyWord(asi, 214), 0);
        asi.IsTrimSupported = Bit(IdentifyWord(asi, 169), 0);
        const std::uint16_t rotation = IdentifyWord(asi, 217);
        // In word 217, 1 marks non-rotating media and 0x0401 to 0xFFFE is a rate in rpm, such as
        // 7200. Any other value leaves NominalMediaRotationRate unchanged.
        if (rotation == 1) {
            asi.IsSsd = 1;
            asi.NominalMediaRotationRate = 1;
        } else if (rotation >= 0x0401 && rotation <= 0xFFFE) {
            asi.NominalMediaRotationRate = rotation;
        }
        // A value of 3 selects "2.5 inch". Values 0 and 6 to 15 leave FormFactor unchanged.
        const int formFactor = IdentifyWord(asi, 168) & 0xF;
        if (formFactor >= 1 && formFactor <= static_cast<int>(std::size(kFormFactors))) {
            asi.FormFactor = kFormFactors[formFactor - 1];
        }
        asi.IsDeviceSleepSupported = Bit(IdentifyWord(asi, 78), 8);
    }
}

void ReadGeometry(IdentifyBytes& identify, ATA_SMART_INFO& asi) {
    for (const GeometryWord& geometry : kGeometryWords) {
        // The clamp is written back into the working copy, and the member is then read from the
        // clamped word.
        if (Word(identify, geometry.word) > geometry.limit) {
            PutWord(identify, geometry.word, geometry.limit);
            asi.IsIdentifyIncorrect = 1;
        }
        asi.*geometry.member = Word(identify, geometry.word);
    }
}

void ReadSectorCounts(ATA_SMART_INFO& asi) {
    const std::uint32_t words60 = DoubleWord(asi, 60);
    asi.Lba28Sectors = words60 & kLba28Mask;
    // Only words 100-102 are read, which gives a 48-bit count.
    asi.Lba48Sectors = DoubleWord(asi, 100) | (static_cast<std::uint64_t>(IdentifyWord(asi, 102)) << 32);

    // Word 106 counts only when bits 15-14 read 01.
    const std::uint16_t sectorSizes = IdentifyWord(asi, 106);
    // Example: 0x6003 has bits 15-14 equal to 01 and a low nibble of 3, so only the physical size
    // becomes 4096. The nibble is tested first, so it wins over bit 12.
    if ((sectorSizes >> 14) == 0b01) {
        if ((sectorSizes & 0xF) == 3) {
            asi.PhysicalSectorSize = 4096;
        } else if (Bit(sectorSizes, 12)) {
            asi.LogicalSectorSize = 4096;
            asi.PhysicalSectorSize = 4096;
        }
    }
    // The signature is compared with the whole, unmasked double word.
    if (words60 == kSmartReadForcedSignature) asi.IsSmartReadForced = 1;
}

void ComputeCapacities(ATA_SMART_INFO& asi) {
    const std::uint32_t words60 = DoubleWord(asi, 60);

    // Widening before the multiply avoids 32-bit overflow. Example: 16383 × 16 × 63 = 16514064
    // sectors, 8455200768 bytes, 8455 MB, stored as 8406 because it is above 1000.
    const std::uint64_t chsSectors = static_cast<std::uint64_t>(Unsigned(asi.Cylinders)) * Unsigned(asi.Heads) *
                                     Unsigned(asi.Sectors);
    asi.NumberOfSectors = chsSectors;
    const std::uint64_t chsMegabytes = Megabytes(chsSectors * kBytesPerSector);
    asi.DiskSizeChs =
        StoredSize(chsMegabytes > kCapacityAllowanceFrom ? chsMegabytes - kCapacityAllowance : chsMegabytes);

    ApplyLbaCapacity(asi, asi.Lba28Sectors, asi.Lba28Sectors * kBytesPerSector, asi.DiskSizeLba28);
    // 48 bits of sectors times at most 4096 bytes: no overflow.
    const std::uint64_t lba48Sectors = asi.IsLba48Supported ? asi.Lba48Sectors : 0;
    // A count of zero, used when 48-bit addressing is unsupported, gives a capacity of 0. This
    // count is multiplied by LogicalSectorSize, not by the fixed 512 used for the 28-bit count.
    ApplyLbaCapacity(asi, lba48Sectors, lba48Sectors * Unsigned(asi.LogicalSectorSize), asi.DiskSizeLba48);

    // Word 21 counts 512-byte units.
    asi.BufferSize = IdentifyWord(asi, 21) * static_cast<int>(kBytesPerSector);
    if (asi.IsNvCacheSupported) asi.NvCacheSize = static_cast<std::uint64_t>(DoubleWord(asi, 215)) * kBytesPerSector;

    asi.TotalDiskSize = 0;
    // TotalDiskSize is set only when the top bits of words 60-61 are clear and the geometry gave a
    // size. It takes the 48-bit size when that exceeds the 28-bit one, otherwise the larger of the
    // geometry and 28-bit sizes, all compared unsigned.
    if (words60 <= kLba28Mask && asi.DiskSizeChs != 0) {
        const std::uint32_t chs = Unsigned(asi.DiskSizeChs);
        const std::uint32_t lba28 = Unsigned(asi.DiskSizeLba28);
        const std::uint32_t lba48 = Unsigned(asi.DiskSizeLba48);
        asi.TotalDiskSize = static_cast<int>(lba48 > lba28 ? lba48 : std::max(chs, lba28));
    }
    // A 48-bit count that disagrees with a 28-bit count below its limit is not trusted.
    if (asi.IsLba48Supported && words60 < kLba28Mask && asi.DiskSizeLba28 != asi.DiskSizeLba48) {
        asi.DiskSizeLba48 = 0;
    }
}

}  // namespace oculon
