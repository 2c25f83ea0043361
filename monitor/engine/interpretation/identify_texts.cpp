/*
 * Turns raw IDENTIFY DEVICE words into display texts and codes. GetTransferMode derives the
 * transfer mode class, its maximum and current texts, and the interface from words 63, 88, 76 and
 * 77, in that order; each later word overrides what the earlier ones set. GetMinorVersionText
 * looks word 81 up in kMinorVersions, and ApplyAtaMajorVersion takes the highest set bit of word
 * 80. HighestBit serves both the Ultra DMA and the major version decoding. kTransferModeTexts is
 * indexed by TransferMode values, so its entries must stay in enum order.
 */
#include "engine/interpretation/identify_texts.h"

#include <array>

#include "engine/ata_smart.h"
#include "engine/wire/little_endian.h"

namespace oculon {
namespace {

// The maximum-mode text of each transfer mode class.
constexpr std::array<const wchar_t*, TRANSFER_MODE_COUNT> kTransferModeTexts = {
    L"----",    L"",         L"PIO/DMA",  L"UDMA/16",  L"UDMA/25",  L"UDMA/33",  L"UDMA/44",
    L"UDMA/66", L"UDMA/100", L"UDMA/133", L"SATA/150", L"SATA/300", L"SATA/600",
};

// One row of kMinorVersions: a word 81 code and the text shown for it.
struct MinorVersion {
    std::uint16_t code;
    const wchar_t* text;
};

// Searched linearly for an exact code match; codes not listed fall back to a hex text in
// GetMinorVersionText.
constexpr MinorVersion kMinorVersions[] = {
    {0x0001, L"ATA (ATA-1) X3T9.2 781D prior to revision 4"},
    {0x0002, L"ATA-1 published, ANSI X3.221-1994"},
    {0x0003, L"ATA (ATA-1) X3T10 781D revision 4"},
    {0x0004, L"ATA-2 published, ANSI X3.279-1996"},
    {0x0005, L"ATA-2 X3T10 948D prior to revision 2k"},
    {0x0006, L"ATA-3 X3T10 2008D revision 1"},
    {0x0007, L"ATA-2 X3T10 948D revision 2k"},
    {0x0008, L"ATA-3 X3T10 2008D revision 0"},
    {0x0009, L"ATA-2 X3T10 948D revision 3"},
    {0x000A, L"ATA-3 published, ANSI X3.298-199x"},
    {0x000B, L"ATA-3 X3T10 2008D revision 6"},
    {0x000C, L"ATA-3 X3T13 2008D revision 7 and 7a"},
    {0x000D, L"ATA/ATAPI-4 X3T13 1153D version 6"},
    {0x000E, L"ATA/ATAPI-4 T13 1153D version 13"},
    {0x000F, L"ATA/ATAPI-4 X3T13 1153D version 7"},
    {0x0010, L"ATA/ATAPI-4 T13 1153D version 18"},
    {0x0011, L"ATA/ATAPI-4 T13 1153D version 15"},
    {0x0012, L"ATA/ATAPI-4 published, ANSI INCITS 317-1998"},
    {0x0013, L"ATA/ATAPI-5 T13 1321D version 3"},
    {0x0014, L"ATA/ATAPI-4 T13 1153D version 14"},
    {0x0015, L"ATA/ATAPI-5 T13 1321D version 1"},
    {0x0016, L"ATA/ATAPI-5 published, ANSI INCITS 340-2000"},
    {0x0017, L"ATA/ATAPI-4 T13 1153D version 17"},
    {0x0018, L"ATA/ATAPI-6 T13 1410D version 0"},
    {0x0019, L"ATA/ATAPI-6 T13 1410D version 3a"},
    {0x001A, L"ATA/ATAPI-7 T13 1532D version 1"},
    {0x001B, L"ATA/ATAPI-6 T13 1410D version 2"},
    {0x001C, L"ATA/ATAPI-6 T13 1410D version 1"},
    {0x001D, L"ATA/ATAPI-7 published ANSI INCITS 397-2005."},
    {0x001E, L"ATA/ATAPI-7 T13 1532D version 0"},
    {0x001F, L"ACS-3 Revision 3b"},
    {0x0021, L"ATA/ATAPI-7 T13 1532D version 4a"},
    {0x0022, L"ATA/ATAPI-6 published, ANSI INCITS 361-2002"},
    {0x0027, L"ATA8-ACS version 3c"},
    {0x0028, L"ATA8-ACS version 6"},
    {0x0029, L"ATA8-ACS version 4"},
    {0x0031, L"ACS-2 Revision 2"},
    {0x0033, L"ATA8-ACS version 3e"},
    {0x0039, L"ATA8-ACS version 4c"},
    {0x0042, L"ATA8-ACS version 3f"},
    {0x0052, L"ATA8-ACS version 3b"},
    {0x005E, L"ACS-4 Revision 5"},
    {0x006D, L"ACS-3 Revision 5"},
    {0x0082, L"ACS-2 published, ANSI INCITS 482-2012"},
    {0x009C, L"ACS-4 published, ANSI INCITS 529-2018"},
    {0x0107, L"ATA8-ACS version 2d"},
    {0x010A, L"ACS-3 published, ANSI INCITS 522-2014"},
    {0x0110, L"ACS-2 Revision 3"},
    {0x011B, L"ACS-3 Revision 4"},
};

// The highest set bit among bits `high` down to `low`, or -1.
int HighestBit(std::uint16_t word, int high, int low) {
    // The scan runs from high down, so the first set bit found is the highest. For example, word
    // 0x01F0 over bits 14..1 gives 8.
    for (int bit = high; bit >= low; --bit) {
        if (word & (1u << bit)) return bit;
    }
    return -1;
}

// Always four upper-case digits, zero-padded: 0x1A gives "001A".
std::wstring FourHexDigits(std::uint16_t value) {
    static constexpr wchar_t kDigits[] = L"0123456789ABCDEF";
    std::wstring text;
    for (int shift = 12; shift >= 0; shift -= 4) text += kDigits[(value >> shift) & 0xF];
    return text;
}

}  // namespace

std::uint16_t IdentifyWord(const ATA_SMART_INFO& record, int n) {
    // Each word is two bytes, so word n starts at byte 2n. The caller keeps n inside the identify
    // data.
    return ReadLe16(record.IdentifyDevice, static_cast<std::size_t>(2 * n));
}

int CAtaSmart::GetTransferMode(std::uint16_t word63, std::uint16_t word76, std::uint16_t word77, std::uint16_t word88,
                               std::wstring& current, std::wstring& max, std::wstring& interfaceText,
                               int& interfaceType) {
    // The defaults describe a Parallel ATA drive in PIO mode; each test below only overrides them.
    int mode = TRANSFER_MODE_PIO;
    max = kTransferModeTexts[TRANSFER_MODE_PIO];
    current = max;
    interfaceText = L"Parallel ATA";
    interfaceType = INTERFACE_TYPE_PATA;

    // Any of bits 8-10 of word 63 raises the class to PIO/DMA.
    if (word63 & 0x0700) {
        mode = TRANSFER_MODE_PIO_DMA;
        max = kTransferModeTexts[mode];
        current = max;
    }

    // Ultra DMA: bits 0-6 are the modes supported, bits 8-14 the one selected.
    if (const int supported = HighestBit(word88, 6, 0); supported >= 0) {
        // Example: word88 0x203F has bits 0-5 set, so supported is 5 and the mode is 3 + 5 = 8,
        // UDMA/100. Its bit 13 makes selected 13, which gives index 3 + 13 - 8 = 8, the same text.
        mode = TRANSFER_MODE_ULTRA_DMA_16 + supported;
        max = kTransferModeTexts[mode];
    }
    if (const int selected = HighestBit(word88, 14, 8); selected >= 0) {
        current = kTransferModeTexts[TRANSFER_MODE_ULTRA_DMA_16 + selected - 8];
    }

    // Serial ATA capabilities: 0 on a Parallel ATA drive, 0xFFFF when not reported.
    if (word76 == 0xFFFF) {
        // The class and both texts become unknown, but the interface stays Parallel ATA.
        mode = TRANSFER_MODE_UNKNOWN;
        max = kTransferModeTexts[mode];
        current = max;
    } else if (word76 != 0) {
        // Any other nonzero word means Serial ATA. SATA/150 is the text until a speed bit says
        // more.
        max = kTransferModeTexts[TRANSFER_MODE_SATA_150];
        current = max;
        interfaceText = L"Serial ATA";
        interfaceType = INTERFACE_TYPE_SATA;
        int sataMode = -1;
        // Bit 4 makes the class unknown. Otherwise the highest of bits 3, 2 and 1 picks SATA/600,
        // 300 or 150. With none of bits 1-4 set, the class keeps its earlier value while the texts
        // read SATA/150.
        if (word76 & 0x0010) {
            mode = TRANSFER_MODE_UNKNOWN;
            max = kTransferModeTexts[mode];
            current = max;
        } else if (word76 & 0x0008) {
            sataMode = TRANSFER_MODE_SATA_600;
        } else if (word76 & 0x0004) {
            sataMode = TRANSFER_MODE_SATA_300;
        } else if (word76 & 0x0002) {
            sataMode = TRANSFER_MODE_SATA_150;
        }
        if (sataMode >= 0) {
            mode = sataMode;
            max = kTransferModeTexts[mode];
            // The current speed is left unknown here; word 77 below may fill it.
            current = L"----";
        }
    }

    // Current Serial ATA speed, whatever the capabilities said.
    switch (word77 & 0x000E) {
    case 6: current = kTransferModeTexts[TRANSFER_MODE_SATA_600]; break;
    case 4: current = kTransferModeTexts[TRANSFER_MODE_SATA_300]; break;
    case 2: current = kTransferModeTexts[TRANSFER_MODE_SATA_150]; break;
    default: break;
    }
    return mode;
}

void CAtaSmart::GetMinorVersionText(std::uint16_t word81, std::wstring& text) {
    // Both the all-zero and the all-one word mean the version is not reported.
    if (word81 == 0x0000 || word81 == 0xFFFF) {
        text = L"----";
        return;
    }
    for (const MinorVersion& version : kMinorVersions) {
        if (version.code == word81) {
            text = version.text;
            return;
        }
    }
    // An unlisted code such as 0x0123 gives "---- [0123h]".
    text = L"---- [" + FourHexDigits(word81) + L"h]";
}

void ApplyAtaMajorVersion(std::uint16_t word80, int& ataMajorVersion, std::wstring& majorVersion) {
    // Set to 0 first, so a word that is not reported yields version 0 while the text is left
    // unchanged.
    ataMajorVersion = 0;
    if (word80 == 0x0000 || word80 == 0xFFFF) return;
    // Only bits 1-14 count. A word with only bit 0 or bit 15 set gives "----" and version 0.
    const int n = HighestBit(word80, 14, 1);
    if (n < 0) {
        majorVersion = L"----";
        return;
    }
    ataMajorVersion = n;
    // Examples: bit 10 gives ACS-3 (10 - 7), bit 8 gives ATA8-ACS, bit 6 gives ATA/ATAPI-6 and bit
    // 3 gives ATA-3.
    if (n >= 9) {
        majorVersion = L"ACS-" + std::to_wstring(n - 7);
    } else if (n == 8) {
        majorVersion = L"ATA8-ACS";
    } else if (n >= 4) {
        majorVersion = L"ATA/ATAPI-" + std::to_wstring(n);
    } else {
        majorVersion = L"ATA-" + std::to_wstring(n);
    }
}

}  // namespace oculon
