/*
 * Gathers through WMI what discovery needs about the storage path: the AMD-RAID driver version,
 * the devices behind IDE and SCSI controllers as a ControllerMapText tree that is joined, stored
 * and logged, the SCSI controllers that are UAS, blacklisted or Silicon Image, and the USB storage
 * devices with their bridge's ids. MapControllers runs the phases in order (signed drivers, IDE,
 * SCSI, the map, then USB) and stops at the first phase whose top-level query fails. Each phase
 * runs in CatchingAll, so an exception ends only that phase. Small text parsers pull ids, chip
 * numbers and versions out of the names and ids WMI returns.
 */
#include "engine/discovery/controller_maps.h"

#include <climits>
#include <cstdint>
#include <cstdio>
#include <cwctype>
#include <optional>
#include <stdexcept>

#include "engine/diagnostic_log.h"
#include "engine/wmi/wmi_reading.h"

namespace oculon {
namespace {

using platform::WmiObject;
using platform::WmiServices;

// Caps how many objects the signed-driver, IDE and SCSI phases read from each enumeration,
// including the associated devices of each controller; the USB phase reads to the end.
constexpr std::size_t kObjectLimit = 256;
// LeadingNumber stops its total here so that -value still fits: "-99999999999" gives INT32_MIN,
// while the positive case is clamped further to INT32_MAX.
constexpr long long kInt32Limit = 1LL << 31;  // the magnitude of INT32_MIN

bool StartsWith(std::wstring_view text, std::wstring_view prefix) { return text.starts_with(prefix); }
bool Contains(std::wstring_view text, std::wstring_view part) { return text.find(part) != std::wstring_view::npos; }

std::wstring RemoveAll(std::wstring text, std::wstring_view removed) {
    // The search resumes where the removed text stood; "VID_152D" loses "VID_" and becomes "152D".
    for (std::size_t at = text.find(removed); at != std::wstring::npos; at = text.find(removed, at)) {
        text.erase(at, removed.size());
    }
    return text;
}

// The associated devices of one controller, at most `limit` of them; a failed query is a
// controller without devices.
template <typename Visit>
void ForEachAssociatedDevice(WmiServices& services, const std::wstring& query, std::size_t limit, Visit visit) {
    // A null result from ExecWql is the failed query; a null object ends the enumeration before
    // the limit.
    const auto devices = ExecWql(services, query);
    if (devices == nullptr) return;
    for (std::size_t count = 0; count < limit; ++count) {
        const auto device = NextWmiObject(*devices);
        if (device == nullptr) return;
        visit(*device);
    }
}

// With an id that WqlLiteral leaves as it is, ("C", "X", "A") gives: ASSOCIATORS OF
// {C.DeviceID="X"} WHERE AssocClass = A.
std::wstring AssociatorsQuery(const wchar_t* controllerClass, const std::wstring& deviceId, const wchar_t* assocClass) {
    return std::wstring(L"ASSOCIATORS OF {") + controllerClass + L".DeviceID=\"" + platform::WqlLiteral(deviceId, L'"') +
           L"\"} WHERE AssocClass = " + assocClass;
}

// An IDE channel's device id ends in its channel; its name then carries it: "name (c)".
constexpr std::wstring_view kIdeChannelPrefix = L"PCIIDE\\IDECHANNEL";

std::wstring NameWithChannel(const WmiObject& object, std::wstring_view deviceId) {
    std::wstring name = ReadWmiText(object, L"Name");
    // The prefix match makes the id non-empty, so back() has a character; a name "ATA Channel"
    // with an id ending in 1 becomes "ATA Channel (1)".
    if (StartsWith(deviceId, kIdeChannelPrefix)) name += std::wstring(L" (") + deviceId.back() + L")";
    return name;
}

// A phase's catch-all: what the class library throws ends the phase, not discovery, and what
// the phase entered until then stays.
template <typename Phase>
bool CatchingAll(const wchar_t* exceptionLog, Phase phase) {
    try {
        return phase();
    } catch (const std::exception&) {
        WriteDiagnosticLine(exceptionLog);
        // The phase returns true, not false, so MapControllers goes on to the next phase; only
        // std::exception is caught, and anything else leaves both the phase and its caller.
        return true;
    }
}

void NoteControllerMaker(CAtaSmart& smart, std::wstring_view name) {
    // These flags are only ever set here, never cleared; Init sets them back to 0.
    if (StartsWith(name, L"NVIDIA")) smart.HasNvidiaController = 1;
    if (StartsWith(name, L"Marvell")) smart.HasMarvellController = 1;
}

// What the name of a SCSI controller makes of the devices behind it.
struct ScsiControllerKind {
    bool uas = false;
    bool blackListed = false;
    bool skipped = false;
    std::optional<std::uint32_t> siliconImageType;
};

// The kinds are independent, so a name can be both UAS and Silicon Image, and the blacklist
// applies only without the extended search flag. For "Silicon Image SiI 3132 SoftRaid5 Controller"
// the type is 3132, and the two BUFFALO boards get fixed chip numbers.
ScsiControllerKind ClassifyScsiController(const CAtaSmart& smart, std::wstring_view name) {
    ScsiControllerKind kind;
    kind.uas = Contains(name, L"USB") || Contains(name, L"UAS");
    kind.blackListed = smart.FlagExtendedSearch == 0 && (StartsWith(name, L"VIA VT6410") || StartsWith(name, L"ITE IT8212"));
    kind.skipped = StartsWith(name, L"DVDFab Virtual Drive");
    if (StartsWith(name, L"Silicon Image SiI ")) {
        kind.siliconImageType = SiliconImageChipNumber(name);
    } else if (StartsWith(name, L"BUFFALO IFC-PCI2ES")) {
        kind.siliconImageType = 3112;
    } else if (StartsWith(name, L"BUFFALO IFC-PCIE2SA")) {
        kind.siliconImageType = 3132;
    }
    return kind;
}

// Reads a number as the C run time's conversions of the 32-bit program do: leading white space,
// a sign, then digits of the base for as long as they go; clamped to 32 bits as they clamp.
std::int32_t LeadingNumber(std::wstring_view text, int base) {
    std::size_t at = 0;
    while (at < text.size() && std::iswspace(static_cast<std::wint_t>(text[at]))) ++at;
    bool negative = false;
    if (at < text.size() && (text[at] == L'+' || text[at] == L'-')) negative = text[at++] == L'-';
    // A "0x" or "0X" prefix is skipped only in base 16 and only right after the sign; "0x1A" gives
    // 26.
    if (base == 16 && at + 1 < text.size() && text[at] == L'0' && (text[at + 1] == L'x' || text[at + 1] == L'X')) at += 2;
    long long value = 0;
    for (; at < text.size(); ++at) {
        const wchar_t c = text[at];
        int digit = -1;
        if (c >= L'0' && c <= L'9') digit = c - L'0';
        else if (base == 16 && c >= L'a' && c <= L'f') digit = c - L'a' + 10;
        else if (base == 16 && c >= L'A' && c <= L'F') digit = c - L'A' + 10;
        // Letters count only in base 16, so base 10 stops at the first non-decimal character:
        // "3132a" gives 3132.
        if (digit < 0 || digit >= base) break;
        value = std::min<long long>(value * base + digit, kInt32Limit);
    }
    if (negative) return static_cast<std::int32_t>(-value);
    return static_cast<std::int32_t>(std::min<long long>(value, INT32_MAX));
}

// Produces at least four uppercase hex digits: 0x152D gives "152D" and 5 gives "0005".
std::wstring Hex4(int value) {
    wchar_t text[16];
    std::swprintf(text, std::size(text), L"%04X", static_cast<unsigned>(value));
    return text;
}

}  // namespace

// Only the devices of the last entry are searched. On a name match the controller gets no entry of
// its own and its devices nest under that device line; since entries_.back() stays the same entry,
// the controllers that follow can nest under its other devices too.
void ControllerMapText::OpenController(std::wstring name, const wchar_t* kindTag) {
    if (!entries_.empty()) {
        auto& devices = entries_.back().devices;
        for (std::size_t i = 0; i < devices.size(); ++i) {
            if (devices[i].name == name) {
                nestUnder_ = i;
                return;
            }
        }
    }
    entries_.push_back({std::move(name), kindTag, {}});
    // A controller with a new entry ends any nesting that started before it.
    nestUnder_.reset();
}

void ControllerMapText::AddDevice(std::wstring name) {
    // A device added before any controller goes into an unnamed entry with no kind tag.
    if (entries_.empty()) entries_.push_back({});
    auto& devices = entries_.back().devices;
    // The index points into entries_.back(), which stays the entry it was found in until a new
    // entry clears the index.
    if (nestUnder_) {
        devices[*nestUnder_].nested.push_back(std::move(name));
    } else {
        devices.push_back({std::move(name), {}});
    }
}

std::wstring ControllerMapText::Join() const {
    std::wstring text;
    for (const Entry& entry : entries_) {
        // " + " marks a line with lines under it and " - " one without, e.g. " + Ctrl [ATA]\r\n
        // + Channel (0)\r\n     - Disk\r\n".
        text += (entry.devices.empty() ? L" - " : L" + ") + entry.name + entry.kindTag + L"\r\n";
        for (const Device& device : entry.devices) {
            text += (device.nested.empty() ? L"   - " : L"   + ") + device.name;
            for (const std::wstring& nested : device.nested) text += L"\r\n     - " + nested;
            text += L"\r\n";
        }
    }
    return text;
}

int DriverVersionTimesTen(std::wstring_view version) {
    std::size_t at = 0;
    while (at < version.size() && std::iswspace(static_cast<std::wint_t>(version[at]))) ++at;
    bool negative = false;
    if (at < version.size() && (version[at] == L'+' || version[at] == L'-')) negative = version[at++] == L'-';
    long long whole = 0;
    for (; at < version.size() && version[at] >= L'0' && version[at] <= L'9'; ++at) {
        // Clamping the whole part to INT_MAX/10 keeps the total in range: 214748364 times ten plus
        // 9 tenths is 2147483649, which the final min brings down to INT_MAX.
        whole = std::min<long long>(whole * 10 + (version[at] - L'0'), INT_MAX / 10);
    }
    long long tenths = 0;
    // Only the first digit after the dot counts, and only when there is one: "9.25" gives 92,
    // "10." gives 100 and "-1.5" gives -15.
    if (at + 1 < version.size() && version[at] == L'.' && version[at + 1] >= L'0' && version[at + 1] <= L'9') {
        tenths = version[at + 1] - L'0';
    }
    const long long value = std::min<long long>(whole * 10 + tenths, INT_MAX);
    return static_cast<int>(negative ? -value : value);
}

std::uint32_t SiliconImageChipNumber(std::wstring_view controllerName) {
    // Every occurrence is removed, not only the leading one, and the remaining text is read in
    // base 10.
    const std::wstring rest = RemoveAll(std::wstring(controllerName), L"Silicon Image SiI ");
    return static_cast<std::uint32_t>(LeadingNumber(rest, 10));
}

UsbIds UsbIdsOfDeviceId(std::wstring_view deviceId) {
    UsbIds ids;
    std::size_t start = 0;
    // Tokens run between '\' and '&'; the loop also visits the empty token after a trailing
    // separator, and an empty id yields zeros. A later VID_ or PID_ token overwrites an earlier
    // one, and "USB\VID_152D&PID_0578\X" gives vendor 5421 (0x152D) and product 1400 (0x0578).
    while (start <= deviceId.size()) {
        std::size_t end = deviceId.find_first_of(L"\\&", start);
        if (end == std::wstring_view::npos) end = deviceId.size();
        const std::wstring_view token = deviceId.substr(start, end - start);
        if (!token.empty()) {
            if (Contains(token, L"VID_")) {
                ids.vendorId = static_cast<int>(LeadingNumber(RemoveAll(std::wstring(token), L"VID_"), 16));
            } else if (Contains(token, L"PID_")) {
                ids.productId = static_cast<int>(LeadingNumber(RemoveAll(std::wstring(token), L"PID_"), 16));
            }
        }
        start = end + 1;
    }
    return ids;
}

bool QuerySignedDrivers(WmiServices& services, int& amdRaidDriverVersion) {
    return CatchingAll(L"EX:Win32_PnPSignedDriver", [&] {
        const auto drivers = ExecWql(services, L"select DeviceName, DriverVersion from Win32_PnPSignedDriver");
        if (drivers == nullptr) return false;
        for (std::size_t count = 0; count < kObjectLimit; ++count) {
            const auto driver = NextWmiObject(*drivers);
            if (driver == nullptr) break;
            const std::wstring version = ReadWmiText(*driver, L"DriverVersion");
            const std::wstring deviceName = ReadWmiText(*driver, L"DeviceName");
            // With several AMD-RAID devices the last one read wins; without one, the version keeps
            // whatever value the caller set.
            if (Contains(deviceName, L"AMD-RAID")) amdRaidDriverVersion = DriverVersionTimesTen(version);
        }
        return true;
    });
}

bool MapIdeControllers(CAtaSmart& smart, WmiServices& services, ControllerMapText& map) {
    return CatchingAll(L"EX:Win32_IDEController", [&] {
        const auto controllers = ExecWql(services, L"select Name, DeviceID from Win32_IDEController");
        if (controllers == nullptr) return false;
        for (std::size_t count = 0; count < kObjectLimit; ++count) {
            const auto controller = NextWmiObject(*controllers);
            if (controller == nullptr) break;
            const std::wstring deviceId = ReadWmiText(*controller, L"DeviceID");
            const std::wstring name = NameWithChannel(*controller, deviceId);
            // Every controller opens its map line, even one with no devices.
            map.OpenController(name, L" [ATA]");
            ForEachAssociatedDevice(
                services, AssociatorsQuery(L"Win32_IDEController", deviceId, L"Win32_IDEControllerDevice"),
                kObjectLimit, [&](const WmiObject& device) {
                    std::wstring deviceName = NameWithChannel(device, ReadWmiText(device, L"DeviceID"));
                    // A controller tells its maker only through a device behind it.
                    NoteControllerMaker(smart, name);
                    map.AddDevice(std::move(deviceName));
                });
        }
        WriteDiagnosticLine(L"OK:Win32_IDEController");
        return true;
    });
}

bool MapScsiControllers(CAtaSmart& smart, WmiServices& services, ControllerMapText& map) {
    return CatchingAll(L"EX:Win32_SCSIController", [&] {
        const auto controllers = ExecWql(services, L"select Name, DeviceID from Win32_SCSIController");
        if (controllers == nullptr) return false;
        for (std::size_t count = 0; count < kObjectLimit; ++count) {
            const auto controller = NextWmiObject(*controllers);
            if (controller == nullptr) break;
            const std::wstring deviceId = ReadWmiText(*controller, L"DeviceID");
            const std::wstring name = ReadWmiText(*controller, L"Name");
            const ScsiControllerKind kind = ClassifyScsiController(smart, name);
            NoteControllerMaker(smart, name);
            // A skipped controller has still set the maker flags above, but it gets no map line
            // and its devices are not read.
            if (kind.skipped) continue;
            map.OpenController(name, L" [SCSI]");
            ForEachAssociatedDevice(
                services, AssociatorsQuery(L"Win32_SCSIController", deviceId, L"Win32_SCSIControllerDevice"),
                kObjectLimit, [&](const WmiObject& device) {
                    // A device whose DeviceID is missing or not text joins no list but still gets
                    // its map line.
                    if (const auto id = ReadWmiProperty(device, L"DeviceID"); id && id->IsText()) {
                        if (kind.uas) smart.UaspControllers.push_back(id->text);
                        if (kind.blackListed) smart.BlackScsiControllers.push_back(id->text);
                        if (kind.siliconImageType) {
                            // The two Silicon Image lists grow together, so a controller and its
                            // type share an index; each device behind such a controller adds a
                            // pair.
                            smart.SiliconImageControllers.push_back(id->text);
                            smart.SiliconImageTypes.push_back(*kind.siliconImageType);
                        }
                    }
                    map.AddDevice(ReadWmiText(device, L"Name"));
                });
        }
        WriteDiagnosticLine(L"OK:Win32_SCSIController");
        return true;
    });
}

void LogControllerMap(CAtaSmart& smart, const ControllerMapText& map) {
    // The stored map keeps its CR LF line ends; only the logged copy loses the CRs.
    smart.ControllerMap = map.Join();
    WriteDiagnosticLine(L"--ControllerMap--\r\n" + smart.ControllerMap);
}

bool MapUsbControllers(CAtaSmart& smart, WmiServices& services) {
    return CatchingAll(L"EX:Win32_USBController", [&] {
        const auto controllers = ExecWql(services, L"select Name, DeviceID from Win32_USBController");
        if (controllers == nullptr) return false;
        // There is no object limit here; a failed associators query skips only that controller.
        while (const auto controller = NextWmiObject(*controllers)) {
            const std::wstring controllerId = ReadWmiText(*controller, L"DeviceID");
            // A storage device takes its ids from the device listed just before it: the bridge's
            // USB device. The controller's own id stands before the first one.
            std::wstring previousId = controllerId;
            const auto devices = ExecWql(services, AssociatorsQuery(L"Win32_USBController", controllerId,
                                                                    L"Win32_USBControllerDevice"));
            if (devices == nullptr) continue;
            while (const auto device = NextWmiObject(*devices)) {
                const auto id = ReadWmiProperty(*device, L"DeviceID");
                // A device without a text id does not move previousId, so a storage device after
                // it still takes its ids from the device before.
                if (!id || !id->IsText()) continue;
                if (Contains(id->text, L"USBSTOR")) {
                    // For a USBSTOR device listed first, the ids come from the controller's id,
                    // with 0 where it holds no VID_ or PID_ token; "USB\VID_152D&PID_0578\X"
                    // followed by a USBSTOR device gives that disk 152D and 0578.
                    const UsbIds ids = UsbIdsOfDeviceId(previousId);
                    smart.ExternalDisks.push_back({ReadWmiText(*device, L"Name"), ids.vendorId, ids.productId});
                }
                previousId = id->text;
            }
        }
        WriteDiagnosticLine(L"OK:Win32_USBController");
        // Logs every entry of ExternalDisks, in the order they were found.
        for (const EXTERNAL_DISK_INFO& disk : smart.ExternalDisks) {
            WriteDiagnosticLine(L"VID=" + Hex4(disk.UsbVendorId) + L"h, PID=" + Hex4(disk.UsbProductId) + L"h");
        }
        return true;
    });
}

bool MapControllers(CAtaSmart& smart, WmiServices& services, int& amdRaidDriverVersion) {
    if (!QuerySignedDrivers(services, amdRaidDriverVersion)) return false;
    ControllerMapText map;
    // The check short-circuits: a failed IDE query skips the SCSI phase, and the map is stored and
    // logged only when both return true.
    if (!MapIdeControllers(smart, services, map) || !MapScsiControllers(smart, services, map)) return false;
    LogControllerMap(smart, map);
    return MapUsbControllers(smart, services);
}

}  // namespace oculon
