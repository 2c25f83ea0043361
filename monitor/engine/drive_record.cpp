/*
 * Defines the lookup tables the engine shares and the starting values of a new drive record. The
 * arrays are indexed by CommandType and DiskVendor, and their sizes come from the COUNT members. A
 * new enum value therefore needs its entry here at the same position; an entry left out stays null
 * rather than failing to compile.
 */
#include "engine/drive_record.h"

namespace oculon {

const std::array<const wchar_t*, CMD_TYPE_COUNT> kCommandTypeCodes = {
    L"un", L"pd", L"sm", L"si", L"sa", L"sp", L"io", L"lo", L"pr", L"jm", L"cy", L"pr",
    L"cs", L"cp", L"wm", L"ns", L"ni", L"sq", L"nj", L"na", L"nr", L"nt", L"mr",
};

const std::array<const wchar_t*, DISK_VENDOR_COUNT> kDiskVendorKeyNames = {
    L"Smart",          L"SmartSsd",       L"SmartMtron",     L"SmartIndlinx",    L"SmartJMicron60x",
    L"SmartIntel",     L"SmartSamsung",   L"SmartSandForce", L"SmartMicron",     L"SmartOcz",
    L"SmartSeagate",   L"SmartWdc",       L"SmartPlextor",   L"SmartSanDisk",    L"SmartOczVector",
    L"SmartToshiba",   L"SmartCorsair",   L"SmartKingston",  L"SmartMicronMU02", L"SmartNVMe",
    L"SmartRealtek",   L"SmartSKhynix",   L"SmartKioxia",    L"SmartSsstc",      L"SmartIntelDc",
    L"SmartApacer",    L"SmartSiliconMotion", L"SmartPhison", L"SmartMarvell",   L"SmartMaxiotek",
    L"SmartYmtc",      L"SmartScy",
};

const std::array<const wchar_t*, DISK_VENDOR_COUNT> kDiskVendorCodes = {
    L"",   L"",   L"mt", L"ix", L"jm", L"il", L"sg", L"sf", L"mi", L"oz", L"st",
    L"wd", L"px", L"sd", L"oz", L"to", L"co", L"ki", L"m2", L"nv", L"re", L"sk",
    L"ki", L"ss", L"id", L"ap", L"sm", L"ph", L"ma", L"mk", L"ym", L"sc",
};

// Only these fields differ from a default-constructed record. The -1 and -1000 values keep a
// not-yet-read value apart from a real zero reading.
void ApplyNewRecordValues(ATA_SMART_INFO& record) {
    record.LogicalSectorSize = 512;
    record.PhysicalSectorSize = 512;
    record.MeasuredPowerOnHours = -1;
    record.DetectedPowerOnHours = -1;
    record.PowerOnRawValue = -1;
    record.PowerOnStartRawValue = -1;
    record.Temperature = -1000;
    record.TemperatureMultiplier = 1.0;
    record.HostWrites = -1;
    record.HostReads = -1;
    record.GBytesErased = -1;
    record.NandWrites = -1;
    record.WearLevelingCount = -1;
    record.Life = -1;
}

}  // namespace oculon
