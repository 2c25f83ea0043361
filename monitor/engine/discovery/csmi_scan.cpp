// The CSMI RAID scan of one SCSI port: the phys of the controller, each drive that answers
// added as a RAID member, and the NVMe members of its RAID sets through Intel RST.
#include <algorithm>
#include <array>
#include <cstdint>
#include <memory>
#include <new>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "engine/ata_smart.h"
#include "engine/wire/csmi_layouts.h"
#include "engine/wire/little_endian.h"
#include "engine/diagnostic_log.h"
#include "platform/device.h"

namespace oculon {
namespace {

using layout::CsmiDriverInfo;
using layout::CsmiPhyEntity;
using layout::CsmiPhyInfo;
using layout::CsmiRaidConfig;
using layout::CsmiRaidInfo;
using layout::SrbIoControl;
using platform::BOOL;
using platform::DWORD;
using platform::FALSE;
using platform::TRUE;

// A configuration request of more than this is not sent: no RAID set of a real controller
// comes near it, and a driver's counts must not decide how much the scan allocates.
constexpr std::uint64_t kRaidConfigLimit = 1u << 20;

// The port byte of a RAID member: the third byte of its SAS address, in its drive entry and in
// the attached device's address of a phy entity.
constexpr std::size_t kMemberPortInSasAddress = 2;

// A CSMI request sent with its header and the whole buffer each way; the bytes that came back
// when it counts under the error rule, a failure that counts included (a driver may hand its
// answer back with an error such as ERROR_MORE_DATA).
std::optional<DWORD> SendCsmiRequest(platform::HANDLE port, DWORD controlCode, std::span<std::uint8_t> request) {
    const auto size = static_cast<DWORD>(request.size());
    PutSrbIoControl(request, *CsmiSignature(controlCode), kCsmiTimeOutSeconds, controlCode, 0,
                    size - static_cast<DWORD>(SrbIoControl::size));
    DWORD returned = 0;
    const BOOL result =
        platform::DeviceIoControl(port, IOCTL_SCSI_MINIPORT, request.data(), size, request.data(), size, &returned);
    if (!CsmiRequestCounts(result, result ? platform::ERROR_SUCCESS : platform::GetLastError())) return std::nullopt;
    return std::min(returned, size);
}

// The size of the configuration request for these counts; none above the limit. Each set
// costs a request, so a set count counts as if each set held a drive at least.
std::optional<std::size_t> RaidConfigSize(std::uint32_t sets, std::uint32_t drivesPerSet) {
    const std::uint64_t entries = std::uint64_t{sets} * std::max<std::uint64_t>(drivesPerSet, 1);
    if (entries > (kRaidConfigLimit - CsmiRaidConfig::fixedSize) / CsmiRaidConfig::DriveSize) return std::nullopt;
    return static_cast<std::size_t>(std::uint64_t{sets} * drivesPerSet * CsmiRaidConfig::DriveSize +
                                    CsmiRaidConfig::fixedSize);
}

// The port bytes of every present drive entry of every set, in order; none when a request
// failed or the configuration cannot be asked for.
std::optional<std::vector<std::uint8_t>> RaidMemberPorts(platform::HANDLE port, std::uint32_t sets,
                                                         std::uint32_t drivesPerSet) {
    const auto size = RaidConfigSize(sets, drivesPerSet);
    if (!size) return std::nullopt;
    const std::unique_ptr<std::uint8_t[]> buffer(new (std::nothrow) std::uint8_t[*size]);
    if (buffer == nullptr) return std::nullopt;
    const std::span<std::uint8_t> request(buffer.get(), *size);
    std::vector<std::uint8_t> members;
    for (std::uint32_t set = 0; set < sets; ++set) {
        std::fill(request.begin(), request.end(), std::uint8_t{0});
        PutLe32(request, CsmiRaidConfig::RaidSetIndex, set);
        const auto returned = SendCsmiRequest(port, CC_CSMI_SAS_GET_RAID_CONFIG, request);
        if (!returned) return std::nullopt;
        // Every entry the set may hold, whatever its drive count says; none past what came back.
        for (std::uint32_t drive = 0; drive < drivesPerSet; ++drive) {
            const std::size_t at = CsmiRaidConfig::Drives + std::size_t{drive} * CsmiRaidConfig::DriveSize;
            if (at + CsmiRaidConfig::DriveSize > *returned) break;
            if (request[at + CsmiRaidConfig::DriveModel] == 0) continue;
            members.push_back(request[at + CsmiRaidConfig::DriveSasAddress + kMemberPortInSasAddress]);
        }
    }
    return members;
}

// The phy information from its count on: the count, then the 32 entities.
using PhyTable = std::array<std::uint8_t, CsmiPhyInfo::size - CsmiPhyInfo::NumberOfPhys>;
constexpr std::size_t kTableCount = 0;
constexpr std::size_t kTableEntities = CsmiPhyInfo::PhyEntities - CsmiPhyInfo::NumberOfPhys;

std::uint8_t* Entity(PhyTable& table, std::size_t index) {
    return table.data() + kTableEntities + index * CsmiPhyEntity::size;
}

// The rcraid driver reports fewer phys than it serves: it gets as many as its maximum, each
// with its index as port and phy identifier, the missing ones copied from the first. The
// table holds 32.
void FillRcraidPhys(PhyTable& table, std::uint32_t maximumPhysicalDrives) {
    const std::size_t phys = std::min<std::size_t>(maximumPhysicalDrives, CsmiPhyInfo::capacity);
    for (std::size_t i = 0; i < phys; ++i) {
        if (i >= table[kTableCount]) std::copy_n(Entity(table, 0), CsmiPhyEntity::size, Entity(table, i));
        Entity(table, i)[CsmiPhyEntity::PortIdentifier] = static_cast<std::uint8_t>(i);
        Entity(table, i)[CsmiPhyEntity::AttachedPhyIdentifier] = static_cast<std::uint8_t>(i);
    }
    table[kTableCount] = static_cast<std::uint8_t>(phys);
}

std::string_view DriverName(std::span<const std::uint8_t> driverInfo) {
    const auto* name = reinterpret_cast<const char*>(driverInfo.data() + CsmiDriverInfo::Name);
    return std::string_view(name, std::find(name, name + CsmiDriverInfo::NameSize, '\0') - name);
}

}  // namespace

BOOL CAtaSmart::AddDiskCsmi(int scsiPort) {
    if (CsmiMode == CSMI_MODE_NONE) return FALSE;
    platform::ScopedHandle port(GetCsmiHandle(scsiPort));
    if (!port) return FALSE;
    const auto fail = [&](const wchar_t* step) {
        port.reset();
        WriteDiagnosticLine(step);
        return FALSE;
    };

    std::array<std::uint8_t, CsmiDriverInfo::size> driverInfo{};
    if (!CsmiIoctl(port.get(), CC_CSMI_SAS_GET_DRIVER_INFO, driverInfo.data(), static_cast<int>(driverInfo.size()))) {
        return fail(L"FAILED: CC_CSMI_SAS_GET_DRIVER_INFO");
    }
    std::array<std::uint8_t, CsmiRaidInfo::size> raidInfo{};
    if (!CsmiIoctl(port.get(), CC_CSMI_SAS_GET_RAID_INFO, raidInfo.data(), static_cast<int>(raidInfo.size()))) {
        return fail(L"FAILED: CC_CSMI_SAS_GET_RAID_INFO");
    }
    const auto members = RaidMemberPorts(port.get(), ReadLe32(raidInfo, CsmiRaidInfo::NumberOfRaidSets),
                                         ReadLe32(raidInfo, CsmiRaidInfo::MaximumDrivesPerSet));
    if (!members) return fail(L"FAILED: CC_CSMI_SAS_GET_RAID_CONFIG");
    std::array<std::uint8_t, CsmiPhyInfo::size> phyInfo{};
    if (!SendCsmiRequest(port.get(), CC_CSMI_SAS_GET_PHY_INFO, phyInfo)) return fail(L"FAILED: CC_CSMI_SAS_GET_PHY_INFO");

    PhyTable phys;
    std::copy_n(phyInfo.begin() + CsmiPhyInfo::NumberOfPhys, phys.size(), phys.begin());
    std::array<BYTE, kIdentifyBlockSize> identify{};
    if (DriverName(driverInfo) == "rcraid") {
        FillRcraidPhys(phys, ReadLe32(raidInfo, CsmiRaidInfo::MaximumPhysicalDrives));
    } else {
        for (const std::uint8_t member : *members) {
            // A member whose namespace cannot be read has no size, whatever the one before had.
            int diskSize = 0;
            if (DoIdentifyDeviceNVMeIntelRst(-1, scsiPort, member, identify.data(), &diskSize)) {
                AddDiskNVMe(-1, scsiPort, member, 0, 0, CMD_TYPE_NVME_INTEL_RST, identify.data(), &diskSize, L"");
            }
        }
    }

    const std::size_t count = phys[kTableCount];
    if (count >= 1 && count <= CsmiPhyInfo::capacity) {
        for (std::size_t k = 0; k < count; ++k) {
            const BYTE* entity = Entity(phys, k);
            if (CsmiMode == CSMI_MODE_RAID) {
                const std::uint8_t attachedPort = entity[CsmiPhyEntity::AttachedSasAddress + kMemberPortInSasAddress];
                if (std::find(members->begin(), members->end(), attachedPort) == members->end()) continue;
            }
            if (DoIdentifyDeviceCsmi(scsiPort, entity, identify.data())) {
                AddDisk(-1, scsiPort, -1, -1, 0xA0, CMD_TYPE_CSMI, identify.data(), 0, entity, L"");
            }
        }
    }
    return TRUE;
}

}  // namespace oculon
