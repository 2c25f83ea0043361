/*
 * Defines the probe routes as constant data: the NVMe, NVMe-bridge and generic entry lists, the
 * per-vendor USB branches, the physical-drive attempts and the two SCSI miniport attempts, all
 * built with the Sat and Nvme helpers. ProbeDispatch walks these tables. The file itself only
 * picks a vendor branch or the route of an interface type, turns the engine flags into switches,
 * and fills the "%d" holes of log texts. Array order is probe order and the first appended record
 * ends the search, so reordering an array changes the command type a drive is recorded with.
 */
#include "engine/discovery/probe_routes.h"

#include <array>

#include "engine/ata_smart.h"

namespace oculon {
namespace {

// The two identify targets; every table tries kFirst before kSecond.
constexpr BYTE kFirst = 0xA0;
constexpr BYTE kSecond = 0xB0;

// Builds a bridge entry. The companion is held by address, so it must have static storage, as
// kAsm1352rCompanion does.
constexpr ProbeEntry Sat(ProbeSwitch gate, int commandType, BYTE target, const wchar_t* label,
                         const ProbeEntry* companion = nullptr) {
    return {.kind = ProbeEntry::Kind::Sat,
            .gate = gate,
            .commandType = commandType,
            .target = target,
            .label = label,
            .companion = companion};
}

// Builds an NVMe entry; namedBeforeIdentify decides whether the name is logged before the attempt
// or only after the identify answered.
constexpr ProbeEntry Nvme(ProbeSwitch gate, NvmeIdentify identify, int commandType, const wchar_t* name,
                          const wchar_t* addLabel, bool namedBeforeIdentify) {
    return {.kind = ProbeEntry::Kind::Nvme,
            .gate = gate,
            .commandType = commandType,
            .identify = identify,
            .label = name,
            .addLabel = addLabel,
            .namedBeforeIdentify = namedBeforeIdentify};
}

// The NVMe bridges: their names are logged once they answered.
constexpr ProbeEntry NvmeBridge(ProbeSwitch gate, NvmeIdentify identify, int commandType, const wchar_t* name,
                                const wchar_t* addLabel) {
    return Nvme(gate, identify, commandType, name, addLabel, false);
}

constexpr ProbeEntry kNvmeJMicron =
    NvmeBridge(ProbeSwitch::UsbNVMeJMicron, NvmeIdentify::JMicron, CMD_TYPE_NVME_JMICRON,
               L"DoIdentifyDeviceNVMeJMicron", L"AddDiskNVMe - CMD_TYPE_NVME_JMICRON");
constexpr ProbeEntry kNvmeASMedia =
    NvmeBridge(ProbeSwitch::UsbNVMeASMedia, NvmeIdentify::ASMedia, CMD_TYPE_NVME_ASMEDIA,
               L"DoIdentifyDeviceNVMeASMedia", L"AddDiskNVMe - CMD_TYPE_NVME_ASMEDIA");
constexpr ProbeEntry kNvmeRealtek =
    NvmeBridge(ProbeSwitch::UsbNVMeRealtek, NvmeIdentify::Realtek, CMD_TYPE_NVME_REALTEK,
               L"DoIdentifyDeviceNVMeRealtek", L"AddDiskNVMe - CMD_TYPE_NVME_REALTEK");

// Copies an entry with its gate opened, so the same bridge entries serve both the switched generic
// list and the unswitched NVMe-bridge list.
constexpr ProbeEntry Ungated(ProbeEntry entry) {
    entry.gate = ProbeSwitch::Always;
    return entry;
}

// The storage query comes first and only behind its switch; the Intel RST, Samsung and Intel
// identifies are always tried, in that order.
constexpr std::array kNvmeEntries = {
    Nvme(ProbeSwitch::NVMeStorageQuery, NvmeIdentify::StorageQuery, CMD_TYPE_NVME_STORAGE_QUERY,
         L"DoIdentifyDeviceNVMeStorageQuery", L"AddDiskNVMe - CMD_TYPE_NVME_STORAGE_QUERY", true),
    Nvme(ProbeSwitch::Always, NvmeIdentify::IntelRst, CMD_TYPE_NVME_INTEL_RST, L"DoIdentifyDeviceNVMeIntelRst",
         L"AddDiskNVMe - CMD_TYPE_NVME_INTEL_RST", true),
    Nvme(ProbeSwitch::Always, NvmeIdentify::Samsung, CMD_TYPE_NVME_SAMSUNG, L"DoIdentifyDeviceNVMeSamsung",
         L"AddDiskNVMe - CMD_TYPE_NVME_SAMSUNG", true),
    Nvme(ProbeSwitch::Always, NvmeIdentify::Intel, CMD_TYPE_NVME_INTEL, L"DoIdentifyDeviceNVMeIntel",
         L"AddDiskNVMe - CMD_TYPE_NVME_INTEL", true),
};

constexpr std::array kNvmeBridgeEntries = {Ungated(kNvmeJMicron), Ungated(kNvmeASMedia), Ungated(kNvmeRealtek)};

// A translation bridge that answers may also be an ASM1352R, which is probed again in its own
// command block.
constexpr ProbeEntry kAsm1352rCompanion =
    Sat(ProbeSwitch::UsbASM1352R, CMD_TYPE_ASM1352R, kFirst, L"AddDisk - ASM1352R");

// Every bridge type is tried at kFirst before any at kSecond, and the NVMe bridges come last, each
// behind its own switch.
constexpr std::array kGenericEntries = {
    Sat(ProbeSwitch::UsbSat, CMD_TYPE_SAT, kFirst, L"AddDisk - USB10", &kAsm1352rCompanion),
    Sat(ProbeSwitch::UsbJmicron, CMD_TYPE_JMICRON, kFirst, L"AddDisk - USB11"),
    Sat(ProbeSwitch::UsbSunplus, CMD_TYPE_SUNPLUS, kFirst, L"AddDisk - USB12"),
    Sat(ProbeSwitch::UsbCypress, CMD_TYPE_CYPRESS, kFirst, L"AddDisk - USB13"),
    Sat(ProbeSwitch::UsbLogitec, CMD_TYPE_LOGITEC, kFirst, L"AddDisk - USB14"),
    Sat(ProbeSwitch::UsbBridgePr, CMD_TYPE_BRIDGE_PR, kFirst, L"AddDisk - USB14"),
    Sat(ProbeSwitch::UsbSat, CMD_TYPE_SAT, kSecond, L"AddDisk - USB15"),
    Sat(ProbeSwitch::UsbJmicron, CMD_TYPE_JMICRON, kSecond, L"AddDisk - USB16"),
    Sat(ProbeSwitch::UsbSunplus, CMD_TYPE_SUNPLUS, kSecond, L"AddDisk - USB17"),
    Sat(ProbeSwitch::UsbCypress, CMD_TYPE_CYPRESS, kSecond, L"AddDisk - USB18"),
    Sat(ProbeSwitch::UsbLogitec, CMD_TYPE_LOGITEC, kSecond, L"AddDisk - USB19"),
    Sat(ProbeSwitch::UsbBridgePr, CMD_TYPE_BRIDGE_PR, kSecond, L"AddDisk - USB20"),
    kNvmeJMicron,
    kNvmeASMedia,
    kNvmeRealtek,
};

// JMicron enclosures; the IO-DATA product 0x0122 takes the first four entries.
constexpr std::array kJMicronEntries = {
    Sat(ProbeSwitch::UsbJmicron, CMD_TYPE_JMICRON, kFirst, L"AddDisk - USB0A"),
    Sat(ProbeSwitch::UsbSat, CMD_TYPE_SAT, kFirst, L"AddDisk - USB1A"),
    Sat(ProbeSwitch::UsbJmicron, CMD_TYPE_JMICRON, kSecond, L"AddDisk - USB0B"),
    Sat(ProbeSwitch::UsbSat, CMD_TYPE_SAT, kSecond, L"AddDisk - USB1B"),
    kNvmeJMicron,
    kNvmeASMedia,
};
// The IO-DATA 0x0122 branch takes only this many leading entries, the four ATA ones, through
// span::first.
constexpr std::size_t kJMicronAtaEntries = 4;

constexpr std::array kRealtekEntries = {kNvmeRealtek};

constexpr std::array kIoDataEntries = {
    Sat(ProbeSwitch::UsbIodata, CMD_TYPE_IO_DATA, kFirst, L"AddDisk - USB2"),
    Sat(ProbeSwitch::UsbIodata, CMD_TYPE_IO_DATA, kSecond, L"AddDisk - USB3"),
};
constexpr std::array kSunplusEntries = {
    Sat(ProbeSwitch::UsbSunplus, CMD_TYPE_SUNPLUS, kFirst, L"AddDisk - USB4"),
    Sat(ProbeSwitch::UsbSunplus, CMD_TYPE_SUNPLUS, kSecond, L"AddDisk - USB5"),
};
constexpr std::array kCypressEntries = {
    Sat(ProbeSwitch::UsbCypress, CMD_TYPE_CYPRESS, kFirst, L"AddDisk - USB6"),
    Sat(ProbeSwitch::UsbCypress, CMD_TYPE_CYPRESS, kSecond, L"AddDisk - USB7"),
};
// The second target only when the first did not answer at all.
constexpr std::array kInitioOxfordEntries = {
    Sat(ProbeSwitch::UsbSat, CMD_TYPE_SAT, kFirst, L"AddDisk - USB8"),
    Sat(ProbeSwitch::UsbSat, CMD_TYPE_SAT, kSecond, L"AddDisk - USB9"),
};

constexpr const wchar_t* kInitioOxfordLog = L"usbVendorId == USB_VENDOR_INITIO || usbVendorId == USB_VENDOR_OXFORD";

// Searched in order, and the first match wins. Each product-specific row therefore sits above its
// vendor's any-product row: if IO-DATA 0x0122 came after the IO-DATA row, it would get the IO-DATA
// list instead.
const UsbVendorBranch kUsbVendorBranches[] = {
    {USB_VENDOR_LOGITEC, 0x00D9, L"FALSE: usbVendorId == USB_VENDOR_LOGITEC && productId == 0x00D9", {},
     BranchEnd::Refuse},
    {0x05E3, 0x0702, L"FALSE: usbVendorId == 0x05E3 && productId == 0x0702", {}, BranchEnd::Refuse},
    {USB_VENDOR_JMICRON, kAnyProduct, L"usbVendorId == USB_VENDOR_JMICRON", {kJMicronEntries}, BranchEnd::GiveUp},
    {USB_VENDOR_REALTEK, kAnyProduct, nullptr, {kRealtekEntries}, BranchEnd::BridgesThenGeneric},
    {USB_VENDOR_IO_DATA, 0x0122, L"(usbVendorId == USB_VENDOR_IO_DATA && productId == 0x0122)",
     {std::span(kJMicronEntries).first(kJMicronAtaEntries)}, BranchEnd::GiveUp},
    {USB_VENDOR_IO_DATA, kAnyProduct, L"usbVendorId == USB_VENDOR_IO_DATA", {kIoDataEntries},
     BranchEnd::BridgesThenGeneric},
    {USB_VENDOR_SUNPLUS, kAnyProduct, L"usbVendorId == USB_VENDOR_SUNPLUS", {kSunplusEntries},
     BranchEnd::BridgesThenGeneric},
    {USB_VENDOR_CYPRESS, kAnyProduct, L"usbVendorId == USB_VENDOR_CYPRESS", {kCypressEntries},
     BranchEnd::BridgesThenGeneric},
    {USB_VENDOR_INITIO, kAnyProduct, kInitioOxfordLog, {kInitioOxfordEntries, ListRule::UntilFirstAnswer},
     BranchEnd::BridgesThenGeneric},
    {USB_VENDOR_OXFORD, kAnyProduct, kInitioOxfordLog, {kInitioOxfordEntries, ListRule::UntilFirstAnswer},
     BranchEnd::BridgesThenGeneric},
};

// The second attempt repeats kFirst after waking the drive; the third tries kSecond without a
// wake-up.
constexpr PhysicalDriveAttempt kPhysicalDriveAttemptTable[] = {
    {false, kFirst, L"DoIdentifyDevicePd(%d, 0xA0) - 1"},
    {true, kFirst, L"DoIdentifyDevicePd(%d, 0xA0) - 2"},
    {false, kSecond, L"DoIdentifyDevicePd(%d, 0xB0) - 3"},
};

}  // namespace

// Each nonzero engine flag opens its switch. Always needs no bit, because On treats it as open.
ProbeSwitches ProbeSwitches::Of(const CAtaSmart& smart) {
    ProbeSwitches switches;
    switches.Set(ProbeSwitch::UsbSat, smart.FlagUsbSat != 0)
        .Set(ProbeSwitch::UsbSunplus, smart.FlagUsbSunplus != 0)
        .Set(ProbeSwitch::UsbIodata, smart.FlagUsbIodata != 0)
        .Set(ProbeSwitch::UsbLogitec, smart.FlagUsbLogitec != 0)
        .Set(ProbeSwitch::UsbBridgePr, smart.FlagUsbBridgePr != 0)
        .Set(ProbeSwitch::UsbJmicron, smart.FlagUsbJmicron != 0)
        .Set(ProbeSwitch::UsbCypress, smart.FlagUsbCypress != 0)
        .Set(ProbeSwitch::UsbASM1352R, smart.FlagUsbASM1352R != 0)
        .Set(ProbeSwitch::UsbNVMeJMicron, smart.FlagUsbNVMeJMicron != 0)
        .Set(ProbeSwitch::UsbNVMeASMedia, smart.FlagUsbNVMeASMedia != 0)
        .Set(ProbeSwitch::UsbNVMeRealtek, smart.FlagUsbNVMeRealtek != 0)
        .Set(ProbeSwitch::NVMeStorageQuery, smart.IsNVMeStorageQuery != 0)
        .Set(ProbeSwitch::ExtendedSearch, smart.FlagExtendedSearch != 0);
    return switches;
}

// Linear search of the branch table, in which kAnyProduct (-1) matches every product id. For
// example, vendor 0x152D with any product takes the JMicron row.
const UsbVendorBranch* FindUsbVendorBranch(int usbVendorId, int productId) {
    for (const UsbVendorBranch& branch : kUsbVendorBranches) {
        if (branch.vendorId == usbVendorId && (branch.productId == kAnyProduct || branch.productId == productId)) {
            return &branch;
        }
    }
    return nullptr;
}

// These keep the default rule EveryEntry, so an identify that answered without a record does not
// stop them.
const ProbeList kNvmeRoute{kNvmeEntries};
const ProbeList kNvmeBridgeRoute{kNvmeBridgeEntries};
const ProbeList kGenericRoute{kGenericEntries};

const std::span<const PhysicalDriveAttempt> kPhysicalDriveAttempts{kPhysicalDriveAttemptTable};

// Used when the drive number is missing, so no controller condition applies; the other attempt
// follows failed physical-drive identifies and needs one.
const ScsiMiniportAttempt kScsiMiniportWithoutDriveNumber{L"DoIdentifyDeviceScsi(%d, %d) - 7",
                                                          L"AddDisk(%d, %d, %d) - 8", false};
const ScsiMiniportAttempt kScsiMiniportAfterPhysicalDrive{L"DoIdentifyDeviceScsi(%d, %d) - 4",
                                                          L"AddDisk(%d, %d, %d) - 5", true};

// Unknown, PATA and SATA take the internal route and NVMe takes route B; every other interface
// type goes to the external route.
ProbeRoute RouteOf(int interfaceType) {
    switch (interfaceType) {
        case INTERFACE_TYPE_UNKNOWN:
        case INTERFACE_TYPE_PATA:
        case INTERFACE_TYPE_SATA: return ProbeRoute::Internal;
        case INTERFACE_TYPE_NVME: return ProbeRoute::Nvme;
        default: return ProbeRoute::External;
    }
}

// Fills the holes left to right. Extra numbers are ignored, and any "%d" without a number stays as
// it is. For example, "AddDisk(%d, %d, %d)" with {2, 1, 0} gives "AddDisk(2, 1, 0)".
std::wstring FormatProbeLog(const wchar_t* pattern, std::initializer_list<int> numbers) {
    std::wstring text(pattern);
    std::size_t from = 0;
    for (const int number : numbers) {
        const std::size_t at = text.find(L"%d", from);
        if (at == std::wstring::npos) break;
        const std::wstring digits = std::to_wstring(number);
        text.replace(at, 2, digits);
        // Resumes the search after the inserted digits: 12 inserted at position 8 resumes at 10.
        from = at + digits.size();
    }
    return text;
}

}  // namespace oculon
