// Real drives through the interpretation, in the order the ATA record builder uses, then the
// status. The raw fields are checked against what independent tools printed for the same blocks.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>
#include <fstream>
#include <iterator>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "engine/ata_smart.h"
#include "engine/disk_status.h"
#include "drive_pipeline.h"
#include "platform/text.h"

namespace {

using namespace oculon;

const std::string kDrives = std::string(OCULON_TEST_DATA_DIR) + "/drives/ata-libatasmart/drives/";

std::string ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void ReadBlock(const std::string& path, BYTE* block) {
    const std::string bytes = ReadFile(path);
    ASSERT_EQ(bytes.size(), 512u) << path;
    std::memcpy(block, bytes.data(), 512);
}

std::unique_ptr<ATA_SMART_INFO> ReadDrive(const std::string& name) {
    BYTE identify[512], data[512], thresholds[512];
    ReadBlock(kDrives + name + "/identify.bin", identify);
    ReadBlock(kDrives + name + "/smart.bin", data);
    ReadBlock(kDrives + name + "/thresholds.bin", thresholds);
    return test::ReadDrive({identify, data, thresholds});
}

// ---- what the tools printed ----

std::string Trimmed(const std::string& text) {
    const auto first = text.find_first_not_of(" \t");
    if (first == std::string::npos) return "";
    return text.substr(first, text.find_last_not_of(" \t\r") - first + 1);
}

// The value after "label:" on hdparm's line of that label.
std::string HdparmValue(const std::string& report, const std::string& label) {
    std::istringstream lines(report);
    for (std::string line; std::getline(lines, line);) {
        const auto at = line.find(label + ":");
        if (at != std::string::npos) return Trimmed(line.substr(at + label.size() + 1));
    }
    return "";
}

struct ToolAttribute {
    int id, value, worst, threshold;  // value and worst -1 where skdump prints "n/a"
    std::array<int, 6> raw;
};

int NumberOrNone(const std::string& field) { return field == "n/a" ? -1 : std::stoi(field); }

// The attribute table of skdump: id, name, value, worst, threshold, pretty text, raw bytes
// as "0x" and twelve hex digits, byte 0 first. skdump prints "n/a" for a normalized value
// outside 1 to 253.
std::vector<ToolAttribute> SkdumpAttributes(const std::string& report) {
    std::vector<ToolAttribute> attributes;
    std::istringstream lines(report.substr(report.find("ID# Name")));
    std::string line;
    std::getline(lines, line);
    while (std::getline(lines, line) && !Trimmed(line).empty()) {
        std::istringstream fields(line);
        ToolAttribute a{};
        std::string name, value, worst;
        fields >> a.id >> name >> value >> worst >> a.threshold;
        a.value = NumberOrNone(value);
        a.worst = NumberOrNone(worst);
        std::string word;
        while (fields >> word && word.rfind("0x", 0) != 0) {
        }
        for (int k = 0; k < 6; ++k) a.raw[k] = std::stoi(word.substr(2 + 2 * k, 2), nullptr, 16);
        attributes.push_back(a);
    }
    return attributes;
}

// hdparm marks the selected Ultra DMA mode with "*udmaN" and lists the supported ones.
const wchar_t* const kUdmaTexts[] = {L"UDMA/16", L"UDMA/25", L"UDMA/33", L"UDMA/44", L"UDMA/66", L"UDMA/100", L"UDMA/133"};

std::wstring HdparmUdma(const std::string& report, bool selected) {
    const std::string modes = HdparmValue(report, "DMA");
    int found = -1;
    std::istringstream words(modes);
    for (std::string w; words >> w;) {
        const bool star = w[0] == '*';
        if (star) w = w.substr(1);
        if (w.rfind("udma", 0) != 0) continue;
        const int n = std::stoi(w.substr(4));
        if (n > 6) continue;  // modes past 6 have no class here
        if (selected ? star : n > found) found = n;
    }
    return found < 0 ? L"" : kUdmaTexts[found];
}

std::wstring Wide(const std::string& text) { return platform::Utf8ToWide(text); }

// ---- the drives ----

struct DriveCase {
    const char* name;
    const wchar_t* model;
    const wchar_t* serial;
    const wchar_t* firmware;
    const wchar_t* majorVersion;
    const wchar_t* currentMode;
    const wchar_t* maxMode;
    int attributeCount;
    int temperature;
    int powerOnHours;
    int powerCycles;
    int family;
    int status;
};

// Our rules decide temperature, hours and status. skdump agrees on every temperature and
// power cycle count (checked below); where its hours or status differ, the row says why.
// skdump rates a drive BAD_SECTOR when the raw counts of reallocated (0x05) and pending (0xC5)
// sectors add up to more than 0; our status never reads those raw counts, only each
// normalized value against its threshold, so such a drive with no failing threshold is good.
// Power-on hours are those of the unit chosen from the identity; the drives here do not
// count from an offset. No drive here reports its current Serial ATA speed (word 77 is 0), so
// the current mode of a Serial ATA drive is "----" where hdparm marks an emulated Ultra DMA
// mode.
const DriveCase kDriveCases[] = {
    {"FUJITSU_MHY2120BH--0084000D", L"FUJITSU MHY2120BH", L"K434T81257SL", L"0084000D", L"ATA8-ACS", L"----",
     L"SATA/150", 21, 28, 2208, 635, DISK_VENDOR_GENERAL, DISK_STATUS_GOOD},
    // Fujitsu drives of ATA8-ACS count hours by our rule; skdump reads these two in minutes
    // (3.0 months, 1.1 years).
    {"FUJITSU_MHY2120BH--0085000B", L"FUJITSU MHY2120BH", L"K430T7C2F50K", L"0085000B", L"ATA8-ACS", L"----",
     L"SATA/150", 14, 34, 129691, 493, DISK_VENDOR_GENERAL, DISK_STATUS_GOOD},
    {"FUJITSU_MHY2250BH--0085000B", L"FUJITSU MHY2250BH", L"K432T81269H2", L"0085000B", L"ATA8-ACS", L"----",
     L"SATA/150", 14, 39, 598640, 512, DISK_VENDOR_GENERAL, DISK_STATUS_GOOD},
    {"FUJITSU_MHZ2160BH_G1--0084000A", L"FUJITSU MHZ2160BH G1", L"K60WT8828LCB", L"0084000A", L"ATA8-ACS", L"----",
     L"SATA/150", 21, 39, 929, 281, DISK_VENDOR_GENERAL, DISK_STATUS_GOOD},
    {"INTEL_SSDSA2CW120G3--4PC10302", L"INTEL SSDSA2CW120G3", L"CVPR109301UZ120LGN", L"4PC10302", L"ATA8-ACS", L"----",
     L"SATA/300", 19, -1000, 45, 14, DISK_VENDOR_INTEL, DISK_STATUS_GOOD},
    {"INTEL_SSDSA2MH080G1GC--045C8820", L"INTEL SSDSA2MH080G1GC", L"CVEM842101HD080DGN", L"045C8820", L"ATA/ATAPI-7",
     L"----", L"SATA/300", 12, -1000, 2309, 395, DISK_VENDOR_INTEL, DISK_STATUS_GOOD},
    // An SSD that neither its model text nor word 217 names as one: rated as a hard disk.
    {"MCCOE64GEMPP--2.9.09", L"MCCOE64GEMPP", L"SE808N0608", L"2.9.09", L"ATA/ATAPI-7", L"UDMA/66", L"UDMA/66", 16,
     -1000, 1, 36, DISK_VENDOR_GENERAL, DISK_STATUS_GOOD},
    // Maxtor Parallel ATA drives count minutes. skdump's BAD_SECTOR in the first capture: 69
    // reallocated and 2 pending sectors; 0x05 stands at 226, threshold 63. In the second,
    // attribute 0x0A is below its threshold (212 < 223), where skdump reads the drive's own verdict.
    {"Maxtor_96147H8--BAC51KJ0", L"Maxtor 96147H8", L"N80BR8EC", L"BAC51KJ0", L"ATA/ATAPI-6", L"UDMA/100", L"UDMA/100",
     30, -1000, 2016, 1807, DISK_VENDOR_GENERAL, DISK_STATUS_GOOD},
    {"Maxtor_96147H8--BAC51KJ0--2", L"Maxtor 96147H8", L"N80BR8EC", L"BAC51KJ0", L"ATA/ATAPI-6", L"UDMA/100",
     L"UDMA/100", 30, -1000, 2262, 1810, DISK_VENDOR_GENERAL, DISK_STATUS_BAD},
    // skdump's BAD_SECTOR: 1 reallocated and 1 pending sector; 0x05 stands at 100, threshold 10.
    {"SAMSUNG_HD501LJ--CR100-12", L"SAMSUNG HD501LJ", L"S0MUJ1NQ110060", L"CR100-12", L"ATA8-ACS", L"----",
     L"SATA/300", 23, 47, 7326, 88, DISK_VENDOR_GENERAL, DISK_STATUS_GOOD},
    {"SAMSUNG_MMCQE28G8MUP--0VA_VAM08L1Q", L"SAMSUNG MMCQE28G8MUP-0VA", L"SE837A6888", L"VAM08L1Q", L"ATA/ATAPI-7",
     L"----", L"SATA/300", 21, -1000, 2417, 521, DISK_VENDOR_SAMSUNG, DISK_STATUS_GOOD},
    // Samsung MP models count half-minutes; skdump gives no power-on time for this one.
    {"SAMSUNG_MP0804H--UE100-14", L"SAMSUNG MP0804H", L"S042J10XC22323", L"UE100-14", L"ATA/ATAPI-7", L"UDMA/100",
     L"UDMA/100", 21, 48, 4645, 987, DISK_VENDOR_GENERAL, DISK_STATUS_GOOD},
    // skdump's BAD_SECTOR: 5 reallocated sectors; 0x05 stands at 100, threshold 36.
    {"ST320410A--3.39", L"ST320410A", L"5FB3QF34", L"3.39", L"ATA/ATAPI-6", L"UDMA/100", L"UDMA/100", 15, 40, 30387,
     1755, DISK_VENDOR_GENERAL, DISK_STATUS_GOOD},
    // Attribute 0x04 is below its threshold (1 < 20); skdump fails only pre-failure attributes.
    {"ST9100821AS--3.CME", L"ST9100821AS", L"5NJ0R13A", L"3.CME", L"ATA/ATAPI-7", L"----", L"SATA/150", 24, 34, 4377,
     550, DISK_VENDOR_GENERAL, DISK_STATUS_BAD},
    // skdump's BAD_SECTOR: 1 pending sector (0xC5 has no threshold); 0x05 stands at 100, threshold 36.
    {"ST9160821AS--3.CLH", L"ST9160821AS", L"5MAC2QTA", L"3.CLH", L"ATA/ATAPI-7", L"----", L"SATA/150", 22, 38, 556,
     465, DISK_VENDOR_GENERAL, DISK_STATUS_GOOD},
    // skdump's BAD_SECTOR: 1 reallocated sector; 0x05 stands at 100, threshold 50. No rule for
    // Toshiba's unit: hours; skdump gives no power-on time.
    {"TOSHIBA_MK1651GSY--38IGT0G5T", L"TOSHIBA MK1651GSY", L"38IGT0G5T", L"LD001D", L"ATA8-ACS", L"----", L"SATA/300",
     15, 41, 378645, 503, DISK_VENDOR_GENERAL, DISK_STATUS_GOOD},
    // Captured without the drive's own verdict, which skdump reports as unknown.
    {"WDC_WD2500JB--00REA0-20.00K20", L"WDC WD2500JB-00REA0", L"WD-WMANK4051741", L"20.00K20", L"ATA/ATAPI-7",
     L"UDMA/66", L"UDMA/100", 15, 17, 2379, 204, DISK_VENDOR_GENERAL, DISK_STATUS_GOOD},
    {"WDC_WD2500JS-75NCB3--10.02E04", L"WDC WD2500JS-75NCB3", L"WD-WCANKH572006", L"10.02E04", L"ATA/ATAPI-7", L"----",
     L"SATA/300", 16, 38, 6626, 598, DISK_VENDOR_GENERAL, DISK_STATUS_GOOD},
    // skdump's BAD_SECTOR: 63 reallocated and 529 pending sectors, 592 in all; 0x05 stands at
    // 192, threshold 140, and 0xC5 has no threshold.
    {"WDC_WD5000AAKS--00TMA0-12.01C01", L"WDC WD5000AAKS-00TMA0", L"WD-WCAPW0493929", L"12.01C01", L"ATA/ATAPI-7",
     L"----", L"SATA/300", 17, 40, 14992, 56, DISK_VENDOR_GENERAL, DISK_STATUS_GOOD},
};

TEST(RealDrives, EachDriveThroughTheInterpretation) {
    for (const DriveCase& c : kDriveCases) {
        SCOPED_TRACE(c.name);
        const auto r = ReadDrive(c.name);
        EXPECT_EQ(r->Model, c.model);
        EXPECT_EQ(r->SerialNumber, c.serial);
        EXPECT_EQ(r->FirmwareRev, c.firmware);
        EXPECT_EQ(r->MajorVersion, c.majorVersion);
        EXPECT_EQ(r->CurrentTransferMode, c.currentMode);
        EXPECT_EQ(r->MaxTransferMode, c.maxMode);
        EXPECT_EQ(r->AttributeCount, c.attributeCount);
        EXPECT_EQ(r->Temperature, c.temperature);
        EXPECT_EQ(r->MeasuredPowerOnHours, c.powerOnHours);
        EXPECT_EQ(r->PowerCycleCount, c.powerCycles);
        EXPECT_EQ(r->DiskVendorId, c.family);
        EXPECT_EQ(r->DiskVendorCode, kDiskVendorCodes[c.family]);
        EXPECT_EQ(RateDisk(*r), c.status);
        EXPECT_EQ(r->IsSmartCorrect, 1);
        EXPECT_EQ(r->IsThresholdCorrect, 1);
    }
}

TEST(RealDrives, IdentifyFieldsAgreeWithHdparm) {
    for (const DriveCase& c : kDriveCases) {
        SCOPED_TRACE(c.name);
        const auto r = ReadDrive(c.name);
        const std::string hdparm = ReadFile(kDrives + c.name + "/hdparm-I.txt");
        EXPECT_EQ(r->Model, Wide(HdparmValue(hdparm, "Model Number")));
        EXPECT_EQ(r->SerialNumber, Wide(HdparmValue(hdparm, "Serial Number")));
        EXPECT_EQ(r->FirmwareRev, Wide(HdparmValue(hdparm, "Firmware Revision")));
        // hdparm lists the supported major versions from the highest down.
        EXPECT_EQ(r->AtaMajorVersion, std::stoi(HdparmValue(hdparm, "Supported")));
        if (r->InterfaceType == INTERFACE_TYPE_PATA) {
            EXPECT_EQ(r->CurrentTransferMode, HdparmUdma(hdparm, true));
            EXPECT_EQ(r->MaxTransferMode, HdparmUdma(hdparm, false));
        } else {
            ASSERT_EQ(r->InterfaceType, INTERFACE_TYPE_SATA);
            const bool gen2 = hdparm.find("Gen2 signaling speed") != std::string::npos;
            EXPECT_EQ(r->MaxTransferMode, gen2 ? L"SATA/300" : L"SATA/150");
            EXPECT_NE(hdparm.find("Gen1 signaling speed"), std::string::npos);
        }
    }
}

TEST(RealDrives, AttributesAgreeWithSkdump) {
    for (const DriveCase& c : kDriveCases) {
        SCOPED_TRACE(c.name);
        const auto r = ReadDrive(c.name);
        const std::string skdump = ReadFile(kDrives + c.name + "/skdump.txt");
        const std::vector<ToolAttribute> tool = SkdumpAttributes(skdump);
        ASSERT_EQ(static_cast<int>(tool.size()), r->AttributeCount);
        for (int i = 0; i < r->AttributeCount; ++i) {
            const SMART_ATTRIBUTE& a = r->Attribute[i];
            EXPECT_EQ(a.Id, tool[i].id);
            if (tool[i].value >= 0) {
                EXPECT_EQ(a.CurrentValue, tool[i].value) << "id " << tool[i].id;
            }
            if (tool[i].worst >= 0) {
                EXPECT_EQ(a.WorstValue, tool[i].worst) << "id " << tool[i].id;
            }
            EXPECT_EQ(r->Threshold[i].ThresholdValue, tool[i].threshold) << "id " << tool[i].id;
            for (int k = 0; k < 6; ++k) EXPECT_EQ(a.RawValue[k], tool[i].raw[k]) << "id " << tool[i].id;
        }
        EXPECT_EQ(r->PowerCycleCount, std::stoi(HdparmValue(skdump, "Power Cycles")));
        const std::string temperature = HdparmValue(skdump, "Temperature");
        if (temperature.find(" C") != std::string::npos) {
            EXPECT_EQ(r->Temperature, std::stoi(temperature));
        } else {
            EXPECT_EQ(r->Temperature, -1000) << temperature;
        }
    }
}

}  // namespace
