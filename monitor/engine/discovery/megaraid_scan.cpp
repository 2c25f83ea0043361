// The MegaRAID scan of one SCSI port: the controller's list of physical disks, and a record
// for each disk that answers IDENTIFY DEVICE.
#include <algorithm>
#include <array>
#include <cstdint>
#include <memory>
#include <new>
#include <optional>
#include <span>

#include "engine/ata_smart.h"
#include "engine/wire/little_endian.h"
#include "engine/wire/megaraid_layouts.h"
#include "engine/transports/megaraid_transport.h"
#include "platform/device.h"

namespace oculon {
namespace {

using layout::MegaRaidPhysicalDiskList;
using platform::BOOL;
using platform::FALSE;
using platform::TRUE;

constexpr std::size_t kFirstListSize = 1024;

// The list as fetched into a buffer of its size, with the bytes that came back.
struct DiskList {
    std::unique_ptr<std::uint8_t[]> bytes;
    std::size_t size = 0;
    std::size_t returned = 0;

    std::span<const std::uint8_t> Returned() const { return {bytes.get(), returned}; }
};

std::optional<DiskList> FetchDiskList(platform::HANDLE port, std::size_t size) {
    DiskList list{std::unique_ptr<std::uint8_t[]>(new (std::nothrow) std::uint8_t[size]()), size, 0};
    if (list.bytes == nullptr) return std::nullopt;
    const auto returned = GetMegaRaidPhysicalDiskList(port, std::span(list.bytes.get(), size));
    if (!returned) return std::nullopt;
    list.returned = *returned;
    return list;
}

}  // namespace

BOOL CAtaSmart::AddDiskMegaRaid(int scsiPort) {
    if (CsmiMode == CSMI_MODE_NONE) return FALSE;
    platform::ScopedHandle port(GetCsmiHandle(scsiPort));
    if (!port) return FALSE;

    auto list = FetchDiskList(port.get(), kFirstListSize);
    if (!list) return FALSE;
    if (list->returned >= MegaRaidPhysicalDiskList::Entries) {
        const std::uint32_t totalSize = ReadLe32(list->Returned(), MegaRaidPhysicalDiskList::TotalSize);
        if (totalSize > list->size) {
            // The request brings back at most its data area: a larger list cannot be had.
            if (totalSize > layout::MegaRaidRequest::dataCapacity) return FALSE;
            list = FetchDiskList(port.get(), totalSize);
            if (!list) return FALSE;
        }
    }

    const std::span<const std::uint8_t> bytes = list->Returned();
    std::size_t entries = 0;
    if (bytes.size() >= MegaRaidPhysicalDiskList::Entries) {
        // No more entries than came back, whatever the count says.
        entries = std::min<std::size_t>(ReadLe32(bytes, MegaRaidPhysicalDiskList::Count),
                                        (bytes.size() - MegaRaidPhysicalDiskList::Entries) /
                                            MegaRaidPhysicalDiskList::EntrySize);
    }
    const MegaRaidCommandBlock& identifyBlock = MegaRaidAtaCommandBlock(AtaOperation::IdentifyDevice);
    std::array<BYTE, kIdentifyBlockSize> identify{};
    for (std::size_t i = 0; i < entries; ++i) {
        const std::span<const std::uint8_t> entry =
            bytes.subspan(MegaRaidPhysicalDiskList::Entries + i * MegaRaidPhysicalDiskList::EntrySize,
                          MegaRaidPhysicalDiskList::EntrySize);
        if (entry[MegaRaidPhysicalDiskList::EntryScsiDeviceType] != 0) continue;
        const int deviceId = ReadLe16(entry, MegaRaidPhysicalDiskList::EntryDeviceId);
        if (SendPassThroughMegaRaid(scsiPort, static_cast<BYTE>(deviceId), identify.data(), identifyBlock.data())) {
            AddDisk(-1, scsiPort, deviceId, -1, 0xA0, CMD_TYPE_MEGARAID, identify.data(), -1, nullptr, L"");
        }
    }
    return TRUE;
}

}  // namespace oculon
