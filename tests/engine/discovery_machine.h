// A fresh simulated machine for each discovery, the drives and WMI objects the tests put in it,
// and what the tests read back: the log since the machine was made, the queries sent, and the
// members that discovery fills.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <optional>
#include <string>
#include <tuple>
#include <vector>

#include "ata_transport_fixture.h"
#include "engine/ata_smart.h"
#include "diagnostic_capture.h"
#include "engine/diagnostic_log.h"
#include "platform/text.h"
#include "sim/devices/ata_physical_drive.h"
#include "sim/machine.h"
#include "sim/machine_file.h"

namespace discovery_test {

// The expected lines appear in the log in this order, others between them.
inline testing::AssertionResult InOrder(const std::vector<std::wstring>& log, const std::vector<std::wstring>& expected) {
    auto at = log.begin();
    for (const std::wstring& line : expected) {
        at = std::find(at, log.end(), line);
        if (at == log.end()) return testing::AssertionFailure() << "missing, or out of order: " << platform::WideToUtf8(line);
        ++at;
    }
    return testing::AssertionSuccess();
}

// The data files of a machine file, named by their paths below monitor/demo/drives/.
inline sim::DataFileRead ReadDemoDrive(std::string_view name, std::size_t limit) {
    std::ifstream in(std::filesystem::path(OCULON_DEMO_DIR) / "drives" / std::string(name), std::ios::binary);
    if (!in) return {{}, "is missing"};
    std::vector<std::uint8_t> bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    if (bytes.size() > limit + 1) bytes.resize(limit + 1);
    return {std::move(bytes), ""};
}

// A Win32_DiskDrive object; a property left empty is not in the object.
struct WmiDisk {
    std::wstring deviceId;
    std::wstring model;
    std::wstring mediaType = L"Fixed hard disk media";
    std::wstring interfaceType = L"IDE";
    std::wstring pnpDeviceId;
    std::wstring size = L"500105249280";
    std::optional<int> scsiPort = 0;
};

// What discovery leaves in the engine's members, to compare two runs.
struct Members {
    std::vector<std::wstring> models;
    std::vector<std::tuple<std::wstring, int, int>> externalDisks;
    std::wstring controllerMap;
    std::vector<std::vector<std::wstring>> lists;
    std::vector<std::uint32_t> siliconImageTypes;
    std::vector<std::int32_t> blackPhysicalDrives;
    int flags = 0;

    bool operator==(const Members&) const = default;
};

class DiscoveryTest : public ::testing::Test {
protected:
    DiscoveryTest() { Reset(); }

    // A new machine and engine; the log starts anew.
    void Reset() {
        smart_.reset();
        active_.reset();
        machine_.reset();
        machine_ = std::make_unique<sim::Machine>();
        active_ = std::make_unique<sim::ScopedActiveMachine>(*machine_);
        smart_ = std::make_unique<oculon::CAtaSmart>();
        ClearLog();
    }

    // A new machine described by a machine file whose data files are the demo machine's drives.
    void Load(std::string_view json) {
        Reset();
        const sim::MachineFileResult loaded = sim::LoadMachineJson(*machine_, json, ReadDemoDrive);
        ASSERT_TRUE(loaded.ok) << loaded.error;
    }

    sim::Machine& machine() { return *machine_; }
    oculon::CAtaSmart& smart() { return *smart_; }

    void Discover() { smart_->Init(1, 0, 0, 0, 1, 0); }

    std::vector<std::wstring> Log() const {
        const std::vector<std::wstring> all = log_.Messages();
        return std::vector<std::wstring>(all.begin() + static_cast<std::ptrdiff_t>(std::min(logStart_, all.size())),
                                         all.end());
    }
    void ClearLog() { logStart_ = log_.Messages().size(); }

    // The real drive of the fixtures, internal, as "\\.\PhysicalDriveN".
    std::shared_ptr<sim::AtaPhysicalDrive> AddAtaDrive(int drive, const std::string& name) {
        auto device = std::make_shared<sim::AtaPhysicalDrive>(
            std::make_shared<sim::AtaDrive>(ata_transport_test::RealDriveBlocks(name)));
        machine_->AddDevice(L"\\\\.\\PhysicalDrive" + std::to_wstring(drive), device);
        return device;
    }

    void AddWmiDisk(const WmiDisk& disk) {
        using platform::WmiValue;
        sim::WmiObjectData object{sim::kWmiCimv2, L"Win32_DiskDrive", {}};
        const auto text = [&](const wchar_t* name, const std::wstring& value) {
            if (!value.empty()) object.Set(name, WmiValue::Text(value));
        };
        text(L"Size", disk.size);
        text(L"DeviceID", disk.deviceId);
        text(L"Model", disk.model);
        text(L"FirmwareRevision", L"CR100-12");
        if (disk.scsiPort) {
            object.Set(L"SCSIPort", WmiValue::Integer(platform::VT_I4, *disk.scsiPort));
            object.Set(L"SCSITargetId", WmiValue::Integer(platform::VT_I4, 0));
            object.Set(L"SCSIBus", WmiValue::Integer(platform::VT_I4, 0));
        }
        text(L"MediaType", disk.mediaType);
        text(L"InterfaceType", disk.interfaceType);
        text(L"PNPDeviceID", disk.pnpDeviceId);
        machine_->wmi().Add(std::move(object));
    }

    // An NVIDIA IDE controller with a disk, a UAS controller with a disk, and a USB controller
    // with a bridge and the storage device behind it.
    void AddControllers() {
        AddController(L"Win32_IDEController", L"Win32_IDEControllerDevice", L"NVIDIA nForce Serial ATA Controller",
                      L"PCI\\VEN_10DE&DEV_0266&SUBSYS_CB8410DE&REV_A1\\3&2411E6FE&0&41",
                      {{L"IDE\\DISKST3500418AS_____CC38\\5&1C2D&0&0.0.0", L"ST3500418AS"}});
        AddController(L"Win32_SCSIController", L"Win32_SCSIControllerDevice", L"USB Attached SCSI (UAS) Mass Storage Device",
                      L"USB\\VID_174C&PID_55AA\\MSFT30123456789B",
                      {{L"SCSI\\DISK&VEN_ASMT&PROD_2115\\7&35D1E3E&0&000000", L"ASMT 2115 SCSI Disk Device"}});
        AddController(L"Win32_USBController", L"Win32_USBControllerDevice", L"Intel(R) USB 3.0 eXtensible Host Controller",
                      L"PCI\\VEN_8086&DEV_1E31&SUBSYS_1E311043&REV_04\\3&11583659&0&A0",
                      {{L"USB\\VID_152D&PID_0578\\000000000000", L"USB Mass Storage Device"},
                       {L"USBSTOR\\DISK&VEN_JMICRON&PROD_TECH&REV_0508\\000000000000&0", L"JMicron Tech USB Device"}});
    }

    void AddController(const wchar_t* className, const wchar_t* assocClass, const std::wstring& name,
                       const std::wstring& deviceId, const std::vector<std::pair<std::wstring, std::wstring>>& devices) {
        using platform::WmiValue;
        machine_->wmi().Add(sim::WmiObjectData{
            sim::kWmiCimv2, className, {{L"Name", WmiValue::Text(name)}, {L"DeviceID", WmiValue::Text(deviceId)}}});
        for (const auto& [id, deviceName] : devices) {
            machine_->wmi().Add(sim::WmiObjectData{
                sim::kWmiCimv2, L"Win32_PnPEntity", {{L"Name", WmiValue::Text(deviceName)}, {L"DeviceID", WmiValue::Text(id)}}});
            machine_->wmi().Add(sim::WmiAssociationData{sim::kWmiCimv2, assocClass, className, deviceId, L"Win32_PnPEntity", id});
        }
    }

    // The log line of the controller map, as the log writes it: without carriage returns.
    std::wstring ControllerMapLine() const {
        std::wstring line = L"--ControllerMap--\n" + smart_->ControllerMap;
        std::erase(line, L'\r');
        return line;
    }

    // The top-level queries, in the order sent.
    std::vector<std::wstring> TopLevelQueriesSent() const {
        std::vector<std::wstring> queries;
        for (const sim::TraceEntry& entry : machine_->trace().Calls("ExecQuery")) {
            if (!entry.text.starts_with(L"ASSOCIATORS OF")) queries.push_back(entry.text);
        }
        return queries;
    }

    Members Snapshot() const {
        Members members;
        for (const auto& record : smart_->vars) members.models.push_back(record.Model);
        for (const auto& disk : smart_->ExternalDisks) {
            members.externalDisks.emplace_back(disk.EnclosureName, disk.UsbVendorId, disk.UsbProductId);
        }
        members.controllerMap = smart_->ControllerMap;
        members.lists = {smart_->BlackIdeControllers, smart_->BlackScsiControllers, smart_->SiliconImageControllers,
                         smart_->UaspControllers};
        members.siliconImageTypes = smart_->SiliconImageTypes;
        members.blackPhysicalDrives = smart_->BlackPhysicalDrives;
        members.flags = smart_->HasNvidiaController * 2 + smart_->HasMarvellController;
        return members;
    }

private:
    oculon::ScopedDiagnosticCapture log_;
    std::size_t logStart_ = 0;
    std::unique_ptr<sim::Machine> machine_;
    std::unique_ptr<sim::ScopedActiveMachine> active_;
    std::unique_ptr<oculon::CAtaSmart> smart_;
};

}  // namespace discovery_test
