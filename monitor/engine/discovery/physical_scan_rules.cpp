/*
 * Pure helpers of the physical-drive scan, with no device I/O: they pull zero-terminated texts out
 * of a returned storage descriptor, spot models whose byte pairs are exchanged and then adopt the
 * unswapped texts, order the drive records, and turn per-disk drive-letter bitmasks into a
 * record's letter bits and letter text. The callers supply every byte and record these helpers
 * read or change.
 */
#include "engine/discovery/physical_scan_rules.h"

#include <algorithm>

#include "engine/ata_smart.h"

namespace oculon {

std::string DescriptorText(std::span<const std::uint8_t> returned, std::uint32_t offset) {
    // Offset 0 means the descriptor carries no such text. Checking against the returned size keeps
    // subspan inside the bytes the device sent: an offset of 40 in a 36-byte answer gives an empty
    // string.
    if (offset == 0 || offset >= returned.size()) return {};
    const auto text = returned.subspan(offset);
    const auto end = std::find(text.begin(), text.end(), std::uint8_t{0});
    return std::string(text.begin(), end);
}

bool LooksByteSwapped(std::wstring_view model) {
    // "WDC ", "Hita", "SAMS", "Maxt", "TOSH" and "FUJI" with their byte pairs exchanged.
    for (const wchar_t* start : {L"DW C", L"iHat", L"ASSM", L"aMtx", L"OTHS", L"UFIJ"}) {
        if (model.starts_with(start)) return true;
    }
    return false;
}

void TakeUnswappedTexts(ATA_SMART_INFO& record) {
    record.SerialNumber = record.SerialNumberReverse;
    record.FirmwareRev = record.FirmwareRevReverse;
    record.Model = record.ModelReverse;
    record.ModelSerial = CAtaSmart::BuildModelSerialKey(record.Model, record.SerialNumber);
}

int CompareDiskRecords(const ATA_SMART_INFO& first, const ATA_SMART_INFO& second) {
    // Byte 28 of a CSMI phy entity is its port identifier.
    constexpr std::size_t kPortIdentifier = 28;
    if (first.PhysicalDriveId == -1 && second.PhysicalDriveId == -1) {
        // Both records are RAID members without a drive number. The port bytes range from 0 to
        // 255, so their int difference cannot overflow.
        return static_cast<int>(first.CsmiPhyEntity[kPortIdentifier]) -
               static_cast<int>(second.CsmiPhyEntity[kPortIdentifier]);
    }
    // Compared, not subtracted: the difference of two numbers may not fit.
    return first.PhysicalDriveId < second.PhysicalDriveId ? -1 : first.PhysicalDriveId > second.PhysicalDriveId ? 1 : 0;
}

void SortDiskRecords(std::vector<ATA_SMART_INFO>& records) {
    std::stable_sort(records.begin(), records.end(), [](const ATA_SMART_INFO& first, const ATA_SMART_INFO& second) {
        return CompareDiskRecords(first, second) < 0;
    });
}

void DriveLetterMasks::Set(std::uint32_t diskNumber, int letterIndex) {
    if (diskNumber >= kDisks || letterIndex < 0 || letterIndex >= kDriveLetters) return;
    masks_[diskNumber] |= 1u << letterIndex;
}

std::uint32_t DriveLetterMasks::Mask(int diskNumber) const {
    if (diskNumber < 0 || static_cast<std::size_t>(diskNumber) >= kDisks) return 0;
    return masks_[static_cast<std::size_t>(diskNumber)];
}

void ApplyDriveLetters(ATA_SMART_INFO& record, std::uint32_t mask) {
    std::wstring letters;
    for (int k = 0; k < kDriveLetters; ++k) {
        if ((mask & (1u << k)) == 0) continue;
        letters += static_cast<wchar_t>(L'A' + k);
        letters += L": ";
        record.DriveLetterMap |= static_cast<int>(1u << k);
    }
    record.DriveMap += letters;
    const std::size_t end = record.DriveMap.find_last_not_of(L" \t\r\n");
    // Drops the blank left after the last letter. For example, mask 0x14 (bits 2 and 4) appends
    // "C: E: ", which is trimmed to "C: E:". A DriveMap made only of blanks becomes empty.
    record.DriveMap.erase(end == std::wstring::npos ? 0 : end + 1);
}

}  // namespace oculon
