/*
 * Checks how CAtaSmart::ClassifySsdVendor gives a record its drive family, S.M.A.R.T. key name,
 * host read/write unit and life-source flags, working from the model and firmware texts, the
 * reported attribute ids and two bytes of the data block. Each table row is a FamilyCase.
 * Classified turns a row into a fresh record through NewRecord, writes the ids and the mark into
 * the raw SMART READ DATA block, then runs FillSmartData and ClassifySsdVendor in that order, and
 * ExpectClassified compares each derived field with the row. Further tests check that classifying
 * twice gives the same result and that only the counted attribute entries are inspected, up to
 * thirty. They also check how the value pass differs before and after classification, and what the
 * named model predicates return.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <initializer_list>
#include <string>
#include <vector>

#include "engine/ata_smart.h"
#include "engine/interpretation/smart_attributes.h"
#include "engine/interpretation/vendor_families.h"
#include "smart_blocks.h"

namespace {

using namespace oculon;

using namespace test;

// One expected classification: the inputs Classified puts into a new record and the fields
// ExpectClassified requires afterwards. Rows may stop after key, and the trailing members then
// take the defaults below.
struct FamilyCase {
    // Replaces the default model text that NewRecord writes.
    const wchar_t* model;
    // Overwrites the "1.0" firmware text that NewRecord sets.
    const wchar_t* firmware;
    std::vector<std::uint8_t> ids;  // the attribute ids the drive reports, in order
    // Expected DiskVendorId; it also indexes kDiskVendorCodes in ExpectClassified.
    int family;
    // Expected SmartKeyName, compared as text.
    const wchar_t* key;
    // Expected HostReadsWritesUnit; 0 is what the general and generic-SSD rows keep.
    int unit = 0;
    // Expected LifeFlagsOf bit set, for example kRawByte1 alone gives 8.
    int flags = kNoFlags;
    // Most hard-disk rows and the OCZ-VERTEX3 row pass 0. The OCZ row still expects 1 afterwards,
    // so the model text alone must set IsSsd.
    int ssdBefore = 1;  // IsSsd from identify word 217
    // Only the first two characters are copied, never a terminator. With the same model, "TS" and
    // "SM" both lead to Silicon Motion, while "ST" falls back to the generic SSD family.
    const char* mark = nullptr;  // bytes 400-401 of the data block
};

// Builds and classifies a record for one row. The caller owns the result, so a test can run
// ClassifySsdVendor on it again.
std::unique_ptr<ATA_SMART_INFO> Classified(const FamilyCase& c) {
    auto record = NewRecord(c.model);
    record->FirmwareRev = c.firmware;
    // Set before FillSmartData so the reading step already sees the row's SSD state.
    record->IsSsd = c.ssdBefore;
    int slot = 0;
    // Writes only the id byte of each 12-byte slot. The slots start 2 bytes into the block, so the
    // third id lands at byte 2 + 24 = 26. The rest of each slot keeps what NewRecord left.
    for (const std::uint8_t id : c.ids) record->SmartReadData[2 + 12 * slot++] = id;
    // A null mark leaves bytes 400-401 as NewRecord set them.
    if (c.mark != nullptr) {
        record->SmartReadData[400] = static_cast<std::uint8_t>(c.mark[0]);
        record->SmartReadData[401] = static_cast<std::uint8_t>(c.mark[1]);
    }
    // FillSmartData runs first so the ids written into the raw block reach the attribute entries
    // that ClassifySsdVendor inspects. SignatureCountsOnlyTheReportedAttributes sets those entries
    // directly instead.
    CAtaSmart::FillSmartData(*record);
    // Classification comes last, so each field that ExpectClassified checks reflects this call.
    CAtaSmart::ClassifySsdVendor(*record);
    return record;
}

// A short id list shared by rows whose family must follow from the texts alone. It is shorter than
// every signature listed in kSignatureCases.
const std::vector<std::uint8_t> kNoIds = {0x05, 0x09, 0x0C};

// Families by their model and firmware texts, one case per text, in the order they are tried.
const std::vector<FamilyCase> kFamilyCases = {
    // Hard disks stay general whatever the maker.
    {L"WDC WD5000AAKS-00TMA0", L"12.01C01", kNoIds, DISK_VENDOR_GENERAL, L"Smart", 0, kNoFlags, 0},
    {L"Seagate ST3000DM001", L"CC4B", kNoIds, DISK_VENDOR_GENERAL, L"Smart", 0, kNoFlags, 0},
    {L"ocz-vertex2", L"1.10", kNoIds, DISK_VENDOR_GENERAL, L"Smart", 0, kNoFlags, 0},
    // The model text alone makes an SSD.
    {L"OCZ-VERTEX3", L"2.15", kNoIds, DISK_VENDOR_OCZ_VECTOR, L"SmartOczVector", 0, kNoFlags, 0},
    {L"SPCC M.2 256GB", L"1.0", kNoIds, DISK_VENDOR_SSD, L"SmartSsd", 0, kNoFlags, 0},
    {L"PATRIOT Burst 240GB", L"1.0", kNoIds, DISK_VENDOR_SSD, L"SmartSsd", 0, kNoFlags, 0},
    {L"PHOTOFAST G-Monster", L"1.0", kNoIds, DISK_VENDOR_SSD, L"SmartSsd", 0, kNoFlags, 0},
    {L"STT_FTM28GX25H", L"1.0", kNoIds, DISK_VENDOR_SSD, L"SmartSsd", 0, kNoFlags, 0},  // STT is not Seagate
    {L"Super Talent UltraDrive", L"1.0", kNoIds, DISK_VENDOR_SSD, L"SmartSsd", 0, kNoFlags, 0},
    {L"FOXLINE Solid 64GB", L"1.0", kNoIds, DISK_VENDOR_SSD, L"SmartSsd", 0, kNoFlags, 0},
    {L"XPG SSD 128GB", L"1.0", kNoIds, DISK_VENDOR_SSD, L"SmartSsd", 0, kNoFlags, 0},
    {L"Generic SiliconHardDisk", L"1.0", kNoIds, DISK_VENDOR_SSD, L"SmartSsd", 0, kNoFlags, 0},
    {L"ADATA SP580", L"1.0", kNoIds, DISK_VENDOR_SSD, L"SmartSsd", 1},

    {L"WDC WDS500G2B0A", L"X61130WD", kNoIds, DISK_VENDOR_WDC, L"SmartWdc", 5},
    {L"WDC WDS250G2B0A-00SM50 SA530", L"X61130WD", kNoIds, DISK_VENDOR_WDC, L"SmartWdc", 3},
    {L"WDCX SSD 128GB", L"1.0", kNoIds, DISK_VENDOR_SSD, L"SmartSsd"},  // the blank belongs to the text

    // The IronWolf signature wins over the model's rules.
    {L"ST500LM000 SSHD", L"1.0", {0x01, 0x05, 0x09, 0x0C, 0x64, 0x66, 0x67, 0xAA, 0xAB, 0xAC, 0xAD, 0xAE, 0xB1, 0xB7, 0xBB},
     DISK_VENDOR_SEAGATE, L"SmartSeagateIronWolf", 5},
    {L"Seagate BarraCuda 120 SSD", L"1.0", kNoIds, DISK_VENDOR_SEAGATE, L"SmartSeagateBarraCuda", 5, kRawValue},
    {L"ST1000LM048 BarraCuda SSD", L"1.0", kNoIds, DISK_VENDOR_SEAGATE, L"SmartSeagateBarraCuda", 5, kRawValue},
    {L"ST480HM000 SSD", L"1.0", kNoIds, DISK_VENDOR_SEAGATE, L"SmartSeagate", 5},
    {L"ST240FP0021 SSD", L"1.0", kNoIds, DISK_VENDOR_SEAGATE, L"SmartSeagate", 5},
    {L"ST480FN0021 SSD", L"1.0", kNoIds, DISK_VENDOR_SEAGATE, L"SmartSeagate", 5, kRawValue},
    {L"ZADAK TWSS3 SSD", L"1.0", kNoIds, DISK_VENDOR_SEAGATE, L"SmartSeagate", 5, kRawValue},

    {L"MTRON MSP-SATA7035", L"1.0", kNoIds, DISK_VENDOR_MTRON, L"SmartMtron"},
    {L"SSD 32GB", L"1.0", {0xBB}, DISK_VENDOR_MTRON, L"SmartMtron"},
    {L"SSD 32GB", L"1.0", {0xBB, 0x09}, DISK_VENDOR_SSD, L"SmartSsd"},

    // A signature still matches when further ids follow.
    {L"SSD 128GB", L"1.0", {0x01, 0x02, 0x03, 0x05, 0x07, 0x08, 0x09, 0x0A, 0x0C, 0xA7, 0xA8, 0xA9, 0xAA, 0xAD, 0xAF, 0xC2},
     DISK_VENDOR_JMICRON, L"SmartJMicron66x"},
    {L"ADATA SU700", L"1.0", kNoIds, DISK_VENDOR_JMICRON, L"SmartJMicron66x"},

    {L"INTEL SSDSCKHB120G4", L"1.0", kNoIds, DISK_VENDOR_INTEL_DC, L"SmartIntelDc"},
    {L"X INTEL SSDSCKHB080", L"1.0", kNoIds, DISK_VENDOR_INTEL_DC, L"SmartIntelDc"},
    {L"INTEL SSDSA2CW120G3", L"4PC10302", kNoIds, DISK_VENDOR_INTEL, L"SmartIntel"},

    {L"SAMSUNG MZ7TD256", L"1.0", kNoIds, DISK_VENDOR_SAMSUNG, L"SmartSamsung"},
    {L"MZ-7PD256", L"1.0", kNoIds, DISK_VENDOR_SAMSUNG, L"SmartSamsung"},
    {L"Samsung SSD 850", L"1.0", kNoIds, DISK_VENDOR_SSD, L"SmartSsd"},  // mixed case: not by name

    {L"Micron_M600_MTFDDAK256MBF", L"MU03", kNoIds, DISK_VENDOR_MICRON_MU02, L"SmartMicronMU02", 1},
    {L"Micron M600 256GB", L"MU03", kNoIds, DISK_VENDOR_MICRON_MU02, L"SmartMicronMU02", 1},
    {L"Micron_M550_MTFDDAK256MAY", L"MU03", kNoIds, DISK_VENDOR_MICRON_MU02, L"SmartMicronMU02", 1},
    {L"Micron M550 256GB", L"MU03", kNoIds, DISK_VENDOR_MICRON_MU02, L"SmartMicronMU02", 1},
    {L"Micron_M510_MTFDDAK256MAZ", L"MU03", kNoIds, DISK_VENDOR_MICRON_MU02, L"SmartMicronMU02", 1},
    {L"Micron M510 256GB", L"MU03", kNoIds, DISK_VENDOR_MICRON_MU02, L"SmartMicronMU02", 1},
    {L"Micron_M500_MTFDDAK240MAV", L"MU05", kNoIds, DISK_VENDOR_MICRON_MU02, L"SmartMicronMU02", 1},
    {L"Micron M500 240GB", L"MU05", kNoIds, DISK_VENDOR_MICRON_MU02, L"SmartMicronMU02", 1},
    {L"Micron_1300_MTFDDAK512TDL", L"M5MU000", kNoIds, DISK_VENDOR_MICRON_MU02, L"SmartMicronMU02", 1},
    {L"Micron 1300 512GB", L"M5MU000", kNoIds, DISK_VENDOR_MICRON_MU02, L"SmartMicronMU02", 1},
    {L"Micron_1100_MTFDDAV256TBN", L"M0DL003", kNoIds, DISK_VENDOR_MICRON_MU02, L"SmartMicronMU02", 1},
    {L"micron 1100 sata", L"M0DL003", kNoIds, DISK_VENDOR_MICRON_MU02, L"SmartMicronMU02", 1},
    {L"CT240M500SSD1", L"MU05", kNoIds, DISK_VENDOR_MICRON_MU02, L"SmartMicronMU02", 4},
    {L"CT500MX500SSD1", L"M3CR023", kNoIds, DISK_VENDOR_MICRON_MU02, L"SmartMicronMU02", 4},
    {L"CT480BX500SSD1", L"M6CR013", kNoIds, DISK_VENDOR_MICRON_MU02, L"SmartMicronMU02", 4},
    {L"CT525MX300SSD1", L"M0CR040", kNoIds, DISK_VENDOR_MICRON_MU02, L"SmartMicronMU02", 4},
    {L"CT480BX300SSD1", L"M2CR010", kNoIds, DISK_VENDOR_MICRON_MU02, L"SmartMicronMU02", 4},
    {L"CT500MX200SSD1", L"MU05", kNoIds, DISK_VENDOR_MICRON_MU02, L"SmartMicronMU02", 4},
    {L"CT480BX200SSD1", L"MU02.6", kNoIds, DISK_VENDOR_MICRON_MU02, L"SmartMicronMU02", 4},
    {L"CT512MX100SSD1", L"MU02", kNoIds, DISK_VENDOR_MICRON_MU02, L"SmartMicronMU02", 4},
    {L"ct240bx100ssd1", L"MU02", kNoIds, DISK_VENDOR_MICRON_MU02, L"SmartMicronMU02", 4},
    {L"MTFDDAK256MAY-1AH12ABHA", L"M5MU", kNoIds, DISK_VENDOR_MICRON_MU02, L"SmartMicronMU02", 4},
    {L"CT500MX500SSD1", L"MU01", kNoIds, DISK_VENDOR_MICRON, L"SmartMicron"},

    {L"P600 256GB", L"0001", kNoIds, DISK_VENDOR_MICRON, L"SmartMicron"},
    {L"C600 256GB", L"0001", kNoIds, DISK_VENDOR_MICRON, L"SmartMicron"},
    {L"M6-256GB", L"0001", kNoIds, DISK_VENDOR_MICRON, L"SmartMicron"},
    {L"M600 256GB", L"0001", kNoIds, DISK_VENDOR_MICRON, L"SmartMicron"},
    {L"P500 256GB", L"0001", kNoIds, DISK_VENDOR_MICRON, L"SmartMicron"},
    {L"C500 256GB", L"0001", kNoIds, DISK_VENDOR_MICRON, L"SmartMicron"},
    {L"M5-256GB", L"0001", kNoIds, DISK_VENDOR_MICRON, L"SmartMicron"},
    {L"M500 256GB", L"0001", kNoIds, DISK_VENDOR_MICRON, L"SmartMicron"},
    {L"P400e-MTFDDAK100MAR", L"0001", kNoIds, DISK_VENDOR_MICRON, L"SmartMicron"},
    {L"C400-MTFDDAC128MAM", L"0001", kNoIds, DISK_VENDOR_MICRON, L"SmartMicron"},
    {L"M4-CT128M4SSD2", L"0309", kNoIds, DISK_VENDOR_MICRON, L"SmartMicron"},
    {L"M400 256GB", L"0001", kNoIds, DISK_VENDOR_MICRON, L"SmartMicron"},
    {L"P300 256GB", L"0001", kNoIds, DISK_VENDOR_MICRON, L"SmartMicron"},
    {L"c300-CTFDDAC128MAG", L"0006", kNoIds, DISK_VENDOR_MICRON, L"SmartMicron"},
    {L"M3-256GB", L"0001", kNoIds, DISK_VENDOR_MICRON, L"SmartMicron"},
    {L"M300 256GB", L"0001", kNoIds, DISK_VENDOR_MICRON, L"SmartMicron"},
    {L"CT256M4SSD2", L"0309", kNoIds, DISK_VENDOR_MICRON, L"SmartMicron"},
    {L"CTX 256GB", L"0001", kNoIds, DISK_VENDOR_SSD, L"SmartSsd"},  // CT only with SSD
    {L"Crucial_CT256M550SSD1", L"MU01", kNoIds, DISK_VENDOR_MICRON, L"SmartMicron"},
    {L"Micron_5100_MTFDDAK480TBY", L"D0MU027", kNoIds, DISK_VENDOR_MICRON, L"SmartMicron"},
    {L"MTFDDAK256MAY-1AH12ABHA", L"MU01", kNoIds, DISK_VENDOR_MICRON, L"SmartMicron"},

    {L"SandForce 1st Ed.", L"1.0", kNoIds, DISK_VENDOR_SANDFORCE, L"SmartSandForce"},

    {L"OCZ-TRION100", L"SAFM11.2", kNoIds, DISK_VENDOR_OCZ, L"SmartOcz"},
    {L"ocz-trion150", L"SAFZ72.2", kNoIds, DISK_VENDOR_OCZ, L"SmartOcz"},
    {L"OCZ-VECTOR150", L"1.0", kNoIds, DISK_VENDOR_OCZ_VECTOR, L"SmartOczVector"},
    {L"ocz-vector", L"1.0", kNoIds, DISK_VENDOR_OCZ_VECTOR, L"SmartOczVector"},
    {L"Panasonic RP-SSB240GAK", L"1.0", kNoIds, DISK_VENDOR_OCZ_VECTOR, L"SmartOczVector"},

    {L"SSSTC CV8-8E128", L"1.0", kNoIds, DISK_VENDOR_SSSTC, L"SmartSsstc"},
    {L"SSSTC CVB-8D256", L"1.0", kNoIds, DISK_VENDOR_SSSTC, L"SmartSsstc"},
    {L"SSSTC ER2-GD480", L"1.0", kNoIds, DISK_VENDOR_SSSTC, L"SmartSsstc"},

    {L"PLEXTOR PX-256M5P", L"1.0", kNoIds, DISK_VENDOR_PLEXTOR, L"SmartPlextor"},
    {L"LITEON IT LMT-256M6M", L"1.0", kNoIds, DISK_VENDOR_PLEXTOR, L"SmartPlextor"},
    {L"CV6-CQ256", L"1.0", kNoIds, DISK_VENDOR_PLEXTOR, L"SmartPlextor"},
    {L"CSSD-S6T128NM3PQ", L"1.0", kNoIds, DISK_VENDOR_PLEXTOR, L"SmartPlextor"},
    {L"CSSD-S6T256NM3PQ", L"1.0", kNoIds, DISK_VENDOR_PLEXTOR, L"SmartPlextor"},

    {L"SanDisk SD7SB6S256G X600 2280", L"1.0", kNoIds, DISK_VENDOR_SANDISK, L"SmartSanDiskGb", 1, kRawByte1},
    {L"SanDisk SD8SB8U X600", L"1.0", kNoIds, DISK_VENDOR_SANDISK, L"SmartSanDiskGb", 5, kRawByte1},
    {L"SanDisk X400 M.2 2280", L"1.0", kNoIds, DISK_VENDOR_SANDISK, L"SmartSanDiskGb", 1, kRawByte1},
    {L"SanDisk X300 SD7SN6S", L"1.0", kNoIds, DISK_VENDOR_SANDISK, L"SmartSanDiskGb", 1, kRawByte1},
    {L"SanDisk X110 SD6SF1M", L"1.0", kNoIds, DISK_VENDOR_SANDISK, L"SmartSanDiskGb", 1, kRawByte1},
    {L"SanDisk SD5SG2128G", L"1.0", kNoIds, DISK_VENDOR_SANDISK, L"SmartSanDiskGb", 1, kRawByte1},
    {L"SanDisk iSSD P4 16GB", L"1.0", kNoIds, DISK_VENDOR_SANDISK, L"SmartSanDiskGb", 1},
    {L"SanDisk SDSSDH3 G1001", L"1.0", kNoIds, DISK_VENDOR_SANDISK, L"SmartSanDiskGb", 5, kAttributeE9},
    {L"SanDisk SSD U100 16GB", L"1.0", kNoIds, DISK_VENDOR_SANDISK, L"SmartSanDisk", 1, kRawHundredths},
    {L"SanDisk SSD U110 16GB", L"1.0", kNoIds, DISK_VENDOR_SANDISK, L"SmartSanDisk", 1, kRawHundredths},
    {L"SanDisk SSD i100 8GB", L"1.0", kNoIds, DISK_VENDOR_SANDISK, L"SmartSanDisk", 1, kRawHundredths},
    {L"SanDisk SSD i110 16GB", L"1.0", kNoIds, DISK_VENDOR_SANDISK, L"SmartSanDisk", 1, kRawHundredths},
    {L"SanDisk SDSSDP064G", L"1.0", kNoIds, DISK_VENDOR_SANDISK, L"SmartSanDisk", 1, kRawHundredths},
    {L"SanDisk SDSSDRC032G", L"1.0", kNoIds, DISK_VENDOR_SANDISK, L"SmartSanDisk", 1, kRawHundredths},
    {L"SanDisk pSSD 16GB", L"1.0", kNoIds, DISK_VENDOR_SANDISK, L"SmartSanDisk", 1, kRawHundredths},
    {L"SanDisk Ultra II", L"1.0", kNoIds, DISK_VENDOR_SANDISK, L"SmartSanDiskGb", 5, kRawByte1},

    {L"KINGSTON SA400S37240G SM2280", L"1.0", kNoIds, DISK_VENDOR_KINGSTON, L"SmartKingston", 5},
    {L"KINGSTON SEDC400S37480G", L"1.0", kNoIds, DISK_VENDOR_KINGSTON, L"SmartKingston", 5},
    {L"KINGSTON SKC310S37A240G", L"1.0", kNoIds, DISK_VENDOR_KINGSTON, L"SmartKingston", 5},
    {L"KINGSTON SHSS37A240G", L"1.0", kNoIds, DISK_VENDOR_KINGSTON, L"SmartKingston", 5},
    {L"KINGSTON SUV300S37A240G", L"1.0", kNoIds, DISK_VENDOR_KINGSTON, L"SmartKingston", 5},
    {L"KINGSTON SKC400S37256G", L"1.0", kNoIds, DISK_VENDOR_KINGSTON, L"SmartKingston", 5},
    {L"KINGSTON SA400S37240G", L"1.0", kNoIds, DISK_VENDOR_KINGSTON, L"SmartKingstonSA400", 5, kRawValue},
    {L"KINGSTON KC600 SSD", L"1.0", kNoIds, DISK_VENDOR_KINGSTON, L"SmartKingstonKC600", 4},
    {L"KINGSTON SEDC500M960G", L"1.0", kNoIds, DISK_VENDOR_KINGSTON, L"SmartKingstonDC500", 5},
    {L"KINGSTON SUV400S37240G", L"1.0", kNoIds, DISK_VENDOR_KINGSTON, L"SmartKingstonSuv", 5},
    {L"KINGSTON SUV500120G", L"1.0", kNoIds, DISK_VENDOR_KINGSTON, L"SmartKingstonSuv", 5},
    {L"KINGSTON SV300S37A120G", L"1.0", kNoIds, DISK_VENDOR_SSD, L"SmartSsd"},  // none of its lines

    {L"TOSHIBA THNSNJ256GCSU", L"1.0", kNoIds, DISK_VENDOR_TOSHIBA, L"SmartToshiba"},
    {L"Corsair Force LS SSD", L"1.0", kNoIds, DISK_VENDOR_CORSAIR, L"SmartCorsair"},

    {L"SK hynix SC401 SATA 512GB", L"1.0", kNoIds, DISK_VENDOR_SKHYNIX, L"SmartSKhynix", 1, kRawValue},
    {L"HFS256G39TND-N210A", L"1.0", kNoIds, DISK_VENDOR_SKHYNIX, L"SmartSKhynix", 5, kRawValueIncrement},
    {L"HFS480G32MND-3210A", L"1.0", kNoIds, DISK_VENDOR_SKHYNIX, L"SmartSKhynix", 5, kRawValueIncrement},
    {L"HFS500G32TNF-N3A0A", L"1.0", kNoIds, DISK_VENDOR_SKHYNIX, L"SmartSKhynix", 5, kRawValue},
    {L"SHGS31-500GS-2", L"1.0", kNoIds, DISK_VENDOR_SKHYNIX, L"SmartSKhynix", 5},
    // Not SK hynix, but its model settings stay.
    {L"KIOXIA EXCERIA SC311", L"1.0", kNoIds, DISK_VENDOR_KIOXIA, L"SmartKioxia", 4, kRawValue},

    {L"TS128GSSD370S", L"1.0", kNoIds, DISK_VENDOR_SILICON_MOTION, L"SmartSiliconMotion", 5, kRawValue, 1, "TS"},
    {L"TS128GSSD370S", L"1.0", kNoIds, DISK_VENDOR_SILICON_MOTION, L"SmartSiliconMotion", 5, kRawValue, 1, "SM"},
    {L"TS128GSSD370S", L"1.0", kNoIds, DISK_VENDOR_SSD, L"SmartSsd", 0, kNoFlags, 1, "ST"},
    {L"ADATA SX950", L"1.0", kNoIds, DISK_VENDOR_SILICON_MOTION, L"SmartSiliconMotion", 5, kRawValue},
    // Silicon Motion drives whose life is not in the raw value.
    {L"SSD 240GB", L"FW1", {0x01, 0x05, 0x09, 0x0C, 0x94, 0x95, 0x96, 0x97, 0x9F, 0xA0, 0xA1}, DISK_VENDOR_SILICON_MOTION,
     L"SmartSiliconMotion", 5},
    {L"WT200 SSD 128GB", L"1.0", {0x01, 0x05, 0x09, 0x0C, 0xA0, 0xA1, 0xA3, 0xA4, 0xA5, 0xA6, 0xA7},
     DISK_VENDOR_SILICON_MOTION, L"SmartSiliconMotion", 5},

    {L"Maxio SSD", L"1.0", kNoIds, DISK_VENDOR_MAXIOTEK, L"SmartMaxiotek", 1},
    {L"Apacer AS340", L"1.0", kNoIds, DISK_VENDOR_APACER, L"SmartApacer", 1, kRawValue},
    {L"SSD 120GB", L"AP612PE0", kNoIds, DISK_VENDOR_APACER, L"SmartApacer", 1, kRawValue},
    {L"SSD 120GB", L"SFMB01", kNoIds, DISK_VENDOR_APACER, L"SmartApacer", 1, kRawValue},
    {L"SSD 120GB", L"PN1.0", kNoIds, DISK_VENDOR_APACER, L"SmartApacer", 1, kRawValue},
    {L"ZHITAI SC001 Active", L"1.0", kNoIds, DISK_VENDOR_YMTC, L"SmartYmtc", 1},
    {L"SCY S550", L"1.0", kNoIds, DISK_VENDOR_SCY, L"SmartScy", 4},
};

// Families by the ids their drives report, one case per signature; the model names none.
const std::vector<FamilyCase> kSignatureCases = {
    {L"SSD 250GB", L"1.0", {0x01, 0x05, 0x09, 0x0C, 0x64, 0x66, 0x67, 0xAA, 0xAB, 0xAC, 0xAD, 0xAE, 0xB1, 0xB7, 0xBB},
     DISK_VENDOR_SEAGATE, L"SmartSeagateIronWolf", 5},
    {L"SSD 128GB", L"1.0", {0x01, 0x02, 0x03, 0x05, 0x07, 0x08, 0x09, 0x0A, 0x0C, 0xA7, 0xA8, 0xA9, 0xAA, 0xAD, 0xAF},
     DISK_VENDOR_JMICRON, L"SmartJMicron66x"},
    {L"SSD 64GB", L"1.0", {0x01, 0x02, 0x03, 0x05, 0x07, 0x08, 0x09, 0x0A, 0x0C, 0xA8, 0xAF, 0xC0, 0xC2},
     DISK_VENDOR_JMICRON, L"SmartJMicron61x"},
    {L"SSD 60GB", L"1.0", {0x01, 0x09, 0x0C, 0xB8, 0xC3, 0xC4}, DISK_VENDOR_INDILINX, L"SmartIndlinx"},
    {L"SSD 60GB", L"1.0", {0x0C, 0x09, 0xC2, 0xE5, 0xE8, 0xE9}, DISK_VENDOR_JMICRON, L"SmartJMicron60x"},
    {L"SSD 80GB", L"1.0", {0x03, 0x04, 0x05, 0x09, 0x0C, 0xC0, 0xE8, 0xE9}, DISK_VENDOR_INTEL, L"SmartIntel"},
    {L"SSD 80GB", L"1.0", {0x03, 0x04, 0x05, 0x09, 0x0C, 0xC0, 0xE1}, DISK_VENDOR_INTEL, L"SmartIntel"},
    {L"SSD 80GB", L"1.0", {0x03, 0x04, 0x05, 0x09, 0x0C, 0xAA, 0xAB, 0xAC}, DISK_VENDOR_INTEL, L"SmartIntel"},
    {L"SSD 840", L"1.0", {0x05, 0x09, 0x0C, 0xAA, 0xAB, 0xAC, 0xAD, 0xAE, 0xB2, 0xB4}, DISK_VENDOR_SAMSUNG,
     L"SmartSamsung", 5},
    {L"SSD 830", L"1.0", {0x05, 0x09, 0x0C, 0xB1, 0xB3, 0xB5, 0xB6}, DISK_VENDOR_SAMSUNG, L"SmartSamsung"},
    {L"SSD 470", L"1.0", {0x09, 0x0C, 0xB2, 0xB3, 0xB4}, DISK_VENDOR_SAMSUNG, L"SmartSamsung"},
    {L"SSD 810", L"1.0", {0x09, 0x0C, 0xB1, 0xB2, 0xB3, 0xB4, 0xB7}, DISK_VENDOR_SAMSUNG, L"SmartSamsung"},
    {L"SSD 750", L"1.0", {0x09, 0x0C, 0xAF, 0xB0, 0xB1, 0xB2, 0xB3, 0xB4}, DISK_VENDOR_SAMSUNG, L"SmartSamsung"},
    {L"SSD", L"1.0", {0x01, 0x05, 0x09, 0x0C, 0xAA, 0xAB, 0xAC, 0xAD, 0xAE, 0xB5, 0xB7}, DISK_VENDOR_MICRON,
     L"SmartMicron"},
    {L"SSD 120", L"1.0", {0x01, 0x05, 0x09, 0x0C, 0x0D, 0x64, 0xAA}, DISK_VENDOR_SANDFORCE, L"SmartSandForce"},
    {L"SSD 120", L"1.0", {0x01, 0x05, 0x09, 0x0C, 0xAB, 0xAC}, DISK_VENDOR_SANDFORCE, L"SmartSandForce"},
    // The OCZ signature needs an OCZ model, which alone makes the drive OCZ_VECTOR.
    {L"OCZ-AGILITY", L"1.0", {0x01, 0x03, 0x04, 0x05, 0x09, 0x0C, 0xE8, 0xE9}, DISK_VENDOR_OCZ, L"SmartOcz"},
    {L"SSD 240", L"1.0", {0x05, 0x09, 0x0C, 0xAB, 0xAE, 0xC3, 0xC4, 0xC5, 0xC6}, DISK_VENDOR_OCZ_VECTOR,
     L"SmartOczVector"},
    {L"SSD 256", L"1.0", {0x01, 0x05, 0x09, 0x0C, 0xB1, 0xB2, 0xB5, 0xB6}, DISK_VENDOR_PLEXTOR, L"SmartPlextor"},
    {L"SSD 256", L"1.0", {0x01, 0x05, 0x09, 0x0C, 0xA1, 0xA2, 0xA3, 0xA4, 0xA6, 0xA7}, DISK_VENDOR_REALTEK,
     L"SmartRealtek", 5},
    {L"SSD 512", L"1.0", {0x01, 0x05, 0x09, 0x0C, 0xA0, 0xA1, 0xA3, 0xA4, 0xA5, 0xA6, 0xA7}, DISK_VENDOR_SILICON_MOTION,
     L"SmartSiliconMotion", 5, kRawValue},
    {L"SSD 512", L"1.0", {0x01, 0x05, 0x09, 0x0C, 0xA0, 0xA1, 0xA3, 0x94, 0x95, 0x96, 0x97}, DISK_VENDOR_SILICON_MOTION,
     L"SmartSiliconMotion", 5, kRawValue},
    {L"SSD 512", L"1.0", {0x01, 0x05, 0x09, 0x0C, 0x94, 0x95, 0x96, 0x97, 0x9F, 0xA0, 0xA1}, DISK_VENDOR_SILICON_MOTION,
     L"SmartSiliconMotion", 5, kRawValue},
    // Phison's unit follows the start of the firmware text.
    {L"SSD 480", L"S9FM02.3", {0x01, 0x09, 0x0C, 0xA8, 0xAA, 0xAD, 0xC0, 0xDA, 0xE7, 0xF1}, DISK_VENDOR_PHISON,
     L"SmartPhison", 2, kRawValue},
    {L"SSD 480", L"SBFMS9", {0x01, 0x09, 0x0C, 0xA8, 0xAA, 0xAD, 0xC0, 0xC2, 0xDA, 0xE7, 0xF1}, DISK_VENDOR_PHISON,
     L"SmartPhison", 5, kRawValue},
    {L"SSD 120", L"1.0", {0x05, 0x09, 0x0C, 0xA4, 0xA5, 0xA6, 0xA7}, DISK_VENDOR_MARVELL, L"SmartMarvell", 5},
    {L"SSD 120", L"1.0", {0x05, 0x09, 0x0C, 0xA1, 0xA4, 0xA5, 0xA6, 0xA7}, DISK_VENDOR_MARVELL, L"SmartMarvell", 5},
    {L"SSD 256", L"1.0", {0x05, 0x09, 0x0C, 0xA7, 0xA8, 0xA9}, DISK_VENDOR_MAXIOTEK, L"SmartMaxiotek", 1},
};

// Uses EXPECT, not ASSERT, so one wrong field still lets the remaining fields and rows be checked.
void ExpectClassified(const FamilyCase& c) {
    // The loops run many rows inside one test, so this labels each failure with the row's model
    // and firmware.
    SCOPED_TRACE(testing::Message() << c.model << " / " << c.firmware);
    const auto r = Classified(c);
    EXPECT_EQ(r->DiskVendorId, c.family);
    EXPECT_EQ(r->SmartKeyName, c.key);
    // The code table is indexed by family id, so its order must follow the DISK_VENDOR_ numbering.
    EXPECT_EQ(r->DiskVendorCode, kDiskVendorCodes[c.family]);
    EXPECT_EQ(r->HostReadsWritesUnit, c.unit);
    EXPECT_EQ(LifeFlagsOf(*r), c.flags);
    // Every family other than general must leave IsSsd at 1. The general rows start at 0 and must
    // stay there, so classification does not force it on.
    EXPECT_EQ(r->IsSsd, c.family == DISK_VENDOR_GENERAL ? 0 : 1);
    // The std::wstring makes the comparison by content rather than by pointer. Only these two keys
    // expect thresholds to be ignored.
    EXPECT_EQ(r->IsThresholdIgnored, c.key == std::wstring(L"SmartIndlinx") || c.key == std::wstring(L"SmartJMicron60x"));
    // IsSandForce must be set for the SandForce family and clear for every other family.
    EXPECT_EQ(r->IsSandForce, c.family == DISK_VENDOR_SANDFORCE);
}

// Rows run in table order, which follows the order in which the rules are tried, so an earlier
// rule that catches a later row shows up as that row's failure.
TEST(ClassifySsdVendor, EachFamilyByModelAndFirmware) {
    for (const FamilyCase& c : kFamilyCases) ExpectClassified(c);
}

// Each signature row is checked in full, then again with its last id dropped.
TEST(ClassifySsdVendor, EachFamilyBySignature) {
    for (const FamilyCase& c : kSignatureCases) {
        ExpectClassified(c);
        // Every id of the signature counts, the last one too.
        FamilyCase shorter = c;
        // Drops the final id, for example 0xC4 from the Indilinx list, leaving five ids.
        shorter.ids.pop_back();
        const auto r = Classified(shorter);
        // Only the pair of family and key must differ. The shorter list may still fall into the
        // same family under another key, or into the generic SSD family.
        EXPECT_FALSE(r->DiskVendorId == c.family && r->SmartKeyName == c.key) << c.key << " without its last id";
    }
}

TEST(ClassifySsdVendor, ClassifyingAgainGivesTheSameFamily) {
    // Iterates over pointers so neither table is copied. Both tables are covered.
    for (const std::vector<FamilyCase>* cases : {&kFamilyCases, &kSignatureCases}) {
        for (const FamilyCase& c : *cases) {
            const auto r = Classified(c);
            // Snapshots the first classification before a second one runs on the same record.
            const int family = r->DiskVendorId, unit = r->HostReadsWritesUnit, flags = LifeFlagsOf(*r);
            const std::wstring key = r->SmartKeyName;
            // Runs on a record that already carries a family, key, unit and flags. These four must
            // come out unchanged, so nothing set by the first pass may steer the second one
            // elsewhere.
            CAtaSmart::ClassifySsdVendor(*r);
            EXPECT_EQ(r->DiskVendorId, family) << c.model;
            EXPECT_EQ(r->SmartKeyName, key) << c.model;
            EXPECT_EQ(r->HostReadsWritesUnit, unit) << c.model;
            EXPECT_EQ(LifeFlagsOf(*r), flags) << c.model;
        }
    }
}

// Shows that the signature check honours AttributeCount rather than every filled slot.
TEST(ClassifySsdVendor, SignatureCountsOnlyTheReportedAttributes) {
    // Slots past the attribute count hold ids of an earlier reading.
    const auto r = NewRecord(L"SSD 60GB");
    // Fills six entries with the Indilinx signature, raising AttributeCount to 6 through the
    // post-increment.
    for (const std::uint8_t id : {0x01, 0x09, 0x0C, 0xB8, 0xC3, 0xC4}) r->Attribute[r->AttributeCount++].Id = id;
    // Cuts the count back to 3, leaving only 0x01, 0x09 and 0x0C counted. The stale 0xB8, 0xC3 and
    // 0xC4 stay in their slots.
    r->AttributeCount = 3;
    CAtaSmart::ClassifySsdVendor(*r);
    // Without the full signature, only the "SSD" model text applies, so the drive lands in the
    // generic SSD family rather than Indilinx.
    EXPECT_EQ(r->DiskVendorId, DISK_VENDOR_SSD);
}

// Shows that a count above thirty is cut to the thirty entries the array holds.
TEST(ClassifySsdVendor, ACountPastThirtyPassesOverTheThirtyEntriesOnly) {
    // The model is upper case, so the Samsung family comes from the name, unlike the mixed-case
    // "Samsung SSD 850" row.
    const auto r = NewRecord(L"SAMSUNG SSD 850 EVO 250GB");
    for (int i = 0; i < 30; ++i) r->Attribute[i].Id = static_cast<std::uint8_t>(i + 1);
    // A count of 31 would reach one entry past index 29.
    r->AttributeCount = 31;
    // Past the last entry lies the first threshold entry: read as an attribute, Samsung's wear.
    r->Threshold[0].Id = 0xB1;
    // A value that would appear as wear or life if the entry past the end were read as an
    // attribute.
    r->Threshold[0].Reserved[1] = 50;
    CAtaSmart::ClassifySsdVendor(*r);
    EXPECT_EQ(r->DiskVendorId, DISK_VENDOR_SAMSUNG);
    // Life and WearLevelingCount keep -1, so the 0xB1 placed past the end was not used. None of
    // ids 1 to 30 supplies them either.
    EXPECT_EQ(r->Life, -1);
    EXPECT_EQ(r->WearLevelingCount, -1);
}

// Compares the value pass that runs inside ClassifySsdVendor with a second FillSmartData on the
// classified record.
TEST(ClassifySsdVendor, ValuePassUsesTheClassificationVariant) {
    // A WDC SSD with no life-source flag gets no life from 0xE6 after classification, though
    // the reading variant gives one.
    const auto wdc = NewRecord(L"WDC WDS500G2B0A");
    wdc->IsSsd = 1;
    // The raw value 10 << 8 = 2560 puts 10 in raw byte 1 of 0xE6. 0xF1 carries 0x1234.
    PutAttributes(*wdc, {{0xE6, 100, 100, 10 << 8}, {0xF1, 100, 100, 0x1234}});
    CAtaSmart::FillSmartData(*wdc);
    // While reading, the record is still in the general family, so no life comes from 0xE6.
    EXPECT_EQ(wdc->Life, -1);  // still general while reading
    CAtaSmart::ClassifySsdVendor(*wdc);
    // The value pass inside classification still derives no life from 0xE6.
    EXPECT_EQ(wdc->Life, -1);
    // Host writes are already taken from 0xF1 at this point: 0x1234 = 4660 passes through
    // unchanged under unit 5.
    EXPECT_EQ(wdc->HostWrites, 0x1234);  // unit 5: whole gigabytes
    CAtaSmart::FillSmartData(*wdc);  // the repeat read of a classified record
    // The repeat read does give life. The 90 matches 100 less the 10 held in raw byte 1 of 0xE6.
    EXPECT_EQ(wdc->Life, 90);

    // A general SSD gets nothing from the classification, only from a repeat read.
    const auto ssd = NewRecord(L"ADATA SP580");
    ssd->IsSsd = 1;
    // The raw value is 5 << 21 = 10485760.
    PutAttributes(*ssd, {{0xF1, 100, 100, 5ull << 21}});
    CAtaSmart::FillSmartData(*ssd);
    CAtaSmart::ClassifySsdVendor(*ssd);
    // The generic SSD family gets no host writes from the classification pass, so HostWrites stays
    // -1.
    EXPECT_EQ(ssd->HostWrites, -1);
    CAtaSmart::FillSmartData(*ssd);
    // The repeat read under unit 1 gives 5, the raw value shifted right by 21 bits.
    EXPECT_EQ(ssd->HostWrites, 5);

    // Samsung life from 0xB1, set by the pass.
    const auto samsung = NewRecord(L"SAMSUNG SSD PM830");
    // 0xB1 has current value 97 and raw value 45. The other two entries take the defaults of 100
    // and 0.
    PutAttributes(*samsung, {{0x09}, {0x0C}, {0xB1, 97, 97, 45}});
    CAtaSmart::FillSmartData(*samsung);
    CAtaSmart::ClassifySsdVendor(*samsung);
    // Life follows the current value of 0xB1.
    EXPECT_EQ(samsung->Life, 97);
    // The wear count follows the raw value of 0xB1.
    EXPECT_EQ(samsung->WearLevelingCount, 45);
}

// Calls the model predicates directly on a record that has not been classified.
TEST(ClassifySsdVendor, NamedPredicates) {
    const auto r = NewRecord(L"OCZ-VERTEX4");
    EXPECT_TRUE(IsSsdModel(*r));
    // OCZ-VERTEX4 counts as an SSD model and as OCZ Vector, but not as plain OCZ. The two OCZ
    // predicates therefore do not overlap on this model.
    EXPECT_FALSE(IsOczSsd(*r));
    EXPECT_TRUE(IsOczVectorSsd(*r));
    r->Model = L"Solid 2";
    // "Solid 2" matches as an SSD model while "solid 2" does not, so this match is case-sensitive.
    EXPECT_TRUE(IsSsdModel(*r));
    r->Model = L"solid 2";
    EXPECT_FALSE(IsSsdModel(*r));
    r->Model = L"KINGSTON SV300S37A";  // a Kingston model that is none of its lines
    // The SV300 is not matched, which agrees with the kFamilyCases row that leaves it in the
    // generic SSD family.
    EXPECT_FALSE(IsKingstonSsd(*r));
    // The predicates leave SmartKeyName empty, as NewRecord left it, so they do not write a key.
    EXPECT_TRUE(r->SmartKeyName.empty());
}

}  // namespace
