/*
 * Tests the texts and numbers derived from ATA identify words: the transfer mode from words 63,
 * 76, 77 and 88, the minor version text from word 81, the major version from word 80, and
 * little-endian word reads from a record's identify bytes. kNamedRuns lists the word-81 codes that
 * should have names; it drives both the check that covers every 16-bit value and the check of the
 * published-standard wording. Each case starts its outputs at sentinel values, so the tests also
 * show which outputs a function writes.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cwchar>
#include <iterator>
#include <set>
#include <string>

#include "engine/ata_smart.h"
#include "engine/interpretation/identify_texts.h"
#include "smart_blocks.h"

namespace {

using oculon::CAtaSmart;

// mode is the expected return value; interfaceType is 1 for Parallel ATA and 2 for Serial ATA, as
// the check of the interface text shows.
struct TransferCase {
    std::uint16_t word63, word76, word77, word88;
    int mode;
    const wchar_t* max;
    const wchar_t* current;
    int interfaceType;
};

TEST(TransferMode, FromWords63And76And77And88) {
    // For 0x043F in word 88, the low byte 0x3F marks modes up to bit 5 as supported (UDMA/100,
    // mode 8) and the high byte 0x04 selects bit 2 (UDMA/33), so max and current differ.
    const TransferCase cases[] = {
        // Parallel ATA: PIO only, multiword DMA, each Ultra DMA mode supported and selected.
        {0x0000, 0x0000, 0x0000, 0x0000, 1, L"", L"", 1},
        {0x0407, 0x0000, 0x0000, 0x0000, 2, L"PIO/DMA", L"PIO/DMA", 1},
        {0x0000, 0x0000, 0x0000, 0x0101, 3, L"UDMA/16", L"UDMA/16", 1},
        {0x0000, 0x0000, 0x0000, 0x0203, 4, L"UDMA/25", L"UDMA/25", 1},
        {0x0000, 0x0000, 0x0000, 0x0407, 5, L"UDMA/33", L"UDMA/33", 1},
        {0x0000, 0x0000, 0x0000, 0x080F, 6, L"UDMA/44", L"UDMA/44", 1},
        {0x0000, 0x0000, 0x0000, 0x101F, 7, L"UDMA/66", L"UDMA/66", 1},
        {0x0000, 0x0000, 0x0000, 0x203F, 8, L"UDMA/100", L"UDMA/100", 1},
        {0x0000, 0x0000, 0x0000, 0x407F, 9, L"UDMA/133", L"UDMA/133", 1},
        {0x0407, 0x0000, 0x0000, 0x043F, 8, L"UDMA/100", L"UDMA/33", 1},
        // Supported but none selected: the current text is what multiword DMA left.
        {0x0407, 0x0000, 0x0000, 0x003F, 8, L"UDMA/100", L"PIO/DMA", 1},
        // Bit 7 (a mode the table does not know) is not a supported mode.
        {0x0000, 0x0000, 0x0000, 0x0080, 1, L"", L"", 1},
        // Serial ATA.
        {0x0407, 0x0006, 0x0004, 0x407F, 11, L"SATA/300", L"SATA/300", 2},
        {0x0407, 0x000E, 0x0000, 0x407F, 12, L"SATA/600", L"----", 2},
        {0x0407, 0x0002, 0x0002, 0x407F, 10, L"SATA/150", L"SATA/150", 2},
        {0x0407, 0x000E, 0x0006, 0x407F, 12, L"SATA/600", L"SATA/600", 2},
        {0x0407, 0x001E, 0x0006, 0x407F, 0, L"----", L"SATA/600", 2},  // bit 4 wins over bits 1-3
        {0x0407, 0x0010, 0x0000, 0x407F, 0, L"----", L"----", 2},
        {0x0407, 0x0100, 0x0000, 0x407F, 9, L"SATA/150", L"SATA/150", 2},  // no speed bit: mode stays
        // Not reported.
        {0x0407, 0xFFFF, 0x0000, 0x407F, 0, L"----", L"----", 1},
        // Word 77 speaks also for a Parallel ATA drive, and only through bits 1-3.
        {0x0000, 0x0000, 0x0002, 0x0000, 1, L"", L"SATA/150", 1},
        {0x0000, 0x0000, 0x0007, 0x0000, 1, L"", L"SATA/600", 1},
        {0x0000, 0x0000, 0x0008, 0x0000, 1, L"", L"", 1},
    };
    for (const TransferCase& c : cases) {
        SCOPED_TRACE(testing::Message() << std::hex << c.word63 << " " << c.word76 << " " << c.word77 << " "
                                        << c.word88);
        // The "old" and -1 starting values show that every output is overwritten, even with an
        // empty text.
        std::wstring current = L"old", max = L"old", interfaceText = L"old";
        int interfaceType = -1;
        EXPECT_EQ(CAtaSmart::GetTransferMode(c.word63, c.word76, c.word77, c.word88, current, max, interfaceText,
                                             interfaceType),
                  c.mode);
        EXPECT_EQ(max, c.max);
        EXPECT_EQ(current, c.current);
        EXPECT_EQ(interfaceType, c.interfaceType);
        // The interface text follows the interface type in every case.
        EXPECT_EQ(interfaceText, c.interfaceType == 2 ? L"Serial ATA" : L"Parallel ATA");
    }
}

// The codes of word 81 that the standard names, as runs of consecutive codes.
struct CodeRun {
    // Both ends are included in the run.
    std::uint16_t first, last;
};
// The runs hold 31 + 2 + 3 codes plus 13 single codes, 49 codes in all.
constexpr CodeRun kNamedRuns[] = {
    {0x0001, 0x001F}, {0x0021, 0x0022}, {0x0027, 0x0029}, {0x0031, 0x0031}, {0x0033, 0x0033}, {0x0039, 0x0039},
    {0x0042, 0x0042}, {0x0052, 0x0052}, {0x005E, 0x005E}, {0x006D, 0x006D}, {0x0082, 0x0082}, {0x009C, 0x009C},
    {0x0107, 0x0107}, {0x010A, 0x010A}, {0x0110, 0x0110}, {0x011B, 0x011B},
};

// A linear search over the runs; a code between runs, such as 0x0020, is unnamed.
bool IsNamed(std::uint16_t word81) {
    return std::any_of(std::begin(kNamedRuns), std::end(kNamedRuns),
                       [&](const CodeRun& run) { return word81 >= run.first && word81 <= run.last; });
}

// Starts at "old", so a code the function leaves alone would show up as "old" and fail every
// expected text.
std::wstring MinorVersionText(std::uint16_t word81) {
    std::wstring text = L"old";
    CAtaSmart::GetMinorVersionText(word81, text);
    return text;
}

TEST(MinorVersion, TextsAtTheEdgesOfTheNamedRuns) {
    const struct {
        std::uint16_t word81;
        const wchar_t* text;
    } cases[] = {
        // The first and last code of each run and the codes just outside it; 0x001D is the one
        // published standard written without a comma.
        {0x0000, L"----"},
        {0x0001, L"ATA (ATA-1) X3T9.2 781D prior to revision 4"},
        {0x001D, L"ATA/ATAPI-7 published ANSI INCITS 397-2005."},
        {0x001F, L"ACS-3 Revision 3b"},
        {0x0020, L"---- [0020h]"},
        {0x0021, L"ATA/ATAPI-7 T13 1532D version 4a"},
        {0x0022, L"ATA/ATAPI-6 published, ANSI INCITS 361-2002"},
        {0x0023, L"---- [0023h]"},
        {0x0026, L"---- [0026h]"},
        {0x0027, L"ATA8-ACS version 3c"},
        {0x0029, L"ATA8-ACS version 4"},
        {0x002A, L"---- [002Ah]"},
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
        {0x011C, L"---- [011Ch]"},
        {0xABCD, L"---- [ABCDh]"},
        {0xFFFF, L"----"},
    };
    for (const auto& c : cases) EXPECT_EQ(MinorVersionText(c.word81), c.text) << std::hex << c.word81;
}

// Checks all 65536 values of word 81: named codes have their own text, 0 and 0xFFFF give "----",
// and every other code gives "----" followed by four uppercase hex digits and "h" in brackets.
TEST(MinorVersion, OnlyTheNamedCodesHaveTextsAndEachItsOwn) {
    std::set<std::wstring> named;
    // The counter is 32-bit because a 16-bit counter would wrap from 0xFFFF to 0, and the loop
    // would never end.
    for (std::uint32_t word = 0; word <= 0xFFFF; ++word) {
        const auto word81 = static_cast<std::uint16_t>(word);
        const std::wstring text = MinorVersionText(word81);
        if (IsNamed(word81)) {
            EXPECT_NE(text.substr(0, 4), L"----") << std::hex << word;
            named.insert(text);
        } else if (word81 == 0x0000 || word81 == 0xFFFF) {
            EXPECT_EQ(text, L"----");
        } else {
            wchar_t code[16];
            std::swprintf(code, std::size(code), L"---- [%04Xh]", word);
            EXPECT_EQ(text, code);
        }
    }
    // 49 distinct texts for 49 named codes means no two named codes share a text.
    EXPECT_EQ(named.size(), 49u);
}

TEST(MinorVersion, PublishedStandardsHaveACommaAndNoFullStopButOne) {
    int published = 0;
    for (const CodeRun& run : kNamedRuns) {
        for (std::uint32_t word = run.first; word <= run.last; ++word) {
            const std::wstring text = MinorVersionText(static_cast<std::uint16_t>(word));
            if (text.find(L" published") == std::wstring::npos) continue;
            ++published;
            SCOPED_TRACE(testing::Message() << std::hex << word);
            if (word == 0x001D) {
                EXPECT_NE(text.find(L" published ANSI "), std::wstring::npos);
                EXPECT_EQ(text.back(), L'.');
            } else {
                EXPECT_NE(text.find(L" published, ANSI "), std::wstring::npos);
                EXPECT_NE(text.back(), L'.');
            }
        }
    }
    // Exactly ten named codes have a text containing " published".
    EXPECT_EQ(published, 10);
}

// 0x0000 and 0xFFFF set the version to 0 and leave the text alone; only bit 0 set gives "----";
// otherwise the highest bit below 15 names the version, so 0x00F0 gives 7 and 0xC000 gives 14.
TEST(MajorVersion, HighestBitOfWord80) {
    const struct {
        std::uint16_t word80;
        int version;
        const wchar_t* text;
    } cases[] = {
        {0x0000, 0, L"untouched"},
        {0xFFFF, 0, L"untouched"},
        {0x0001, 0, L"----"},
        {0x8001, 0, L"----"},
        {0x0002, 1, L"ATA-1"},
        {0x000E, 3, L"ATA-3"},
        {0x0010, 4, L"ATA/ATAPI-4"},
        {0x00F0, 7, L"ATA/ATAPI-7"},
        {0x01F0, 8, L"ATA8-ACS"},
        {0x01F8, 8, L"ATA8-ACS"},
        {0x0200, 9, L"ACS-2"},
        {0x0FE0, 11, L"ACS-4"},
        {0x4000, 14, L"ACS-7"},
        {0xC000, 14, L"ACS-7"},  // bit 15 is not a version
    };
    for (const auto& c : cases) {
        int version = -1;
        std::wstring text = L"untouched";
        oculon::ApplyAtaMajorVersion(c.word80, version, text);
        EXPECT_EQ(version, c.version) << std::hex << c.word80;
        EXPECT_EQ(text, c.text) << std::hex << c.word80;
    }
}

// Word n is read from bytes 2n and 2n+1 with the low byte first, so word 255's low byte 0xF1 sits
// at byte 510.
TEST(IdentifyWord, LittleEndianWordsCountedFromZero) {
    const auto record = test::NewRecord();
    test::PutIdentifyWord(*record, 0, 0x0C5A);
    test::PutIdentifyWord(*record, 255, 0xA5F1);
    EXPECT_EQ(oculon::IdentifyWord(*record, 0), 0x0C5A);
    EXPECT_EQ(oculon::IdentifyWord(*record, 255), 0xA5F1);
    EXPECT_EQ(record->IdentifyDevice[510], 0xF1);
}

}  // namespace
