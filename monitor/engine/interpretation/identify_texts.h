// Texts and codes from ATA IDENTIFY DEVICE words: transfer modes and interface (words 63,
// 76, 77, 88), the ATA major version (word 80) and the minor version (word 81). The
// operations that are members of CAtaSmart are declared in ata_smart.h.
#pragma once

#include <cstdint>
#include <string>

#include "engine/drive_record.h"

namespace oculon {

// Transfer mode classes, the result of CAtaSmart::GetTransferMode.
enum TransferMode : int {
    TRANSFER_MODE_UNKNOWN = 0,
    TRANSFER_MODE_PIO = 1,
    TRANSFER_MODE_PIO_DMA = 2,
    TRANSFER_MODE_ULTRA_DMA_16 = 3,
    TRANSFER_MODE_ULTRA_DMA_25 = 4,
    TRANSFER_MODE_ULTRA_DMA_33 = 5,
    TRANSFER_MODE_ULTRA_DMA_44 = 6,
    TRANSFER_MODE_ULTRA_DMA_66 = 7,
    TRANSFER_MODE_ULTRA_DMA_100 = 8,
    TRANSFER_MODE_ULTRA_DMA_133 = 9,
    TRANSFER_MODE_SATA_150 = 10,
    TRANSFER_MODE_SATA_300 = 11,
    TRANSFER_MODE_SATA_600 = 12,
    TRANSFER_MODE_COUNT = 13,
};

// Word n of the identify data (little-endian, counted from 0).
std::uint16_t IdentifyWord(const ATA_SMART_INFO& record, int n);

// The highest ATA major version of word 80 into ataMajorVersion and its text into
// majorVersion; a word of 0x0000 or 0xFFFF leaves the text as it is.
void ApplyAtaMajorVersion(std::uint16_t word80, int& ataMajorVersion, std::wstring& majorVersion);

}  // namespace oculon
