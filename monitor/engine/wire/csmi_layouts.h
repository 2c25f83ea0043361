// The CSMI requests of RAID drivers: miniport requests whose signature follows the control
// code, and the STP pass-through that carries one ATA command to a SATA drive on one phy.
// No field is pointer-sized, so every build sends the same bytes.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>

#include "engine/wire/miniport_layouts.h"
#include "platform/types.h"

namespace oculon {

inline constexpr DWORD CC_CSMI_SAS_GET_DRIVER_INFO = 1;
inline constexpr DWORD CC_CSMI_SAS_GET_RAID_INFO = 10;
inline constexpr DWORD CC_CSMI_SAS_GET_RAID_CONFIG = 11;
inline constexpr DWORD CC_CSMI_SAS_GET_PHY_INFO = 20;
inline constexpr DWORD CC_CSMI_SAS_STP_PASSTHRU = 25;

inline constexpr DWORD kCsmiTimeOutSeconds = 60;

// The signature of a control code; none for the codes the engine never sends.
std::optional<SrbSignature> CsmiSignature(DWORD controlCode);

// Whether a CSMI request counts as answered: the request succeeded, or it failed with an
// error other than those of a driver that has no CSMI (invalid function, not supported, no
// such device). The driver's return code in the header is not looked at.
bool CsmiRequestCounts(platform::BOOL result, DWORD error);

namespace layout {

// CSMI_SAS_PHY_ENTITY, as the driver returns it: the phy's identification, its port, and the
// identification of the device attached to it.
struct CsmiPhyEntity {
    static constexpr std::size_t PortIdentifier = 28;
    static constexpr std::size_t Attached = 36;
    static constexpr std::size_t AttachedSasAddress = Attached + 12;  // 8 bytes
    static constexpr std::size_t AttachedPhyIdentifier = Attached + 20;
    static constexpr std::size_t size = Attached + 28;
};
static_assert(CsmiPhyEntity::AttachedSasAddress == 48 && CsmiPhyEntity::AttachedPhyIdentifier == 56);
static_assert(CsmiPhyEntity::size == 64);

// CSMI_SAS_STP_PASSTHRU_BUFFER: the header, the parameters, the status the driver fills, and
// the data.
struct CsmiStpPassThrough {
    static constexpr std::size_t PhyIdentifier = SrbIoControl::size;
    static constexpr std::size_t PortIdentifier = PhyIdentifier + 1;
    static constexpr std::size_t ConnectionRate = PortIdentifier + 1;
    static constexpr std::size_t DestinationSasAddress = ConnectionRate + 2;  // 8 bytes
    static constexpr std::size_t CommandFis = DestinationSasAddress + 8 + 4;  // 20 bytes
    static constexpr std::size_t Flags = CommandFis + 20;
    static constexpr std::size_t DataLength = Flags + 4;
    static constexpr std::size_t Status = DataLength + 4;  // 92 bytes
    static constexpr std::size_t data = Status + 92;
    // The whole request for a data length: the data area is padded to a 32-bit word.
    static constexpr std::size_t SizeFor(std::size_t dataLength) { return data + 4 + dataLength; }
};
static_assert(CsmiStpPassThrough::DestinationSasAddress == 32 && CsmiStpPassThrough::CommandFis == 44);
static_assert(CsmiStpPassThrough::Flags == 64 && CsmiStpPassThrough::DataLength == 68);
static_assert(CsmiStpPassThrough::Status == 72 && CsmiStpPassThrough::data == 164);
static_assert(CsmiStpPassThrough::SizeFor(512) == 680);

// The requests of the RAID scan: the driver's information, the RAID information, the
// configuration of one RAID set and the phy information, each a header and its block.
struct CsmiDriverInfo {
    static constexpr std::size_t Name = SrbIoControl::size;  // zero-terminated, 81 bytes
    static constexpr std::size_t NameSize = 81;
    static constexpr std::size_t size = Name + 2 * NameSize + 12;
};
static_assert(CsmiDriverInfo::size == 202);

struct CsmiRaidInfo {
    static constexpr std::size_t NumberOfRaidSets = SrbIoControl::size;
    static constexpr std::size_t MaximumDrivesPerSet = NumberOfRaidSets + 4;
    static constexpr std::size_t MaximumPhysicalDrives = NumberOfRaidSets + 36;
    static constexpr std::size_t size = SrbIoControl::size + 100;
};
static_assert(CsmiRaidInfo::MaximumDrivesPerSet == 32 && CsmiRaidInfo::MaximumPhysicalDrives == 64);
static_assert(CsmiRaidInfo::size == 128);

// The configuration of one set: its drive entries follow the set's own fields.
struct CsmiRaidConfig {
    static constexpr std::size_t RaidSetIndex = SrbIoControl::size;
    static constexpr std::size_t Drives = SrbIoControl::size + 36;
    static constexpr std::size_t DriveSize = 136;
    static constexpr std::size_t DriveModel = 0;       // a drive entry is present when this byte is not 0
    static constexpr std::size_t DriveSasAddress = 88;  // 8 bytes
    // The request as the scan sizes it: room for every set's drives and 200 bytes.
    static constexpr std::size_t fixedSize = 200;
};
static_assert(CsmiRaidConfig::Drives == 64);

struct CsmiPhyInfo {
    static constexpr std::size_t NumberOfPhys = SrbIoControl::size;  // 8 bits
    static constexpr std::size_t PhyEntities = NumberOfPhys + 4;
    static constexpr std::size_t capacity = 32;
    static constexpr std::size_t size = PhyEntities + capacity * CsmiPhyEntity::size;
};
static_assert(CsmiPhyInfo::PhyEntities == 32 && CsmiPhyInfo::size == 2080);

}  // namespace layout

// CSMI_SAS_STP_READ | CSMI_SAS_STP_PIO: every command is sent so, the non-data enable too.
inline constexpr DWORD kCsmiStpReadPio = 0x11;

using CsmiPhyEntityBytes = std::span<const std::uint8_t, layout::CsmiPhyEntity::size>;

// A register host-to-device FIS for one command. It carries the command, the features and the
// LBA mid and high registers, always device A0h, and neither sector count nor LBA low.
std::array<std::uint8_t, 20> BuildHostToDeviceFis(const AtaRegisters& registers);

// The parameters of an STP pass-through to the device on that phy, after the header (which
// the CSMI request fills); `request` is SizeFor(dataLength) bytes, zero-filled.
void PutCsmiStpPassThrough(std::span<std::uint8_t> request, CsmiPhyEntityBytes phyEntity, const AtaRegisters& registers,
                           DWORD dataLength);

}  // namespace oculon
