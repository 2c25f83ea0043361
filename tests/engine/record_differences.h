// The members in which two drive records differ, by name: every member of ATA_SMART_INFO.
#pragma once

#include <cstring>
#include <string>
#include <vector>

#include "engine/drive_record.h"

namespace test {

// List of the plain members, each handed to X in turn: a caller defines X as one check and the
// list expands to that check once per name, in this order. A member left out of this list and the
// next is never compared.
#define OCULON_RECORD_VALUES(X)                                                                                     \
    X(IsSmartRead) X(IsIdentifyIncorrect) X(IsSmartCorrect) X(IsThresholdCorrect) X(IsChecksumError)              \
    X(IsThresholdIgnored) X(IsSandForce) X(IsSmartReadForced) X(IsSmartUnreliable) X(IsSmartSupported)             \
    X(IsLba48Supported) X(IsAamSupported) X(IsApmSupported) X(IsAamEnabled) X(IsApmEnabled) X(IsNcqSupported)       \
    X(IsNvCacheSupported) X(IsDeviceSleepSupported) X(IsMaxtorMinute) X(IsSsd) X(IsTrimSupported)                  \
    X(IsVolatileWriteCache) X(IsNVMeRecord) X(IsUasp) X(PhysicalDriveId) X(ScsiPort) X(ScsiTargetId) X(ScsiBus)    \
    X(SiliconImageType) X(TotalDiskSize) X(Cylinders) X(Heads) X(Sectors) X(Lba28Sectors) X(Lba48Sectors)          \
    X(NumberOfSectors) X(DiskSizeChs) X(DiskSizeLba28) X(DiskSizeLba48) X(LogicalSectorSize) X(PhysicalSectorSize) \
    X(DiskSizeWmi) X(BufferSize) X(NvCacheSize) X(TransferModeType) X(MeasuredTimeUnitType)                        \
    X(DetectedTimeUnitType) X(AttributeCount) X(MeasuredPowerOnHours) X(DetectedPowerOnHours) X(PowerOnRawValue)  \
    X(PowerOnStartRawValue) X(PowerCycleCount) X(Temperature) X(TemperatureMultiplier)                             \
    X(NominalMediaRotationRate) X(HostWrites) X(HostReads) X(GBytesErased) X(NandWrites) X(WearLevelingCount)      \
    X(Life) X(FlagLifeRawValue) X(FlagLifeRawValueIncrement) X(FlagLifeRawHundredths) X(FlagLifeRawByte1)          \
    X(FlagLifeAttributeE9) X(AtaMajorVersion) X(DriveLetterMap) X(InterfaceType) X(CommandType)                    \
    X(HostReadsWritesUnit) X(DiskVendorId) X(UsbVendorId) X(UsbProductId) X(Target) X(SerialNumber)                 \
    X(SerialNumberReverse) X(FirmwareRev) X(FirmwareRevReverse) X(Model) X(ModelReverse) X(WmiModel)                \
    X(ModelSerial) X(DriveMap) X(MaxTransferMode) X(CurrentTransferMode) X(MajorVersion) X(MinorVersion)           \
    X(Interface) X(EnclosureName) X(CommandTypeString) X(DiskVendorCode) X(FormFactor) X(PnpDeviceId)              \
    X(SmartKeyName)

// The byte blocks and entry tables, compared byte for byte (the entries are packed).
#define OCULON_RECORD_BLOCKS(X) \
    X(IdentifyDevice) X(SmartReadData) X(SmartReadThreshold) X(Attribute) X(Threshold) X(CsmiPhyEntity)

// Returns the names of the members whose contents differ between a and b: values first in list
// order, then blocks. An empty vector means every listed member is equal. A member that differs
// appears once, so the size of the result counts the differing members.
inline std::vector<std::string> RecordDifferences(const oculon::ATA_SMART_INFO& a, const oculon::ATA_SMART_INFO& b) {
    std::vector<std::string> differences;
// Written as a negated == so that a member's type needs only operator==; #member turns the name
// into the string that is reported.
#define OCULON_COMPARE_VALUE(member) \
    if (!(a.member == b.member)) differences.push_back(#member);
// sizeof of the array member covers the whole array in bytes. a and b have the same type, so the
// size holds for both. Packed entries leave no padding that could differ while the values agree.
#define OCULON_COMPARE_BLOCK(member) \
    if (std::memcmp(a.member, b.member, sizeof(a.member)) != 0) differences.push_back(#member);
    // Each expansion emits one if statement per member. The two helper macros are undefined right
    // after, so they do not leak into files that include this header.
    OCULON_RECORD_VALUES(OCULON_COMPARE_VALUE)
    OCULON_RECORD_BLOCKS(OCULON_COMPARE_BLOCK)
#undef OCULON_COMPARE_VALUE
#undef OCULON_COMPARE_BLOCK
    return differences;
}

}  // namespace test
