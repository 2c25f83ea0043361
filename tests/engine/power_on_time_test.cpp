/*
 * Checks the power-on-time helpers: turning a raw count in a given unit into whole hours, picking
 * that unit from a drive's model, firmware text, ATA major version and transfer mode, and the
 * leading-number parsers that the firmware comparisons rest on. The table tests run each row
 * through the function and name the failing row in the message. Two tests switch the C locale to
 * show that upper-casing and the decimal point do not follow it. Both restore the previous locale
 * and environment before checking, so later tests see what they started with.
 */
#include <gtest/gtest.h>

#include <clocale>
#include <string>

#if defined(__linux__)
#include <cstdlib>
#include <filesystem>
#include <fstream>
#endif

#include "engine/interpretation/firmware_text.h"
#include "engine/interpretation/identify_texts.h"
#include "engine/interpretation/power_on_time.h"

namespace {

using namespace oculon;

// Each unit divides down to whole hours and rounds down. 7199 minutes is 7199 / 60 = 119.98, so
// 119. 239 half minutes is 239 / 120, so 1. Six ten-minute steps make exactly 1. The no-unit case
// gives 0, while hours, hours with offset and any unknown unit such as 9 or -1 pass the raw count
// through.
TEST(PowerOnTime, ConvertsEachUnitToHours) {
    // In the negative rows the count is read as unsigned. -1 in minutes becomes 4294967295 / 60 =
    // 71582788, and the lowest int in ten-minute steps becomes 2147483648 / 6 = 357913941. -1 in
    // hours stays -1 because that unit does not divide.
    const struct {
        int raw, unit, hours;
    } cases[] = {
        {7199, POWER_ON_UNIT_MINUTES, 119},
        {7200, POWER_ON_UNIT_SECONDS, 2},
        {7199, POWER_ON_UNIT_SECONDS, 1},
        {239, POWER_ON_UNIT_HALF_MINUTES, 1},
        {5, POWER_ON_UNIT_TEN_MINUTES, 0},
        {6, POWER_ON_UNIT_TEN_MINUTES, 1},
        {1000, POWER_ON_UNIT_NONE, 0},
        {1000, POWER_ON_UNIT_HOURS, 1000},
        {1000, POWER_ON_UNIT_HOURS_OFFSET, 1000},
        {1000, 9, 1000},
        {1000, -1, 1000},
        // The count is unsigned.
        {-1, POWER_ON_UNIT_MINUTES, 71582788},
        {-1, POWER_ON_UNIT_HOURS, -1},
        {-2147483647 - 1, POWER_ON_UNIT_TEN_MINUTES, 357913941},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(ConvertPowerOnHours(c.raw, c.unit), c.hours) << c.raw << " in unit " << c.unit;
    }
}

// The unit depends on more than model and firmware. The same Fujitsu drive and firmware counts
// seconds at ATA version 7 and hours at version 8. The same Maxtor 6Y080P0 counts minutes on SATA
// 150 but hours on SATA 300. Model matching ignores letter case, and anything unmatched, empty
// texts included, falls back to hours.
TEST(PowerOnTime, UnitFromModelFirmwareVersionAndMode) {
    // The rows pin down the firmware bounds. Samsung suffixes -23, -25 and -39 count half minutes,
    // while -22 and -40 count hours. Plextor firmware is read as a leading decimal: ' +1.058x'
    // reads 1.058 and counts ten-minute steps, 1.059 counts hours, and 'V1.0' reads 0.
    const struct {
        const wchar_t* model;
        const wchar_t* firmware;
        int ataMajorVersion;
        int transferMode;
        int unit;
    } cases[] = {
        {L"FUJITSU MHY2120BH", L"0084000D", 7, TRANSFER_MODE_SATA_150, POWER_ON_UNIT_SECONDS},
        {L"fujitsu mhy2120bh", L"0084000D", 7, TRANSFER_MODE_SATA_150, POWER_ON_UNIT_SECONDS},
        {L"FUJITSU MHY2120BH", L"0084000D", 8, TRANSFER_MODE_SATA_150, POWER_ON_UNIT_HOURS},
        {L"Hitachi_DK23FA-40", L"00J1A0A1", 5, TRANSFER_MODE_ULTRA_DMA_100, POWER_ON_UNIT_MINUTES},
        {L"Maxtor 6Y080P0", L"YAR41BW0", 7, TRANSFER_MODE_SATA_150, POWER_ON_UNIT_MINUTES},
        {L"Maxtor 6H500F0", L"HA431DD0", 7, TRANSFER_MODE_SATA_150, POWER_ON_UNIT_HOURS},
        {L"MAXTOR 7H500F0", L"HA431DD0", 7, TRANSFER_MODE_ULTRA_DMA_133, POWER_ON_UNIT_HOURS},
        {L"Maxtor 6L080M0", L"BAJ41G20", 7, TRANSFER_MODE_ULTRA_DMA_133, POWER_ON_UNIT_HOURS},
        {L"Maxtor 4K040H2", L"A08.1500", 6, TRANSFER_MODE_ULTRA_DMA_100, POWER_ON_UNIT_HOURS},
        {L"Maxtor 6Y080P0", L"YAR41BW0", 7, TRANSFER_MODE_SATA_300, POWER_ON_UNIT_HOURS},
        {L"SAMSUNG HD080HJ", L"WT100-25", 7, TRANSFER_MODE_SATA_150, POWER_ON_UNIT_HALF_MINUTES},
        {L"SAMSUNG HD080HJ", L"WT100-39", 7, TRANSFER_MODE_SATA_150, POWER_ON_UNIT_HALF_MINUTES},
        {L"SAMSUNG HD080HJ", L"WT100-23", 7, TRANSFER_MODE_SATA_150, POWER_ON_UNIT_HALF_MINUTES},
        {L"SAMSUNG HD080HJ", L"WT100-40", 7, TRANSFER_MODE_SATA_150, POWER_ON_UNIT_HOURS},
        {L"SAMSUNG HD080HJ", L"WT100-22", 7, TRANSFER_MODE_SATA_150, POWER_ON_UNIT_HOURS},
        {L"SAMSUNG HD080HJ", L"WT10003", 7, TRANSFER_MODE_SATA_150, POWER_ON_UNIT_HOURS},
        {L"SAMSUNG HM080HC", L"WT10003", 7, TRANSFER_MODE_SATA_150, POWER_ON_UNIT_HALF_MINUTES},
        {L"SAMSUNG SV0802N", L"UA100", 6, TRANSFER_MODE_ULTRA_DMA_100, POWER_ON_UNIT_HALF_MINUTES},
        {L"SAMSUNG SP0802N", L"TK100", 6, TRANSFER_MODE_ULTRA_DMA_100, POWER_ON_UNIT_HALF_MINUTES},
        {L"SAMSUNG MP0804H", L"UE100", 7, TRANSFER_MODE_ULTRA_DMA_100, POWER_ON_UNIT_HALF_MINUTES},
        {L"SAMSUNG HD080HJ", L"-25", 7, TRANSFER_MODE_SATA_150, POWER_ON_UNIT_HALF_MINUTES},  // shorter than three
        {L"SAMSUNG HM080HC", L"WT100-25", 7, TRANSFER_MODE_SATA_300, POWER_ON_UNIT_HOURS},
        {L"CFD_CSSD-S6TM128NMPQ", L"VM21", 8, TRANSFER_MODE_SATA_600, POWER_ON_UNIT_TEN_MINUTES},
        {L"CFD_CSSD-S6TM256NMPQ", L"VN21", 8, TRANSFER_MODE_SATA_600, POWER_ON_UNIT_TEN_MINUTES},
        {L"CFD_CSSD-S6TM128NMPQ", L"VM22", 8, TRANSFER_MODE_SATA_600, POWER_ON_UNIT_HOURS},
        {L"PLEXTOR PX-128M2P", L"1.05", 8, TRANSFER_MODE_SATA_600, POWER_ON_UNIT_TEN_MINUTES},
        {L"PLEXTOR PX-256M2P", L" +1.058x", 8, TRANSFER_MODE_SATA_600, POWER_ON_UNIT_TEN_MINUTES},
        {L"PLEXTOR PX-128M2P", L"1.059", 8, TRANSFER_MODE_SATA_600, POWER_ON_UNIT_HOURS},
        {L"PLEXTOR PX-128M2P", L"1.06", 8, TRANSFER_MODE_SATA_600, POWER_ON_UNIT_HOURS},
        {L"PLEXTOR PX-128M2P", L"V1.0", 8, TRANSFER_MODE_SATA_600, POWER_ON_UNIT_TEN_MINUTES},  // not a number: 0
        {L"Corsair Performance Pro", L"1.0", 8, TRANSFER_MODE_SATA_600, POWER_ON_UNIT_TEN_MINUTES},
        {L"CORSAIR performance PRO", L"1.0", 8, TRANSFER_MODE_SATA_600, POWER_ON_UNIT_TEN_MINUTES},
        {L"Corsair Performance Pro", L"1.1", 8, TRANSFER_MODE_SATA_600, POWER_ON_UNIT_HOURS},
        {L"INTEL SSDSC2CW120A3", L"400i", 8, TRANSFER_MODE_SATA_600, POWER_ON_UNIT_HOURS_OFFSET},
        {L"INTEL SSDSC2BW180A3", L"400i", 8, TRANSFER_MODE_SATA_600, POWER_ON_UNIT_HOURS_OFFSET},
        {L"intel ssdsc2ct060a3", L"300i", 8, TRANSFER_MODE_SATA_600, POWER_ON_UNIT_HOURS_OFFSET},
        {L"INTEL SSDSC2CW120G3", L"400i", 8, TRANSFER_MODE_SATA_600, POWER_ON_UNIT_HOURS},
        {L"INTEL SSDSA2CW120A3", L"4PC10302", 8, TRANSFER_MODE_SATA_300, POWER_ON_UNIT_HOURS},
        {L"", L"", 0, TRANSFER_MODE_UNKNOWN, POWER_ON_UNIT_HOURS},
        {L"WDC WD2500JB-00REA0", L"20.00K20", 7, TRANSFER_MODE_ULTRA_DMA_100, POWER_ON_UNIT_HOURS},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(GetPowerOnTimeUnit(c.model, c.firmware, c.ataMajorVersion, c.transferMode), c.unit)
            << c.model << " / " << c.firmware;
    }
}

// If upper-casing followed the locale, the dotless i would turn this model into FUJITSU MHY2120BH,
// and the row from the previous test would give seconds. ASCII-only upper-casing leaves the model
// unmatched, so it gives hours.
TEST(FirmwareText, UpperCasingChangesOnlyAsciiLettersWhateverTheLocale) {
    // The host program's window library takes the user's locale, where the dotless i has the
    // capital I; the model is compared as the drive wrote it.
    const std::string previous = std::setlocale(LC_ALL, nullptr);
    if (std::setlocale(LC_ALL, "C.UTF-8") == nullptr) GTEST_SKIP() << "no UTF-8 locale on this system";
    const int unit = GetPowerOnTimeUnit(L"fuj\u0131tsu mhy2120bh", L"0084000D", 7, TRANSFER_MODE_SATA_150);
    std::setlocale(LC_ALL, previous.c_str());
    EXPECT_EQ(unit, POWER_ON_UNIT_HOURS);
}

// Builds a locale whose decimal point is a comma and loads it for numbers only. A locale-aware
// reader would stop at the point in 1.06 and read 1, below the Plextor bound of 1.059 above,
// giving ten-minute steps instead of hours.
TEST(FirmwareText, TheDecimalPointIsAPointWhateverTheLocale) {
#if !defined(__linux__)
    GTEST_SKIP() << "the locale is made with the C library's localedef";
#else
    // A locale whose decimal point is a comma, made for the test.
    std::string folderPath = (std::filesystem::temp_directory_path() / "oculon-locale-XXXXXX").string();
    // mkdtemp rewrites the trailing XXXXXX in place through data(), so folderPath then holds the
    // name of the folder it created.
    ASSERT_NE(mkdtemp(folderPath.data()), nullptr);
    const char* const folder = folderPath.c_str();
    const std::string definition = std::string(folder) + "/comma.def";
    std::ofstream(definition) << "LC_CTYPE\ncopy \"POSIX\"\nEND LC_CTYPE\n"
                                 "LC_NUMERIC\ndecimal_point \"<U002C>\"\nthousands_sep \"\"\ngrouping -1\nEND LC_NUMERIC\n";
    // Compiles the definition into the folder under the name comma with an ASCII character map.
    // The -c flag keeps localedef writing despite warnings.
    const std::string make = "localedef -c -i " + definition + " -f ANSI_X3.4-1968 " + folder + "/comma >/dev/null 2>&1";
    [[maybe_unused]] const int made = std::system(make.c_str());
    const char* const locpath = std::getenv("LOCPATH");
    // Copied, because the text getenv points at may not survive the setenv that follows.
    const std::string previousLocpath = locpath != nullptr ? locpath : "";
    setenv("LOCPATH", folder, 1);
    const std::string previous = std::setlocale(LC_NUMERIC, nullptr);
    const bool commaLocale = std::setlocale(LC_NUMERIC, "comma") != nullptr;

    const double number = ParseLeadingDecimal(L"1.059");
    const int unit = GetPowerOnTimeUnit(L"PLEXTOR PX-128M2P", L"1.06", 8, TRANSFER_MODE_SATA_300);

    std::setlocale(LC_NUMERIC, previous.c_str());
    if (locpath != nullptr) {
        setenv("LOCPATH", previousLocpath.c_str(), 1);
    } else {
        unsetenv("LOCPATH");
    }
    std::filesystem::remove_all(folder);
    // Skips only after cleanup, so a locale that could not be made leaves no folder or changed
    // environment behind.
    if (!commaLocale) GTEST_SKIP() << "no locale could be made here";
    EXPECT_DOUBLE_EQ(number, 1.059);
    EXPECT_EQ(unit, POWER_ON_UNIT_HOURS);
#endif
}

// Both parsers skip leading blanks and tabs, take one optional sign, and return 0 when no digit
// comes first. The integer reader stops at the point and saturates, so 99999999999 becomes
// 2147483647. The decimal reader takes one point and has no exponent: '.5' is 0.5, '1.05.9' is
// 1.05 and '1e5' is 1.
TEST(FirmwareText, NumbersAtTheStartOfATextReadAsCDoes) {
    const struct {
        const wchar_t* text;
        int integer;
        double decimal;
    } cases[] = {
        {L"", 0, 0.0},
        {L"346", 346, 346.0},
        {L"  -25", -25, -25.0},
        {L"\t+7x", 7, 7.0},
        {L"1.059", 1, 1.059},
        {L"1.05.9", 1, 1.05},
        {L".5", 0, 0.5},
        {L"1.", 1, 1.0},
        {L"-", 0, 0.0},
        {L"--1", 0, 0.0},
        {L"1e5", 1, 1.0},  // no exponent
        {L"X100", 0, 0.0},
        {L"99999999999", 2147483647, 99999999999.0},
        {L"-99999999999", -2147483647 - 1, -99999999999.0},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(ParseLeadingInteger(c.text), c.integer) << c.text;
        EXPECT_DOUBLE_EQ(ParseLeadingDecimal(c.text), c.decimal) << c.text;
    }
    // The point is the decimal separator whatever the user's locale says; a comma ends the number.
    EXPECT_DOUBLE_EQ(ParseLeadingDecimal(L"1,5"), 1.0);
}

}  // namespace
