// The pure rules of the physical-drive scan and of what follows it: the texts of a storage
// descriptor, the byte-order check of a model, the order of the records and the drive-letter
// masks.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "engine/drive_record.h"

namespace oculon {

// The zero-terminated 8-bit text at `offset` of a storage descriptor, as bytes; empty for
// offset 0. Only the bytes the device returned count: an offset beyond them gives nothing, and
// a text without its zero ends where they end.
std::string DescriptorText(std::span<const std::uint8_t> returned, std::uint32_t offset);

// True when a model begins as a common model name does with every two characters exchanged
// ("DW C" for "WDC ").
bool LooksByteSwapped(std::wstring_view model);

// The record takes its unswapped serial, firmware and model, with their key.
void TakeUnswappedTexts(ATA_SMART_INFO& record);

// Negative, zero or positive: RAID members (drive number -1) first by their CSMI port, then
// the drives by number.
int CompareDiskRecords(const ATA_SMART_INFO& first, const ATA_SMART_INFO& second);

// Sorts the records by CompareDiskRecords, keeping the order of equal ones.
void SortDiskRecords(std::vector<ATA_SMART_INFO>& records);

// Which drive letters lie on which disk: bit k of the mask of disk d is set when the volume of
// letter 'A' + k has an extent on it.
class DriveLetterMasks {
public:
    static constexpr std::size_t kDisks = 256;

    // Nothing for a disk number of 256 or more or a letter index beyond 'Z'.
    void Set(std::uint32_t diskNumber, int letterIndex);
    // 0 for a disk number out of range.
    std::uint32_t Mask(int diskNumber) const;

private:
    std::array<std::uint32_t, kDisks> masks_{};
};

inline constexpr int kDriveLetters = 26;

// Gives the record the letters of its mask: the bits in DriveLetterMap, the letters in
// DriveMap as "C: E:" (each with its colon, one blank between, none at the end).
void ApplyDriveLetters(ATA_SMART_INFO& record, std::uint32_t mask);

}  // namespace oculon
