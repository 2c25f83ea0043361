// What the record of an ATA drive takes from its IDENTIFY DEVICE data: the identity texts,
// the versions and transfer modes, the feature flags, the geometry and the capacities.
//
// The texts and the geometry are read from a working copy of the 512 bytes, which these
// steps change (control characters, byte order, clamped words); the record's IdentifyDevice
// keeps the bytes as the drive sent them, and every other word is read from it.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

#include "engine/drive_record.h"

namespace oculon {

inline constexpr std::size_t kAtaIdentifySize = 512;
using IdentifyBytes = std::array<BYTE, kAtaIdentifySize>;

// The 512 bytes added up modulo 256: 0 for data whose checksum is sound.
BYTE IdentifyByteSum(const IdentifyBytes& identify);

// Screens the serial number, firmware and model fields in turn: the first control character
// (1 to 31) of a field becomes a blank and ends that field's screening. False when a DEL
// comes first in a field.
bool ScreenIdentifyTexts(IdentifyBytes& identify);

// The texts of the three fields, without and with the byte swap of their words; the fields of
// the working copy are swapped in place.
void ReadIdentifyTexts(IdentifyBytes& identify, ATA_SMART_INFO& asi);

// ATA major and minor version, transfer modes and interface, and the power-on counter's unit.
void ReadVersionsAndModes(ATA_SMART_INFO& asi);

// The feature flags, each group only from the ATA major version that defines its words.
void ReadFeatureFlags(ATA_SMART_INFO& asi);

// Cylinders, heads and sectors per track after their clamps (the working copy is clamped too);
// a clamp marks the identify data as incorrect.
void ReadGeometry(IdentifyBytes& identify, ATA_SMART_INFO& asi);

// The 28-bit and 48-bit sector counts, the sector sizes and the forced S.M.A.R.T. read.
void ReadSectorCounts(ATA_SMART_INFO& asi);

// Sector count in use and the capacities in decimal megabytes, from the geometry and the
// sector counts read before; computed in 64 bits, stored in the members' 32 bits.
void ComputeCapacities(ATA_SMART_INFO& asi);

}  // namespace oculon
