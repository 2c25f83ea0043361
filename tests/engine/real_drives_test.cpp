// Every real drive, behind the physical-drive driver and behind a SCSI/ATA translation bridge,
// identified over its transport and made a record by AddDisk. The record's fields are checked
// against what independent tools printed for the same blocks.
#include <algorithm>
#include <array>
#include <cstdint>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#include "ata_transport_fixture.h"
#include "engine/interpretation/disk_status.h"
#include "platform/text.h"
#include "sim/devices/ata_physical_drive.h"
#include "sim/devices/usb_ata_bridge.h"

namespace {

using namespace oculon;

const std::string kDrives = ata_transport_test::RealDrivesFolder().string() + "/";

std::string ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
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

// The first number of hdparm's geometry line of that label ("cylinders", "heads",
// "sectors/track"): the drive's default geometry, words 1, 3 and 6.
int HdparmGeometry(const std::string& report, const std::string& label) {
    std::istringstream lines(report);
    for (std::string line; std::getline(lines, line);) {
        if (Trimmed(line).starts_with(label + "\t")) return std::stoi(Trimmed(line).substr(label.size()));
    }
    return -1;
}

// A line of hdparm's "Commands/features:" list: absent, supported, or enabled (marked "*").
enum class HdparmFeature { Absent, Supported, Enabled };

HdparmFeature FeatureLine(const std::string& report, const std::string& feature) {
    std::istringstream lines(report.substr(report.find("Commands/features:")));
    std::string line;
    std::getline(lines, line);
    while (std::getline(lines, line) && line.starts_with("\t")) {
        if (line.find(feature) == std::string::npos) continue;
        return Trimmed(line).starts_with("*") ? HdparmFeature::Enabled : HdparmFeature::Supported;
    }
    return HdparmFeature::Absent;
}

// ---- the drives ----

// The record's feature flags as one bit set.
enum RecordFlag : int {
    kLba48 = 1 << 0,
    kApm = 1 << 1,
    kApmOn = 1 << 2,
    kAam = 1 << 3,
    kAamOn = 1 << 4,
    kNcq = 1 << 5,
    kTrim = 1 << 6,
    kSsd = 1 << 7,
};

int FlagsOf(const ATA_SMART_INFO& r) {
    return (r.IsLba48Supported ? kLba48 : 0) | (r.IsApmSupported ? kApm : 0) | (r.IsApmEnabled ? kApmOn : 0) |
           (r.IsAamSupported ? kAam : 0) | (r.IsAamEnabled ? kAamOn : 0) | (r.IsNcqSupported ? kNcq : 0) |
           (r.IsTrimSupported ? kTrim : 0) | (r.IsSsd ? kSsd : 0);
}

struct DriveCase {
    const char* name;
    const wchar_t* model;
    const wchar_t* serial;
    const wchar_t* firmware;
    const wchar_t* majorVersion;
    const wchar_t* currentMode;
    const wchar_t* maxMode;
    int flags;  // RecordFlag
    int totalDiskSize;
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
    {"FUJITSU_MHY2120BH--0084000D", L"FUJITSU MHY2120BH", L"K434T81257SL", L"0084000D",
     L"ATA8-ACS", L"----", L"SATA/150", kLba48 | kApm | kApmOn | kAam | kAamOn | kNcq,
     119'985, 21, 28, 2208, 635, DISK_VENDOR_GENERAL, DISK_STATUS_GOOD},
    // Fujitsu drives of ATA8-ACS count hours by our rule; skdump reads these two in minutes
    // (3.0 months, 1.1 years).
    {"FUJITSU_MHY2120BH--0085000B", L"FUJITSU MHY2120BH", L"K430T7C2F50K", L"0085000B",
     L"ATA8-ACS", L"----", L"SATA/150", kLba48 | kApm | kApmOn | kAam | kAamOn | kNcq,
     119'985, 14, 34, 129691, 493, DISK_VENDOR_GENERAL, DISK_STATUS_GOOD},
    {"FUJITSU_MHY2250BH--0085000B", L"FUJITSU MHY2250BH", L"K432T81269H2", L"0085000B",
     L"ATA8-ACS", L"----", L"SATA/150", kLba48 | kApm | kApmOn | kAam | kAamOn | kNcq,
     250'010, 14, 39, 598640, 512, DISK_VENDOR_GENERAL, DISK_STATUS_GOOD},
    {"FUJITSU_MHZ2160BH_G1--0084000A", L"FUJITSU MHZ2160BH G1", L"K60WT8828LCB", L"0084000A",
     L"ATA8-ACS", L"----", L"SATA/150", kLba48 | kApm | kApmOn | kAam | kAamOn | kNcq,
     159'992, 21, 39, 929, 281, DISK_VENDOR_GENERAL, DISK_STATUS_GOOD},
    {"INTEL_SSDSA2CW120G3--4PC10302", L"INTEL SSDSA2CW120G3", L"CVPR109301UZ120LGN", L"4PC10302",
     L"ATA8-ACS", L"----", L"SATA/300", kLba48 | kNcq | kTrim | kSsd,
     119'985, 19, -1000, 45, 14, DISK_VENDOR_INTEL, DISK_STATUS_GOOD},
    {"INTEL_SSDSA2MH080G1GC--045C8820", L"INTEL SSDSA2MH080G1GC", L"CVEM842101HD080DGN", L"045C8820",
     L"ATA/ATAPI-7", L"----", L"SATA/300", kLba48 | kNcq | kSsd,
     79'977, 12, -1000, 2309, 395, DISK_VENDOR_INTEL, DISK_STATUS_GOOD},
    // An SSD that neither its model text nor word 217 names as one: rated as a hard disk.
    {"MCCOE64GEMPP--2.9.09", L"MCCOE64GEMPP", L"SE808N0608", L"2.9.09",
     L"ATA/ATAPI-7", L"UDMA/66", L"UDMA/66", kAam,
     59'973, 16, -1000, 1, 36, DISK_VENDOR_GENERAL, DISK_STATUS_GOOD},
    // Maxtor Parallel ATA drives count minutes. skdump's BAD_SECTOR in the first capture: 69
    // reallocated and 2 pending sectors; 0x05 stands at 226, threshold 63. In the second,
    // attribute 0x0A is below its threshold (212 < 223), where skdump reads the drive's own verdict.
    {"Maxtor_96147H8--BAC51KJ0", L"Maxtor 96147H8", L"N80BR8EC", L"BAC51KJ0",
     L"ATA/ATAPI-6", L"UDMA/100", L"UDMA/100", kApm | kAam | kAamOn,
     61'422, 30, -1000, 2016, 1807, DISK_VENDOR_GENERAL, DISK_STATUS_GOOD},
    {"Maxtor_96147H8--BAC51KJ0--2", L"Maxtor 96147H8", L"N80BR8EC", L"BAC51KJ0",
     L"ATA/ATAPI-6", L"UDMA/100", L"UDMA/100", kApm | kAam | kAamOn,
     61'422, 30, -1000, 2262, 1810, DISK_VENDOR_GENERAL, DISK_STATUS_BAD},
    // skdump's BAD_SECTOR: 1 reallocated and 1 pending sector; 0x05 stands at 100, threshold 10.
    {"SAMSUNG_HD501LJ--CR100-12", L"SAMSUNG HD501LJ", L"S0MUJ1NQ110060", L"CR100-12",
     L"ATA8-ACS", L"----", L"SATA/300", kLba48 | kAam | kNcq,
     500'058, 23, 47, 7326, 88, DISK_VENDOR_GENERAL, DISK_STATUS_GOOD},
    {"SAMSUNG_MMCQE28G8MUP--0VA_VAM08L1Q", L"SAMSUNG MMCQE28G8MUP-0VA", L"SE837A6888", L"VAM08L1Q",
     L"ATA/ATAPI-7", L"----", L"SATA/300", kLba48 | kSsd,
     127'986, 21, -1000, 2417, 521, DISK_VENDOR_SAMSUNG, DISK_STATUS_GOOD},
    // Samsung MP models count half-minutes; skdump gives no power-on time for this one.
    {"SAMSUNG_MP0804H--UE100-14", L"SAMSUNG MP0804H", L"S042J10XC22323", L"UE100-14",
     L"ATA/ATAPI-7", L"UDMA/100", L"UDMA/100", kLba48 | kAam,
     80'011, 21, 48, 4645, 987, DISK_VENDOR_GENERAL, DISK_STATUS_GOOD},
    // skdump's BAD_SECTOR: 5 reallocated sectors; 0x05 stands at 100, threshold 36.
    {"ST320410A--3.39", L"ST320410A", L"5FB3QF34", L"3.39",
     L"ATA/ATAPI-6", L"UDMA/100", L"UDMA/100", kApm | kApmOn | kAam | kAamOn,
     19'970, 15, 40, 30387, 1755, DISK_VENDOR_GENERAL, DISK_STATUS_GOOD},
    // Attribute 0x04 is below its threshold (1 < 20); skdump fails only pre-failure attributes.
    {"ST9100821AS--3.CME", L"ST9100821AS", L"5NJ0R13A", L"3.CME",
     L"ATA/ATAPI-7", L"----", L"SATA/150", kLba48 | kApm | kApmOn | kNcq,
     99'981, 24, 34, 4377, 550, DISK_VENDOR_GENERAL, DISK_STATUS_BAD},
    // skdump's BAD_SECTOR: 1 pending sector (0xC5 has no threshold); 0x05 stands at 100, threshold 36.
    {"ST9160821AS--3.CLH", L"ST9160821AS", L"5MAC2QTA", L"3.CLH",
     L"ATA/ATAPI-7", L"----", L"SATA/150", kLba48 | kApm | kApmOn | kNcq,
     159'992, 22, 38, 556, 465, DISK_VENDOR_GENERAL, DISK_STATUS_GOOD},
    // skdump's BAD_SECTOR: 1 reallocated sector; 0x05 stands at 100, threshold 50. No rule for
    // Toshiba's unit: hours; skdump gives no power-on time.
    {"TOSHIBA_MK1651GSY--38IGT0G5T", L"TOSHIBA MK1651GSY", L"38IGT0G5T", L"LD001D",
     L"ATA8-ACS", L"----", L"SATA/300", kLba48 | kApm | kApmOn | kAam | kAamOn | kNcq,
     159'992, 15, 41, 378645, 503, DISK_VENDOR_GENERAL, DISK_STATUS_GOOD},
    // Captured without the drive's own verdict, which skdump reports as unknown.
    {"WDC_WD2500JB--00REA0-20.00K20", L"WDC WD2500JB-00REA0", L"WD-WMANK4051741", L"20.00K20",
     L"ATA/ATAPI-7", L"UDMA/66", L"UDMA/100", kLba48 | kAam | kAamOn,
     250'010, 15, 17, 2379, 204, DISK_VENDOR_GENERAL, DISK_STATUS_GOOD},
    {"WDC_WD2500JS-75NCB3--10.02E04", L"WDC WD2500JS-75NCB3", L"WD-WCANKH572006", L"10.02E04",
     L"ATA/ATAPI-7", L"----", L"SATA/300", kLba48 | kAam | kAamOn | kNcq,
     249'951, 16, 38, 6626, 598, DISK_VENDOR_GENERAL, DISK_STATUS_GOOD},
    // skdump's BAD_SECTOR: 63 reallocated and 529 pending sectors, 592 in all; 0x05 stands at
    // 192, threshold 140, and 0xC5 has no threshold.
    {"WDC_WD5000AAKS--00TMA0-12.01C01", L"WDC WD5000AAKS-00TMA0", L"WD-WCAPW0493929", L"12.01C01",
     L"ATA/ATAPI-7", L"----", L"SATA/300", kLba48 | kAam | kAamOn | kNcq,
     500'058, 17, 40, 14992, 56, DISK_VENDOR_GENERAL, DISK_STATUS_GOOD},
};

// The roads the probe finds an internal drive and a USB drive on.
struct Road {
    const char* name;
    int commandType;
    bool bridge;
    const wchar_t* code;
};
const Road kRoads[] = {
    {"physical drive", CMD_TYPE_PHYSICAL_DRIVE, false, L"pd1"},
    {"SAT bridge", CMD_TYPE_SAT, true, L"sa1"},
};

class RealDrivesTest : public ata_transport_test::AtaTransportTest {
protected:
    // The drive identified over the road's transport and added as the probe does it; null when
    // it was not added.
    const ATA_SMART_INFO* AddOver(const Road& road, const std::string& name) {
        auto drive = std::make_shared<sim::AtaDrive>(ata_transport_test::RealDriveBlocks(name));
        if (road.bridge) {
            machine_.AddDevice(L"\\\\.\\PhysicalDrive1",
                               std::make_shared<sim::UsbAtaBridge>(sim::BridgeFamily::Sat, drive));
        } else {
            machine_.AddDevice(L"\\\\.\\PhysicalDrive1", std::make_shared<sim::AtaPhysicalDrive>(drive));
        }
        smart_.vars.clear();
        machine_.trace().Clear();
        BYTE identify[512] = {};
        const platform::BOOL identified = road.bridge ? smart_.DoIdentifyDeviceSat(1, 0xA0, identify, CMD_TYPE_SAT)
                                                      : smart_.DoIdentifyDevicePd(1, 0xA0, identify);
        if (!identified) return nullptr;
        if (!Closed(smart_.AddDisk(1, -1, -1, -1, 0xA0, road.commandType, identify, 0, nullptr, L""))) return nullptr;
        return &smart_.vars.back();
    }
};

TEST_F(RealDrivesTest, EachDriveBecomesARecordOverBothRoads) {
    ASSERT_EQ(std::size(kDriveCases), ata_transport_test::RealDriveNames().size());
    for (const Road& road : kRoads) {
        for (const DriveCase& c : kDriveCases) {
            SCOPED_TRACE(testing::Message() << c.name << " over the " << road.name);
            const ATA_SMART_INFO* r = AddOver(road, c.name);
            ASSERT_NE(r, nullptr);
            EXPECT_EQ(r->CommandTypeString, road.code);
            EXPECT_EQ(r->Model, c.model);
            EXPECT_EQ(r->SerialNumber, c.serial);
            EXPECT_EQ(r->FirmwareRev, c.firmware);
            EXPECT_EQ(r->MajorVersion, c.majorVersion);
            EXPECT_EQ(r->CurrentTransferMode, c.currentMode);
            EXPECT_EQ(r->MaxTransferMode, c.maxMode);
            EXPECT_EQ(FlagsOf(*r), c.flags);
            EXPECT_EQ(r->IsSmartSupported, 1);
            EXPECT_EQ(r->IsChecksumError, 0);
            EXPECT_EQ(r->TotalDiskSize, c.totalDiskSize);
            EXPECT_EQ(r->AttributeCount, c.attributeCount);
            EXPECT_EQ(r->Temperature, c.temperature);
            EXPECT_EQ(r->MeasuredPowerOnHours, c.powerOnHours);
            EXPECT_EQ(r->PowerCycleCount, c.powerCycles);
            EXPECT_EQ(r->DiskVendorId, c.family);
            EXPECT_EQ(r->DiskVendorCode, kDiskVendorCodes[c.family]);
            EXPECT_EQ(RateDisk(*r), c.status);
            EXPECT_EQ(r->IsSmartRead, 1);
            EXPECT_EQ(r->IsSmartCorrect, 1);
            EXPECT_EQ(r->IsThresholdCorrect, 1);
            // The identify, then two readings that agree and the thresholds: no enable.
            EXPECT_EQ(Requests().size(), 4u);
        }
    }
}

TEST_F(RealDrivesTest, IdentifyFieldsAgreeWithHdparm) {
    for (const Road& road : kRoads) {
        for (const DriveCase& c : kDriveCases) {
            SCOPED_TRACE(testing::Message() << c.name << " over the " << road.name);
            const ATA_SMART_INFO* r = AddOver(road, c.name);
            ASSERT_NE(r, nullptr);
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

            // Geometry and sector counts; the capacity in use is hdparm's less 49 megabytes.
            EXPECT_EQ(r->Cylinders, HdparmGeometry(hdparm, "cylinders"));
            EXPECT_EQ(r->Heads, HdparmGeometry(hdparm, "heads"));
            EXPECT_EQ(r->Sectors, HdparmGeometry(hdparm, "sectors/track"));
            EXPECT_EQ(std::to_string(r->Lba28Sectors), HdparmValue(hdparm, "LBA    user addressable sectors"));
            const std::string lba48 = HdparmValue(hdparm, "LBA48  user addressable sectors");
            EXPECT_EQ(r->IsLba48Supported, lba48.empty() ? 0 : 1);
            EXPECT_EQ(std::to_string(r->NumberOfSectors), lba48.empty() ? std::to_string(r->Lba28Sectors) : lba48);
            EXPECT_EQ(r->TotalDiskSize + 49, std::stoi(HdparmValue(hdparm, "device size with M = 1000*1000")));
            EXPECT_EQ(r->LogicalSectorSize, 512);
            EXPECT_EQ(r->PhysicalSectorSize, 512);

            // Each feature group counts from the major version that defines it; these drives
            // are all of version 6 or later.
            const auto feature = [&](const std::string& name) { return FeatureLine(hdparm, name); };
            EXPECT_EQ(r->IsApmSupported, feature("Advanced Power Management") != HdparmFeature::Absent);
            EXPECT_EQ(r->IsApmEnabled, feature("Advanced Power Management") == HdparmFeature::Enabled);
            EXPECT_EQ(r->IsAamSupported, feature("Automatic Acoustic Management") != HdparmFeature::Absent);
            EXPECT_EQ(r->IsAamEnabled, feature("Automatic Acoustic Management") == HdparmFeature::Enabled);
            EXPECT_EQ(r->IsNcqSupported, feature("Native Command Queueing") != HdparmFeature::Absent);
            EXPECT_EQ(r->IsTrimSupported,
                      r->AtaMajorVersion >= 7 && feature("TRIM supported") != HdparmFeature::Absent);
            const bool solidState = HdparmValue(hdparm, "Nominal Media Rotation Rate") == "Solid State Device";
            EXPECT_EQ(r->NominalMediaRotationRate == 1, solidState);
        }
    }
}

TEST_F(RealDrivesTest, AttributesAgreeWithSkdump) {
    for (const Road& road : kRoads) {
        for (const DriveCase& c : kDriveCases) {
            SCOPED_TRACE(testing::Message() << c.name << " over the " << road.name);
            const ATA_SMART_INFO* r = AddOver(road, c.name);
            ASSERT_NE(r, nullptr);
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
}

}  // namespace
