// The routes of the probe on their own: the dispatch over operations that record each call and
// answer as a case says, so that every route, switch and refusal shows as the calls it makes.
#include <gtest/gtest.h>

#include <initializer_list>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "engine/discovery/probe_dispatch.h"

namespace {

using namespace oculon;

std::string Hex(BYTE value) { return value == 0xA0 ? "A0" : value == 0xB0 ? "B0" : "??"; }

// Gives the short texts for bridge command types in identify and add records. An unlisted type
// records as type followed by its number, so it can never pass for a named one.
std::string BridgeName(int commandType) {
    switch (commandType) {
        case CMD_TYPE_SAT: return "sat";
        case CMD_TYPE_SUNPLUS: return "sunplus";
        case CMD_TYPE_IO_DATA: return "iodata";
        case CMD_TYPE_LOGITEC: return "logitec";
        case CMD_TYPE_BRIDGE_PR: return "bridgepr";
        case CMD_TYPE_JMICRON: return "jmicron";
        case CMD_TYPE_CYPRESS: return "cypress";
        case CMD_TYPE_ASM1352R: return "asm1352r";
        case CMD_TYPE_PHYSICAL_DRIVE: return "pd";
        case CMD_TYPE_SCSI_MINIPORT: return "scsi";
        case CMD_TYPE_SILICON_IMAGE: return "si";
        default: return "type" + std::to_string(commandType);
    }
}

// Names the NVMe identify routes, which are recorded with an nvme- prefix. The return after the
// switch covers values outside the enumeration.
std::string NvmeName(NvmeIdentify which) {
    switch (which) {
        case NvmeIdentify::StorageQuery: return "sq";
        case NvmeIdentify::IntelRst: return "rst";
        case NvmeIdentify::Samsung: return "samsung";
        case NvmeIdentify::Intel: return "intel";
        case NvmeIdentify::JMicron: return "jmicron";
        case NvmeIdentify::ASMedia: return "asmedia";
        case NvmeIdentify::Realtek: return "realtek";
    }
    return "?";
}

// Names the NVMe command type an add receives, using the same short texts as the identify side. A
// case then reads id nvme-rst followed by addnvme rst when the route that answered is the one that
// adds.
std::string NvmeTypeName(int commandType) {
    switch (commandType) {
        case CMD_TYPE_NVME_STORAGE_QUERY: return "sq";
        case CMD_TYPE_NVME_INTEL_RST: return "rst";
        case CMD_TYPE_NVME_SAMSUNG: return "samsung";
        case CMD_TYPE_NVME_INTEL: return "intel";
        case CMD_TYPE_NVME_JMICRON: return "jmicron";
        case CMD_TYPE_NVME_ASMEDIA: return "asmedia";
        case CMD_TYPE_NVME_REALTEK: return "realtek";
        default: return "type" + std::to_string(commandType);
    }
}

// The fake writes this only when the Intel RST identify answers. It therefore shows up in an add
// text only if the probe passes that size on to the adder.
constexpr int kRstSizeMb = 1000204;

// Records every call as a short text ("id pd A0", "wake 3", "add sat B0", "addnvme rst 1000204").
// An identify answers when its text (without "id ") is among the answers; "pd A0 woken" answers
// only after a wake-up. An add succeeds unless its text is among the refused ones.
class RecordingOperations {
public:
    // Filled from the case before the probe runs and never changed by the fake. An identify
    // therefore answers the same way however often it is asked, as when the generic list repeats
    // sat A0.
    std::set<std::string> answers;
    // Full add texts, with their add or addnvme prefix, that make the adder return false.
    std::set<std::string> refusedAdds;
    // Reported by RecordCount. The probe refuses before any attempt at 65 and goes on at 64.
    std::size_t records = 0;
    // Drive numbers reported as already held. The probe refuses a candidate whose number is among
    // them, but a candidate numbered -1 goes on even when -1 is listed.
    std::set<int> drives;

    // Every identify, wake-up and add, in the order the probe made them. The list is compared
    // whole against a case, so a missing, extra or reordered attempt fails.
    std::vector<std::string> calls;
    std::vector<std::wstring> log;
    std::vector<ProbeCandidate> addedCandidates;

    std::size_t RecordCount() const { return records; }
    bool HoldsDrive(int physicalDriveId) const { return drives.count(physicalDriveId) != 0; }
    void Log(std::wstring text) { log.push_back(std::move(text)); }
    // The wake-up stays in effect for the rest of the probe. Each case uses a new object, so it
    // never carries over between cases.
    void WakeUp(int physicalDriveId) {
        calls.push_back("wake " + std::to_string(physicalDriveId));
        woken_ = true;
    }

    // The drive number is left out of the text. It appears only in the wake-up record, where every
    // case uses 3.
    bool IdentifyPd(int, BYTE target, BYTE* identify) { return Identify("pd " + Hex(target), identify); }
    // Records port and target id as plain numbers, so Internal's port 1 and target 2 read scsi
    // 1/2.
    bool IdentifyScsi(int port, BYTE target, BYTE* identify) {
        return Identify("scsi " + std::to_string(port) + "/" + std::to_string(target), identify);
    }
    // Records port, bus and controller type in that order: a type 3112 candidate on bus 1 reads si
    // 1/1/3112.
    bool IdentifySi(int port, int bus, int type, BYTE* identify) {
        return Identify("si " + std::to_string(port) + "/" + std::to_string(bus) + "/" + std::to_string(type),
                        identify);
    }
    // The command type picks the bridge name, so the same device asked through translation and
    // through JMicron records as sat A0 and jmicron A0.
    bool IdentifySat(int, BYTE target, BYTE* identify, int commandType) {
        return Identify(BridgeName(commandType) + " " + Hex(target), identify);
    }
    // Writes the size only for an answered Intel RST identify. Other routes and a failed RST
    // identify leave it untouched.
    bool IdentifyNvme(NvmeIdentify which, const ProbeCandidate&, BYTE* identify, int* size) {
        const bool answered = Identify("nvme-" + NvmeName(which), identify);
        if (answered && which == NvmeIdentify::IntelRst) *size = kRstSizeMb;
        return answered;
    }
    // The candidate is kept before the refusal is checked, so a refused add still shows what the
    // probe passed.
    bool AddDisk(const ProbeCandidate& c, BYTE target, int commandType, const BYTE*) {
        addedCandidates.push_back(c);
        return Add("add " + BridgeName(commandType) + " " + Hex(target));
    }
    bool AddDiskNVMe(const ProbeCandidate& c, int commandType, const BYTE*, const int* size) {
        addedCandidates.push_back(c);
        // Appended piece by piece: g++ 12 at -O3 takes a literal + std::string for an overlap.
        std::string text = "addnvme ";
        text += NvmeTypeName(commandType);
        // A null size appends nothing, so only a route that hands the adder a size records a
        // number; in the cases that is Intel RST.
        if (size != nullptr) text.append(" ").append(std::to_string(*size));
        return Add(text);
    }

private:
    // The attempt is recorded whether or not it answers. A listed text answers at once, while its
    // woken form answers only after WakeUp. So pd A0 woken makes the first pd A0 fail and the one
    // after the wake-up succeed. On an answer only the first byte of the buffer is written.
    bool Identify(const std::string& what, BYTE* identify) {
        calls.push_back("id " + what);
        const bool answered = answers.count(what) != 0 || (woken_ && answers.count(what + " woken") != 0);
        if (answered) identify[0] = 0x40;
        return answered;
    }
    // Recorded before the check, so a refused add stays in the call list. The case can then show
    // whether the probe goes on or stops after it.
    bool Add(const std::string& what) {
        calls.push_back(what);
        return refusedAdds.count(what) == 0;
    }
    bool woken_ = false;
};

// The switches as this system sets them.
ProbeSwitches SystemSwitches() {
    // Turns translation for USB and the NVMe storage query on. Each case adds or removes switches
    // on top of these, which is how the with-its-switch and without-its-switch rows differ.
    return ProbeSwitches().Set(ProbeSwitch::UsbSat).Set(ProbeSwitch::NVMeStorageQuery);
}

// Drive 3, port 1, target 2 and bus 0 are what the expected texts spell out: wake 3, scsi 1/2, si
// 1/0/3132, and the logged line physicalDriveId=3, scsiPort=1, scsiBus=0, scsiTargetId=2. The
// interface type is left as ProbeCandidate sets it.
ProbeCandidate Internal() {
    ProbeCandidate c;
    c.physicalDriveId = 3;
    c.scsiPort = 1;
    c.scsiTargetId = 2;
    c.scsiBus = 0;
    return c;
}
// The internal candidate, marked as NVMe both by its interface type and by its flag.
ProbeCandidate Nvme() {
    ProbeCandidate c = Internal();
    c.interfaceType = INTERFACE_TYPE_NVME;
    c.isNVMe = true;
    return c;
}
// An external candidate on USB. The isNVMe flag sends a Realtek or unknown-vendor disk to the NVMe
// bridge routes, as the rows for those vendors show.
ProbeCandidate Usb(int vendor, int product = 0x1000, bool isNVMe = false) {
    ProbeCandidate c = Internal();
    c.interfaceType = INTERFACE_TYPE_USB;
    c.usbVendorId = vendor;
    c.productId = product;
    c.isNVMe = isNVMe;
    return c;
}

// One row of the route table: the candidate, the changes applied in order to the system switches,
// the identify texts that answer, the adds that are refused, every call the probe must make in
// order, and what RunProbe must return.
struct RouteCase {
    const char* name;
    ProbeCandidate candidate;
    std::vector<std::pair<ProbeSwitch, bool>> switches;  // changes to the system's switches
    std::set<std::string> answers;
    std::set<std::string> refusedAdds;
    std::vector<std::string> calls;
    bool added;
};

// Copies the candidate and applies the edit, so a row can change a field or two inline. The
// lambdas use the comma operator to set two fields in one expression.
template <typename Edit>
ProbeCandidate With(ProbeCandidate c, Edit edit) {
    edit(c);
    return c;
}

using S = ProbeSwitch;
// The whole physical-drive attempt when nothing answers the first time: the first device, a
// wake-up of drive 3, the first device again, then the second device.
const std::vector<std::string> kPdAttempts = {"id pd A0", "wake 3", "id pd A0", "id pd B0"};

// Appends literal texts to a shared prefix such as kPdAttempts. The vector is taken by value, so
// the prefix itself is never changed.
std::vector<std::string> Then(std::vector<std::string> first, std::initializer_list<std::string> more) {
    first.insert(first.end(), more);
    return first;
}

// Internal disks go through the physical drive and fall back to the miniport only behind NVIDIA or
// Marvell controllers or in the extended search, and never without a port. Silicon Image
// candidates are woken before their own identify and fall back to the physical drive. NVMe disks
// try the storage query, Intel RST, Samsung and Intel, then translation. External disks with a
// drive number are woken first and take their vendor's list or the generic one.
const RouteCase kRouteCases[] = {
    // Internal disks: the physical drive, woken once, then the second device.
    {"internal, first answer", Internal(), {}, {"pd A0"}, {}, {"id pd A0", "add pd A0"}, true},
    {"internal, answers once read", Internal(), {}, {"pd A0 woken"}, {}, Then({"id pd A0", "wake 3", "id pd A0"}, {"add pd A0"}), true},
    {"internal, only the second device answers", Internal(), {}, {"pd B0"}, {}, Then(kPdAttempts, {"add pd B0"}), true},
    {"internal, PATA and SATA alike", With(Internal(), [](auto& c) { c.interfaceType = INTERFACE_TYPE_SATA; }), {},
     {"pd A0"}, {}, {"id pd A0", "add pd A0"}, true},
    {"internal, PATA", With(Internal(), [](auto& c) { c.interfaceType = INTERFACE_TYPE_PATA; }), {}, {"pd A0"}, {},
     {"id pd A0", "add pd A0"}, true},
    {"internal, a refused record ends the probe", Internal(), {}, {"pd A0", "pd B0"}, {"add pd A0"},
     {"id pd A0", "add pd A0"}, false},
    {"internal, no answer and no controller that needs the miniport", Internal(), {}, {"scsi 1/2"}, {}, kPdAttempts,
     false},
    {"internal, no answer behind NVIDIA", With(Internal(), [](auto& c) { c.hasNvidiaController = true; }), {},
     {"scsi 1/2"}, {}, Then(kPdAttempts, {"id scsi 1/2", "add scsi A0"}), true},
    {"internal, no answer behind Marvell", With(Internal(), [](auto& c) { c.hasMarvellController = true; }), {},
     {"scsi 1/2"}, {}, Then(kPdAttempts, {"id scsi 1/2", "add scsi A0"}), true},
    {"internal, no answer in the extended search", Internal(), {{S::ExtendedSearch, true}}, {"scsi 1/2"}, {},
     Then(kPdAttempts, {"id scsi 1/2", "add scsi A0"}), true},
    {"internal, miniport needs a port",
     With(Internal(), [](auto& c) { c.hasNvidiaController = true, c.scsiPort = -1; }), {}, {"scsi 1/2"}, {},
     kPdAttempts, false},
    {"internal without a drive number: the miniport at once",
     With(Internal(), [](auto& c) { c.physicalDriveId = -1; }), {}, {"scsi 1/2", "pd A0"}, {},
     {"id scsi 1/2", "add scsi A0"}, true},
    {"internal without a drive number or target",
     With(Internal(), [](auto& c) { c.physicalDriveId = -1, c.scsiTargetId = -1; }), {}, {"scsi 1/2"}, {}, {},
     false},
    {"Silicon Image", With(Internal(), [](auto& c) { c.siliconImageType = 3112, c.scsiBus = 1; }), {},
     {"si 1/1/3112", "pd A0"}, {}, {"wake 3", "id si 1/1/3112", "add si A0"}, true},
    {"Silicon Image whose record is refused ends the probe",
     With(Internal(), [](auto& c) { c.siliconImageType = 3112, c.scsiBus = 1; }), {}, {"si 1/1/3112", "pd A0"},
     {"add si A0"}, {"wake 3", "id si 1/1/3112", "add si A0"}, false},
    {"Silicon Image that does not answer falls through",
     With(Internal(), [](auto& c) { c.siliconImageType = 3132; }), {}, {"pd A0"}, {},
     {"wake 3", "id si 1/0/3132", "id pd A0", "add pd A0"}, true},

    // NVMe disks: storage query, Intel RST, Samsung, Intel; then woken and translated.
    {"NVMe by storage query", Nvme(), {}, {"nvme-sq", "nvme-rst"}, {}, {"id nvme-sq", "addnvme sq"}, true},
    {"NVMe with the storage query off", Nvme(), {{S::NVMeStorageQuery, false}}, {"nvme-sq", "nvme-rst"}, {},
     {"id nvme-rst", "addnvme rst 1000204"}, true},
    {"NVMe behind Samsung's driver", Nvme(), {}, {"nvme-samsung"}, {},
     {"id nvme-sq", "id nvme-rst", "id nvme-samsung", "addnvme samsung"}, true},
    {"NVMe behind Intel's miniport", Nvme(), {}, {"nvme-intel"}, {},
     {"id nvme-sq", "id nvme-rst", "id nvme-samsung", "id nvme-intel", "addnvme intel"}, true},
    {"NVMe whose record is refused goes on", Nvme(), {}, {"nvme-sq", "nvme-rst"}, {"addnvme sq"},
     {"id nvme-sq", "addnvme sq", "id nvme-rst", "addnvme rst 1000204"}, true},
    {"NVMe that no NVMe transport answers", Nvme(), {}, {"sat B0", "nvme-jmicron"}, {},
     {"id nvme-sq", "id nvme-rst", "id nvme-samsung", "id nvme-intel", "wake 3", "id sat A0", "id sat B0",
      "add sat B0"},
     true},

    // IEEE 1394 and USB disks.
    {"IEEE 1394: the generic list only",
     With(Usb(USB_VENDOR_JMICRON, 0x0578, true), [](auto& c) { c.interfaceType = INTERFACE_TYPE_IEEE1394; }), {},
     {"sat B0", "nvme-jmicron"}, {}, {"wake 3", "id sat A0", "id sat B0", "add sat B0"}, true},
    {"external without a drive number", With(Usb(0x1234), [](auto& c) { c.physicalDriveId = -1; }), {}, {"sat A0"},
     {}, {}, false},
    {"Logitec 0x00D9 is refused", Usb(USB_VENDOR_LOGITEC, 0x00D9), {}, {"sat A0"}, {}, {"wake 3"}, false},
    {"Logitec, other products", Usb(USB_VENDOR_LOGITEC, 0x00DA), {}, {"sat A0"}, {},
     {"wake 3", "id sat A0", "add sat A0"}, true},
    {"0x05E3 0x0702 is refused", Usb(0x05E3, 0x0702), {}, {"sat A0"}, {}, {"wake 3"}, false},
    {"0x05E3, other products", Usb(0x05E3, 0x0701), {}, {"sat A0"}, {}, {"wake 3", "id sat A0", "add sat A0"}, true},
    {"JMicron: translation at both devices, then given up", Usb(USB_VENDOR_JMICRON, 0x0578, true), {},
     {"nvme-jmicron"}, {}, {"wake 3", "id sat A0", "id sat B0"}, false},
    {"JMicron with its switches", Usb(USB_VENDOR_JMICRON, 0x0583, true),
     {{S::UsbJmicron, true}, {S::UsbNVMeJMicron, true}, {S::UsbNVMeASMedia, true}}, {"nvme-asmedia"}, {},
     {"wake 3", "id jmicron A0", "id sat A0", "id jmicron B0", "id sat B0", "id nvme-jmicron", "id nvme-asmedia",
      "addnvme asmedia"},
     true},
    {"JMicron at the second device", Usb(USB_VENDOR_JMICRON), {}, {"sat B0"}, {},
     {"wake 3", "id sat A0", "id sat B0", "add sat B0"}, true},
    {"JMicron: a refused record goes on to the second device", Usb(USB_VENDOR_JMICRON), {}, {"sat A0", "sat B0"},
     {"add sat A0"}, {"wake 3", "id sat A0", "add sat A0", "id sat B0", "add sat B0"}, true},
    {"IO-DATA 0x0122: the JMicron list without NVMe", Usb(USB_VENDOR_IO_DATA, 0x0122, true),
     {{S::UsbJmicron, true}, {S::UsbNVMeJMicron, true}, {S::UsbNVMeASMedia, true}}, {"nvme-jmicron"}, {},
     {"wake 3", "id jmicron A0", "id sat A0", "id jmicron B0", "id sat B0"}, false},
    {"Realtek with its switch", Usb(USB_VENDOR_REALTEK, 0x9210), {{S::UsbNVMeRealtek, true}}, {"nvme-realtek"}, {},
     {"wake 3", "id nvme-realtek", "addnvme realtek"}, true},
    {"Realtek without its switch, named NVMe", Usb(USB_VENDOR_REALTEK, 0x9210, true), {}, {"nvme-realtek"}, {},
     {"wake 3", "id nvme-jmicron", "id nvme-asmedia", "id nvme-realtek", "addnvme realtek"}, true},
    {"Realtek without its switch, not named NVMe", Usb(USB_VENDOR_REALTEK, 0x9210), {}, {"nvme-realtek"}, {},
     {"wake 3", "id sat A0", "id sat B0"}, false},
    {"IO-DATA with its switch", Usb(USB_VENDOR_IO_DATA), {{S::UsbIodata, true}}, {"iodata B0"}, {},
     {"wake 3", "id iodata A0", "id iodata B0", "add iodata B0"}, true},
    {"IO-DATA without its switch", Usb(USB_VENDOR_IO_DATA), {}, {"iodata A0", "sat A0"}, {},
     {"wake 3", "id sat A0", "add sat A0"}, true},
    {"Sunplus with its switch", Usb(USB_VENDOR_SUNPLUS), {{S::UsbSunplus, true}}, {"sunplus A0"}, {},
     {"wake 3", "id sunplus A0", "add sunplus A0"}, true},
    {"Sunplus without its switch", Usb(USB_VENDOR_SUNPLUS), {}, {"sunplus A0"}, {},
     {"wake 3", "id sat A0", "id sat B0"}, false},
    {"Cypress with its switch", Usb(USB_VENDOR_CYPRESS), {{S::UsbCypress, true}}, {"cypress B0"}, {},
     {"wake 3", "id cypress A0", "id cypress B0", "add cypress B0"}, true},
    {"Cypress without its switch", Usb(USB_VENDOR_CYPRESS), {}, {"cypress A0"}, {},
     {"wake 3", "id sat A0", "id sat B0"}, false},
    {"IO-DATA pair: a refused record goes on to the second device", Usb(USB_VENDOR_IO_DATA), {{S::UsbIodata, true}},
     {"iodata A0", "iodata B0"}, {"add iodata A0"},
     {"wake 3", "id iodata A0", "add iodata A0", "id iodata B0", "add iodata B0"}, true},
    {"Sunplus pair: a refused record goes on to the second device", Usb(USB_VENDOR_SUNPLUS), {{S::UsbSunplus, true}},
     {"sunplus A0", "sunplus B0"}, {"add sunplus A0"},
     {"wake 3", "id sunplus A0", "add sunplus A0", "id sunplus B0", "add sunplus B0"}, true},
    {"Cypress pair: a refused record goes on to the second device", Usb(USB_VENDOR_CYPRESS), {{S::UsbCypress, true}},
     {"cypress A0", "cypress B0"}, {"add cypress A0"},
     {"wake 3", "id cypress A0", "add cypress A0", "id cypress B0", "add cypress B0"}, true},
    {"other USB disk named NVMe", Usb(0x1234, 0x5678, true), {}, {"nvme-asmedia", "sat A0"}, {},
     {"wake 3", "id nvme-jmicron", "id nvme-asmedia", "addnvme asmedia"}, true},
    {"USB disk of the physical-drive scan", Usb(0xFFFF, 0), {}, {}, {}, {"wake 3", "id sat A0", "id sat B0"}, false},
    {"every switch on: the generic list in full",
     With(Internal(), [](auto& c) { c.interfaceType = INTERFACE_TYPE_IEEE1394; }),
     {{S::UsbSunplus, true}, {S::UsbIodata, true}, {S::UsbLogitec, true}, {S::UsbBridgePr, true},
      {S::UsbJmicron, true}, {S::UsbCypress, true}, {S::UsbASM1352R, true}, {S::UsbNVMeJMicron, true},
      {S::UsbNVMeASMedia, true}, {S::UsbNVMeRealtek, true}},
     {}, {},
     {"wake 3", "id sat A0", "id jmicron A0", "id sunplus A0", "id cypress A0", "id logitec A0", "id bridgepr A0",
      "id sat B0", "id jmicron B0", "id sunplus B0", "id cypress B0", "id logitec B0", "id bridgepr B0",
      "id nvme-jmicron", "id nvme-asmedia", "id nvme-realtek"},
     false},
    {"ASM1352R after a translation answer whose record was refused", Usb(0x174C, 0x55AA),
     {{S::UsbASM1352R, true}}, {"sat A0", "asm1352r A0"}, {"add sat A0"},
     {"wake 3", "id sat A0", "add sat A0", "id asm1352r A0", "add asm1352r A0"}, true},
    {"ASM1352R also after a translation record", Usb(0x174C, 0x55AA), {{S::UsbASM1352R, true}},
     {"sat A0", "asm1352r A0"}, {}, {"wake 3", "id sat A0", "add sat A0", "id asm1352r A0", "add asm1352r A0"},
     true},
    {"ASM1352R not without a translation answer", Usb(0x174C, 0x55AA), {{S::UsbASM1352R, true}}, {"asm1352r A0"},
     {}, {"wake 3", "id sat A0", "id sat B0"}, false},
};

// Each row gets a fresh recording object, so answers, refusals and the wake-up never carry over.
// SCOPED_TRACE puts the row's name on any failure.
TEST(ProbeRoutesTest, EachRouteMakesItsAttemptsInOrder) {
    for (const RouteCase& c : kRouteCases) {
        SCOPED_TRACE(c.name);
        ProbeSwitches switches = SystemSwitches();
        // Row changes are applied after the system switches, so a row can turn a system switch off
        // as well as turn others on.
        for (const auto& [which, on] : c.switches) switches.Set(which, on);
        RecordingOperations ops;
        ops.answers = c.answers;
        ops.refusedAdds = c.refusedAdds;
        EXPECT_EQ(RunProbe(c.candidate, switches, ops), c.added);
        EXPECT_EQ(ops.calls, c.calls);
    }
}

// Initio and Oxford bridges share one list: the second device is asked only when the first did
// not answer at all; an answer whose record is refused ends the list.
TEST(ProbeRoutesTest, InitioAndOxfordTryTheSecondDeviceOnlyWhenTheFirstDidNotAnswer) {
    struct Case {
        const char* name;
        std::vector<std::pair<ProbeSwitch, bool>> switches;
        std::set<std::string> answers;
        std::set<std::string> refusedAdds;
        std::vector<std::string> calls;
        bool added;
    };
    // In the refused row, sat A0 answers but its add is refused, which ends the vendor list
    // without asking B0. The generic list then asks sat A0 again, is refused again, and adds at
    // sat B0. With translation off, no list makes an attempt after the wake-up.
    const Case cases[] = {
        {"the second device answers", {}, {"sat B0"}, {}, {"wake 3", "id sat A0", "id sat B0", "add sat B0"}, true},
        {"a refused record goes straight to the generic list", {}, {"sat A0", "sat B0"}, {"add sat A0"},
         {"wake 3", "id sat A0", "add sat A0", "id sat A0", "add sat A0", "id sat B0", "add sat B0"}, true},
        {"without translation", {{S::UsbSat, false}}, {"sat A0"}, {}, {"wake 3"}, false},
    };
    // The same three rows run for both vendors because they share one list. The vendor is traced
    // in hexadecimal.
    for (const int vendor : {USB_VENDOR_INITIO, USB_VENDOR_OXFORD}) {
        for (const Case& c : cases) {
            SCOPED_TRACE(testing::Message() << std::hex << vendor << ": " << c.name);
            ProbeSwitches switches = SystemSwitches();
            for (const auto& [which, on] : c.switches) switches.Set(which, on);
            RecordingOperations ops;
            ops.answers = c.answers;
            ops.refusedAdds = c.refusedAdds;
            EXPECT_EQ(RunProbe(Usb(vendor), switches, ops), c.added);
            EXPECT_EQ(ops.calls, c.calls);
        }
    }
}

// Both refusals come before the wake-up or any identify. The test checks this by requiring an
// empty call list whenever the probe returns false. The answers are set so that any candidate that
// goes on is added, by the physical drive or, without a drive number, by the miniport.
TEST(ProbeRoutesTest, FullListsAndKnownDrivesAreRefusedBeforeAnyAttempt) {
    struct Case {
        const char* name;
        std::size_t records;
        std::set<int> drives;
        int physicalDriveId;
        bool probed;
        const wchar_t* refusal;
    };
    // The record limit sits between 64 and 65. A listed drive number refuses, but -1 is skipped by
    // the comparison even though -1 is in the set.
    const Case cases[] = {
        {"65 records", 65, {}, 3, false, L"GetDiskInfo - FALSE0"},
        {"64 records go on", 64, {}, 3, true, nullptr},
        {"the drive is listed", 1, {3}, 3, false, L"GetDiskInfo - FALSE1"},
        {"another drive is listed", 1, {2}, 3, true, nullptr},
        {"a candidate without a number is not compared", 1, {-1}, -1, true, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        RecordingOperations ops;
        ops.records = c.records;
        ops.drives = c.drives;
        ops.answers = {"pd A0", "scsi 1/2"};
        ProbeCandidate candidate = Internal();
        candidate.physicalDriveId = c.physicalDriveId;
        EXPECT_EQ(RunProbe(candidate, SystemSwitches(), ops), c.probed);
        EXPECT_EQ(!ops.calls.empty(), c.probed);
        if (c.refusal != nullptr) {
            // A refusal logs the entry text, then its own text, and nothing else.
            EXPECT_EQ(ops.log, (std::vector<std::wstring>{L"GetDiskInfo", c.refusal}));
        }
    }
}

// Only the Intel RST route writes a size, and the add text shows that the probe forwards it. The
// pnpDeviceId is set so the test can see that the candidate reaches the adder with that field
// unchanged.
TEST(ProbeRoutesTest, AddersGetTheCandidateAndTheNamespaceSizeOnlyFromIntelRst) {
    RecordingOperations ops;
    ops.answers = {"nvme-rst"};
    ProbeCandidate candidate = Nvme();
    candidate.pnpDeviceId = L"SCSI\\DISK&VEN_NVME";
    ASSERT_TRUE(RunProbe(candidate, SystemSwitches(), ops));
    ASSERT_EQ(ops.addedCandidates.size(), 1u);
    EXPECT_EQ(ops.addedCandidates[0].pnpDeviceId, candidate.pnpDeviceId);
    EXPECT_EQ(ops.calls.back(), "addnvme rst 1000204");
}

// The log of a few routes, line by line.
TEST(ProbeRoutesTest, EachStepLogsItsText) {
    struct Case {
        const char* name;
        ProbeCandidate candidate;
        std::vector<std::pair<ProbeSwitch, bool>> switches;
        std::set<std::string> answers;
        std::vector<std::wstring> log;
    };
    // The logged texts number the steps of a route. On the internal path the physical-drive
    // attempts log 1 to 3, the miniport logs 4 and its add 5. An add straight after the first
    // attempt logs 6, and the route without a drive number logs 7 and 8. Adds from the generic
    // list name the attempt that answered, and the translation flag is logged as the switches set
    // it.
    const Case cases[] = {
        {"internal, through to the miniport",
         With(Internal(), [](auto& c) { c.hasMarvellController = true, c.siliconImageType = 3112; }),
         {},
         {"scsi 1/2"},
         {L"GetDiskInfo", L"physicalDriveId=3, scsiPort=1, scsiBus=0, scsiTargetId=2",
          L"DoIdentifyDevicePd(3, 0xA0) - 1", L"WakeUp(3)", L"DoIdentifyDevicePd(3, 0xA0) - 2",
          L"DoIdentifyDevicePd(3, 0xB0) - 3", L"DoIdentifyDeviceScsi(1, 2) - 4", L"AddDisk(3, 1, 2) - 5"}},
        {"internal, answered", Internal(), {}, {"pd A0"},
         {L"GetDiskInfo", L"DoIdentifyDevicePd(3, 0xA0) - 1", L"AddDisk(3, 1, 2) - 6"}},
        {"Silicon Image", With(Internal(), [](auto& c) { c.siliconImageType = 3112; }), {}, {"si 1/0/3112"},
         {L"GetDiskInfo", L"physicalDriveId=3, scsiPort=1, scsiBus=0, scsiTargetId=2", L"AddDisk - Si"}},
        {"without a drive number", With(Internal(), [](auto& c) { c.physicalDriveId = -1; }), {}, {"scsi 1/2"},
         {L"GetDiskInfo", L"DoIdentifyDeviceScsi(1, 2) - 7", L"AddDisk(-1, 1, 2) - 8"}},
        {"NVMe through to translation", Nvme(), {{S::NVMeStorageQuery, false}}, {"sat A0"},
         {L"GetDiskInfo", L"DoIdentifyDeviceNVMeStorageQuery", L"DoIdentifyDeviceNVMeIntelRst",
          L"DoIdentifyDeviceNVMeSamsung", L"DoIdentifyDeviceNVMeIntel", L"else (USB-HDD)", L"FlagUsbSat=1",
          L"AddDisk - USB10"}},
        {"NVMe by Intel RST", Nvme(), {}, {"nvme-rst"},
         {L"GetDiskInfo", L"DoIdentifyDeviceNVMeStorageQuery", L"DoIdentifyDeviceNVMeIntelRst",
          L"AddDiskNVMe - CMD_TYPE_NVME_INTEL_RST"}},
        {"JMicron given up", Usb(USB_VENDOR_JMICRON), {}, {},
         {L"GetDiskInfo", L"usbVendorId == USB_VENDOR_JMICRON", L"FALSE - USB0"}},
        {"JMicron at the second device", Usb(USB_VENDOR_JMICRON), {{S::UsbJmicron, true}}, {"jmicron B0"},
         {L"GetDiskInfo", L"usbVendorId == USB_VENDOR_JMICRON", L"AddDisk - USB0B"}},
        {"IO-DATA 0x0122", Usb(USB_VENDOR_IO_DATA, 0x0122), {}, {"sat B0"},
         {L"GetDiskInfo", L"(usbVendorId == USB_VENDOR_IO_DATA && productId == 0x0122)", L"AddDisk - USB1B"}},
        {"Logitec refused", Usb(USB_VENDOR_LOGITEC, 0x00D9), {}, {},
         {L"GetDiskInfo", L"FALSE: usbVendorId == USB_VENDOR_LOGITEC && productId == 0x00D9"}},
        {"0x05E3 refused", Usb(0x05E3, 0x0702), {}, {},
         {L"GetDiskInfo", L"FALSE: usbVendorId == 0x05E3 && productId == 0x0702"}},
        {"IO-DATA pair", Usb(USB_VENDOR_IO_DATA), {{S::UsbIodata, true}}, {"iodata B0"},
         {L"GetDiskInfo", L"usbVendorId == USB_VENDOR_IO_DATA", L"AddDisk - USB3"}},
        {"Sunplus pair", Usb(USB_VENDOR_SUNPLUS), {{S::UsbSunplus, true}}, {"sunplus A0"},
         {L"GetDiskInfo", L"usbVendorId == USB_VENDOR_SUNPLUS", L"AddDisk - USB4"}},
        {"Cypress pair", Usb(USB_VENDOR_CYPRESS), {{S::UsbCypress, true}}, {"cypress B0"},
         {L"GetDiskInfo", L"usbVendorId == USB_VENDOR_CYPRESS", L"AddDisk - USB7"}},
        {"Oxford", Usb(USB_VENDOR_OXFORD), {}, {"sat A0"},
         {L"GetDiskInfo", L"usbVendorId == USB_VENDOR_INITIO || usbVendorId == USB_VENDOR_OXFORD",
          L"AddDisk - USB8"}},
        {"Realtek vendor entry", Usb(USB_VENDOR_REALTEK), {{S::UsbNVMeRealtek, true}}, {"nvme-realtek"},
         {L"GetDiskInfo", L"DoIdentifyDeviceNVMeRealtek", L"AddDiskNVMe - CMD_TYPE_NVME_REALTEK"}},
        {"NVMe bridge of an NVMe-named disk", Usb(0x1234, 0x5678, true), {}, {"nvme-jmicron"},
         {L"GetDiskInfo", L"DoIdentifyDeviceNVMeJMicron", L"AddDiskNVMe - CMD_TYPE_NVME_JMICRON"}},
        {"generic, second device, translation off",
         With(Internal(), [](auto& c) { c.interfaceType = INTERFACE_TYPE_IEEE1394; }),
         {{S::UsbSat, false}, {S::UsbLogitec, true}, {S::UsbBridgePr, true}}, {"logitec B0"},
         {L"GetDiskInfo", L"else (USB-HDD)", L"FlagUsbSat=0", L"AddDisk - USB19"}},
        {"generic, the two first-device probes that share a text",
         With(Internal(), [](auto& c) { c.interfaceType = INTERFACE_TYPE_IEEE1394; }),
         {{S::UsbBridgePr, true}}, {"bridgepr A0"},
         {L"GetDiskInfo", L"else (USB-HDD)", L"FlagUsbSat=1", L"AddDisk - USB14"}},
        {"generic, ASM1352R", Usb(0x174C), {{S::UsbASM1352R, true}}, {"sat A0", "asm1352r A0"},
         {L"GetDiskInfo", L"else (USB-HDD)", L"FlagUsbSat=1", L"AddDisk - USB10", L"AddDisk - ASM1352R"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ProbeSwitches switches = SystemSwitches();
        for (const auto& [which, on] : c.switches) switches.Set(which, on);
        RecordingOperations ops;
        ops.answers = c.answers;
        // The return value is not checked here; the route tests cover it, and this test compares
        // only the log.
        RunProbe(c.candidate, switches, ops);
        EXPECT_EQ(ops.log, c.log);
    }
}

}  // namespace
