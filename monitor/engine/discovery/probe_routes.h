// The routes of the probe of one candidate drive, as data: which identify attempts are made in
// which order, behind which switch, and with which command type the answer is recorded. The
// dispatch that walks them is probe_dispatch.h.
#pragma once

#include <bitset>
#include <cstdint>
#include <initializer_list>
#include <span>
#include <string>

#include "engine/drive_record.h"

namespace oculon {

class CAtaSmart;

// USB vendor ids of the enclosures that have routes of their own.
inline constexpr int USB_VENDOR_LOGITEC = 0x0789;
inline constexpr int USB_VENDOR_JMICRON = 0x152D;
inline constexpr int USB_VENDOR_REALTEK = 0x0BDA;
inline constexpr int USB_VENDOR_IO_DATA = 0x04BB;
inline constexpr int USB_VENDOR_SUNPLUS = 0x04FC;
inline constexpr int USB_VENDOR_CYPRESS = 0x04B4;
inline constexpr int USB_VENDOR_INITIO = 0x13FD;
inline constexpr int USB_VENDOR_OXFORD = 0x0928;

// One candidate as discovery saw it.
struct ProbeCandidate {
    int physicalDriveId = -1;
    int scsiPort = -1;
    int scsiTargetId = -1;
    int interfaceType = INTERFACE_TYPE_UNKNOWN;
    int usbVendorId = 0;
    int productId = 0;
    int scsiBus = -1;
    int siliconImageType = 0;
    bool hasNvidiaController = false;
    bool hasMarvellController = false;
    std::wstring pnpDeviceId;
    bool isNVMe = false;
};

// The engine's switches that open or close probe entries.
enum class ProbeSwitch {
    Always,
    UsbSat,
    UsbSunplus,
    UsbIodata,
    UsbLogitec,
    UsbBridgePr,
    UsbJmicron,
    UsbCypress,
    UsbASM1352R,
    UsbNVMeJMicron,
    UsbNVMeASMedia,
    UsbNVMeRealtek,
    NVMeStorageQuery,
    ExtendedSearch,
    Count,
};

class ProbeSwitches {
public:
    static ProbeSwitches Of(const CAtaSmart& smart);

    bool On(ProbeSwitch which) const { return which == ProbeSwitch::Always || bits_.test(Index(which)); }
    ProbeSwitches& Set(ProbeSwitch which, bool on = true) {
        bits_.set(Index(which), on);
        return *this;
    }

private:
    static std::size_t Index(ProbeSwitch which) { return static_cast<std::size_t>(which); }
    std::bitset<static_cast<std::size_t>(ProbeSwitch::Count)> bits_;
};

// The NVMe identify operations.
enum class NvmeIdentify { StorageQuery, IntelRst, Samsung, Intel, JMicron, ASMedia, Realtek };

// One attempt of a list: an ATA identify through a bridge command block (then AddDisk), or an
// NVMe identify (then AddDiskNVMe).
struct ProbeEntry {
    enum class Kind { Sat, Nvme };

    Kind kind = Kind::Sat;
    ProbeSwitch gate = ProbeSwitch::Always;
    int commandType = CMD_TYPE_UNKNOWN;
    BYTE target = 0;                          // Sat
    NvmeIdentify identify = NvmeIdentify::StorageQuery;  // Nvme
    const wchar_t* label = nullptr;           // Sat: logged before AddDisk; Nvme: the identify's name
    const wchar_t* addLabel = nullptr;        // Nvme: logged before AddDiskNVMe
    bool namedBeforeIdentify = false;         // Nvme: the name is logged before the attempt, else after its answer
    const ProbeEntry* companion = nullptr;    // Sat: also probed once this identify answered
};

// How a list goes on after an identify that answered but whose record was not added.
enum class ListRule {
    EveryEntry,          // the next entry is tried
    UntilFirstAnswer,    // the list ends
};

struct ProbeList {
    std::span<const ProbeEntry> entries;
    ListRule rule = ListRule::EveryEntry;
};

// What a USB vendor branch does once its list (if any) is done without a record.
enum class BranchEnd {
    Refuse,         // nothing is probed
    GiveUp,         // "FALSE - USB0", and no other attempt
    BridgesThenGeneric,  // the NVMe bridges of an NVMe disk, then the generic list
};

inline constexpr int kAnyProduct = -1;

struct UsbVendorBranch {
    int vendorId = 0;
    int productId = kAnyProduct;
    const wchar_t* log = nullptr;  // logged when the branch is taken
    ProbeList list;
    BranchEnd end = BranchEnd::BridgesThenGeneric;
};

// The first branch of the USB vendor table that the ids match; null for every other disk,
// which goes on with the NVMe bridges and the generic list.
const UsbVendorBranch* FindUsbVendorBranch(int usbVendorId, int productId);

// Route B: the NVMe transports of a disk that looks like NVMe.
extern const ProbeList kNvmeRoute;
// The NVMe bridges tried for a USB disk named as NVMe, whatever their switches.
extern const ProbeList kNvmeBridgeRoute;
// The generic list of USB and IEEE 1394 disks.
extern const ProbeList kGenericRoute;

// Route A: the physical-drive identifies of an internal disk, each tried when the one before
// failed.
struct PhysicalDriveAttempt {
    bool wakeUpFirst = false;
    BYTE target = 0;
    const wchar_t* log = nullptr;  // "%d": the drive number
};
extern const std::span<const PhysicalDriveAttempt> kPhysicalDriveAttempts;

// Route A's SCSI miniport identify: for a disk known only by port and target, or after the
// physical-drive identifies failed on a machine whose controllers need it.
struct ScsiMiniportAttempt {
    const wchar_t* identifyLog = nullptr;  // "%d, %d": port and target id
    const wchar_t* addLog = nullptr;       // "%d, %d, %d": drive number, port and target id
    bool needsControllerSign = false;      // an NVIDIA or Marvell controller, or the extended search
};
extern const ScsiMiniportAttempt kScsiMiniportWithoutDriveNumber;
extern const ScsiMiniportAttempt kScsiMiniportAfterPhysicalDrive;

enum class ProbeRoute { Internal, Nvme, External };

// Route A for internal disks (interface types 0 to 2), route B and then C for NVMe disks,
// route C for every other interface.
ProbeRoute RouteOf(int interfaceType);

// A log text with each "%d" replaced by the next number, in order.
std::wstring FormatProbeLog(const wchar_t* pattern, std::initializer_list<int> numbers);

}  // namespace oculon
