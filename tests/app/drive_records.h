// Drive records for the window's tests: real drives of the fixtures read through the
// interpretation, and a hand-made NVMe record with its 15 pseudo attributes.
#pragma once

#include <fstream>
#include <iterator>
#include <memory>
#include <string>

#include "../engine/drive_pipeline.h"
#include "engine/drive_record.h"

namespace testsupport {

inline std::string ReadFixture(const std::string& path) {
    std::ifstream in(std::string(OCULON_TEST_DATA_DIR) + "/" + path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// A drive of tests/fixtures/drives/ata-libatasmart, by its folder name; null when its blocks
// are missing.
inline std::unique_ptr<oculon::ATA_SMART_INFO> FixtureDrive(const std::string& name) {
    const std::string folder = "drives/ata-libatasmart/drives/" + name + "/";
    const std::string identify = ReadFixture(folder + "identify.bin");
    const std::string data = ReadFixture(folder + "smart.bin");
    const std::string thresholds = ReadFixture(folder + "thresholds.bin");
    if (identify.size() != 512 || data.size() != 512 || thresholds.size() != 512) return nullptr;
    const auto bytes = [](const std::string& block) { return reinterpret_cast<const std::uint8_t*>(block.data()); };
    return test::ReadDrive({bytes(identify), bytes(data), bytes(thresholds)});
}

// An NVMe record as its builder leaves it: pseudo attributes 1 to 15, entry i with raw byte 0
// set to `firstRaw` + i, the spare above its threshold.
inline oculon::ATA_SMART_INFO NvmeRecord(const std::wstring& model, int life, int firstRaw = 0) {
    using namespace oculon;
    ATA_SMART_INFO asi;
    ApplyNewRecordValues(asi);
    asi.Model = model;
    asi.SerialNumber = L"S4EWNX0N123456";
    asi.FirmwareRev = L"2B2QEXM7";
    asi.Interface = L"NVM Express";
    asi.CurrentTransferMode = L"PCIe 3.0 x4";
    asi.MaxTransferMode = L"PCIe 3.0 x4";
    asi.InterfaceType = INTERFACE_TYPE_NVME;
    asi.DiskVendorId = DISK_VENDOR_NVME;
    asi.CommandType = CMD_TYPE_NVME_STORAGE_QUERY;
    asi.IsNVMeRecord = asi.IsSmartCorrect = asi.IsThresholdCorrect = asi.IsSsd = 1;
    asi.AttributeCount = 15;
    for (int i = 0; i < 15; ++i) {
        asi.Attribute[i].Id = static_cast<BYTE>(i + 1);
        asi.Attribute[i].RawValue[0] = static_cast<BYTE>(firstRaw + i);
    }
    asi.Attribute[0].RawValue[0] = 0;    // no critical warning
    asi.Attribute[2].RawValue[0] = 100;  // available spare
    asi.Attribute[3].RawValue[0] = 10;   // its threshold
    asi.Temperature = 38;
    asi.Life = life;
    return asi;
}

}  // namespace testsupport
