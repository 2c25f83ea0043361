/*
 * Picks the header signature for each CSMI control code the engine sends, decides whether a
 * request's outcome shows a driver that speaks CSMI, and fills an STP pass-through request.
 * PutCsmiStpPassThrough copies one phy entity's addressing from a phy-info reply, then a FIS from
 * BuildHostToDeviceFis, then the flags and data length. The caller writes the header, and every
 * byte not set here keeps the zero of the zero-filled request.
 */
#include "engine/wire/csmi_layouts.h"

#include <algorithm>

namespace oculon {
namespace {

struct CodeSignature {
    DWORD controlCode;
    SrbSignature signature;
};

constexpr SrbSignature kCsmiAll = MakeSrbSignature("CSMIALL");
constexpr SrbSignature kCsmiRaid = MakeSrbSignature("CSMIARY");
constexpr SrbSignature kCsmiSas = MakeSrbSignature("CSMISAS");

// CsmiSignature searches this table linearly, so any code besides these five yields no signature.
constexpr CodeSignature kCsmiSignatures[] = {
    {CC_CSMI_SAS_GET_DRIVER_INFO, kCsmiAll}, {CC_CSMI_SAS_GET_RAID_INFO, kCsmiRaid},
    {CC_CSMI_SAS_GET_RAID_CONFIG, kCsmiRaid}, {CC_CSMI_SAS_GET_PHY_INFO, kCsmiSas},
    {CC_CSMI_SAS_STP_PASSTHRU, kCsmiSas},
};

constexpr std::uint8_t kFisRegisterHostToDevice = 0x27;
constexpr std::uint8_t kFisCommandBit = 0x80;
constexpr std::uint8_t kFisDevice = 0xA0;

}  // namespace

std::optional<SrbSignature> CsmiSignature(DWORD controlCode) {
    for (const CodeSignature& entry : kCsmiSignatures) {
        if (entry.controlCode == controlCode) return entry.signature;
    }
    return std::nullopt;
}

bool CsmiRequestCounts(platform::BOOL result, DWORD error) {
    // A nonzero result counts whatever error holds; only the three no-CSMI errors keep a failure
    // from counting.
    if (result) return true;
    return error != platform::ERROR_INVALID_FUNCTION && error != platform::ERROR_NOT_SUPPORTED &&
           error != platform::ERROR_DEV_NOT_EXIST;
}

std::array<std::uint8_t, 20> BuildHostToDeviceFis(const AtaRegisters& registers) {
    std::array<std::uint8_t, 20> fis{};
    fis[0] = kFisRegisterHostToDevice;
    fis[1] = kFisCommandBit;
    fis[2] = registers.command;
    fis[3] = registers.features;
    fis[5] = registers.cylinderLow;
    fis[6] = registers.cylinderHigh;
    fis[7] = kFisDevice;
    return fis;
}

void PutCsmiStpPassThrough(std::span<std::uint8_t> request, CsmiPhyEntityBytes phyEntity, const AtaRegisters& registers,
                           DWORD dataLength) {
    using layout::CsmiPhyEntity;
    using layout::CsmiStpPassThrough;
    // The phy identifier sent is the attached device's own (entity byte 56), not the phy's.
    request[CsmiStpPassThrough::PhyIdentifier] = phyEntity[CsmiPhyEntity::AttachedPhyIdentifier];
    request[CsmiStpPassThrough::PortIdentifier] = phyEntity[CsmiPhyEntity::PortIdentifier];
    // Eight bytes from entity offset 48 land at request offset 32.
    std::copy_n(phyEntity.begin() + CsmiPhyEntity::AttachedSasAddress, 8,
                request.begin() + CsmiStpPassThrough::DestinationSasAddress);
    const auto fis = BuildHostToDeviceFis(registers);
    std::copy(fis.begin(), fis.end(), request.begin() + CsmiStpPassThrough::CommandFis);
    PutLe32(request, CsmiStpPassThrough::Flags, kCsmiStpReadPio);
    PutLe32(request, CsmiStpPassThrough::DataLength, dataLength);
}

}  // namespace oculon
