/*
 * Holds the text rules of the WMI disk loop: drive-number and size parsing, target and interface
 * choice, stripping of the suffixes Windows adds to names, and model comparison. No function here
 * touches shared state. Only RemoveEvery, and DecideExternalKind through it, change their
 * argument, and DecideExternalKind's order of tests decides which suffix is removed.
 */
#include "engine/discovery/wmi_disk_rules.h"

#include <climits>
#include <cstdint>

#include "engine/drive_record.h"

namespace oculon {
namespace {

bool Contains(std::wstring_view text, std::wstring_view part) { return text.find(part) != std::wstring_view::npos; }

// Somewhere, but not at the start: Windows appends these to a name.
bool FollowsSomething(std::wstring_view text, std::wstring_view part) {
    // Only the first occurrence is checked. A part found at index 0 gives false even when it
    // occurs again later.
    const std::size_t at = text.find(part);
    return at != std::wstring_view::npos && at > 0;
}

bool IsDigit(wchar_t c) { return c >= L'0' && c <= L'9'; }

constexpr int kLargestDriveNumber = 255;

}  // namespace

// Scans back over the trailing digits, then reads them forward. "\\.\PHYSICALDRIVE7" gives 7,
// "007" gives 7, a text with no trailing digit gives -1, and "1000" gives -1.
int DriveNumberOfDeviceId(std::wstring_view deviceId) {
    std::size_t first = deviceId.size();
    while (first > 0 && IsDigit(deviceId[first - 1])) --first;
    if (first == deviceId.size()) return -1;
    int number = 0;
    for (std::size_t at = first; at < deviceId.size(); ++at) {
        number = number * 10 + (deviceId[at] - L'0');
        // Checking after each digit keeps the int from overflowing on a long run of digits.
        if (number > kLargestDriveNumber) return -1;
    }
    return number;
}

// The listed flash models and the removable-targets flag come first, so both win over a removable
// media type. An empty media type is never a target.
MediaTypeDecision DecideByMediaType(std::wstring_view model, std::wstring_view mediaType, bool flagRemovableTargets) {
    // Flash drives that are fast enough to be watched like disks.
    if (model.starts_with(L"SanDisk Extreme") || model.starts_with(L"Kingston DT Ultimate")) return {true, true};
    if (flagRemovableTargets) return {true, true};
    if (Contains(mediaType, L"removable")) return {false, false};
    if (mediaType.empty()) return {false, false};
    return {true, false};
}

InterfaceDecision DecideInterface(std::wstring_view interfaceTypeWmi, std::wstring_view model,
                                  std::wstring_view pnpDeviceId, bool isUasp) {
    // The model is searched as given, while the PNP id arrives upper-cased, hence the two
    // spellings.
    const bool namesNVMe = Contains(model, L"NVMe") || Contains(pnpDeviceId, L"NVME");
    // IEEE 1394 is tested before USB, so a drive naming both is probed as 1394.
    if (Contains(interfaceTypeWmi, L"1394") || FollowsSomething(model, L" IEEE 1394 SBP2 Device")) {
        return {INTERFACE_TYPE_IEEE1394, false, false, L"INTERFACE_TYPE_IEEE1394"};
    }
    if (Contains(interfaceTypeWmi, L"USB") || FollowsSomething(model, L" USB Device") || isUasp) {
        return {INTERFACE_TYPE_USB, namesNVMe, false, L"INTERFACE_TYPE_USB"};
    }
    if (namesNVMe) return {INTERFACE_TYPE_NVME, true, false, L"INTERFACE_TYPE_NVME"};
    // Only this path sets alwaysTarget, and it has no log line.
    return {INTERFACE_TYPE_UNKNOWN, false, true, nullptr};
}

// Example: "2000398934016" gives 2000398 MB, minus 49 is 2000349. A sign, a blank or any other
// non-digit gives none.
std::optional<int> WmiDiskSizeMb(std::wstring_view sizeText) {
    if (sizeText.empty()) return std::nullopt;
    std::int64_t bytes = 0;
    for (const wchar_t c : sizeText) {
        if (!IsDigit(c)) return std::nullopt;
        const int digit = c - L'0';
        // Tested before multiplying, so the 64-bit total cannot overflow.
        if (bytes > (INT64_MAX - digit) / 10) return std::nullopt;
        bytes = bytes * 10 + digit;
    }
    const std::int64_t megabytes = bytes / 1000 / 1000;
    constexpr std::int64_t kReserved = 49;
    if (megabytes < kReserved || megabytes - kReserved > INT_MAX) return std::nullopt;
    return static_cast<int>(megabytes - kReserved);
}

bool TakesWmiDiskSize(int totalDiskSize) {
    // The unsigned cast makes a negative size, for example -1, fall outside both tests.
    const auto size = static_cast<std::uint32_t>(totalDiskSize);
    return size == 0 || (size >= 1000 && size <= 9999);
}

bool RemoveEvery(std::wstring& text, std::wstring_view part) {
    bool removed = false;
    for (std::size_t at = text.find(part); at != std::wstring::npos; at = text.find(part, at)) {
        text.erase(at, part.size());
        removed = true;
    }
    return removed;
}

std::wstring WithoutDiskDeviceSuffixes(std::wstring model) {
    // The order matters: " SATA Disk Device" must go before " ATA Disk Device", which would
    // otherwise leave "Foo S" of "Foo SATA Disk Device". "NVMe " is removed anywhere, so "X NVMe
    // SSD" becomes "X SSD".
    for (const wchar_t* suffix : {L" SCSI Disk Device", L" SATA Disk Device", L" ATA Disk Device", L" SCSI Device",
                                  L" SATA Device", L" ATA Device", L"NVMe "}) {
        RemoveEvery(model, suffix);
    }
    return model;
}

ExternalKind DecideExternalKind(std::wstring& model, std::wstring_view interfaceTypeWmi, bool isUasp) {
    // UASP wins outright, and no text is removed from the model in that case.
    if (isUasp) return ExternalKind::Uasp;
    // The removal runs before the interface test, so " USB Device" leaves the model even when the
    // interface text alone would decide. Once USB decides, the 1394 suffix is neither tested nor
    // removed.
    if (RemoveEvery(model, L" USB Device") || Contains(interfaceTypeWmi, L"USB")) return ExternalKind::Usb;
    if (RemoveEvery(model, L" IEEE 1394 SBP2 Device") || Contains(interfaceTypeWmi, L"1394")) {
        return ExternalKind::Ieee1394;
    }
    return ExternalKind::None;
}

std::wstring ExternalInterfaceText(ExternalKind kind, const std::wstring& interfaceText) {
    switch (kind) {
        case ExternalKind::Uasp: return L"UASP (" + interfaceText + L")";
        case ExternalKind::Usb: return L"USB (" + interfaceText + L")";
        case ExternalKind::Ieee1394: return L"IEEE 1394 (" + interfaceText + L")";
        case ExternalKind::None: break;
    }
    return interfaceText;
}

// Example: "WDC WD10EZEX" gives "WDCWD10E". A shorter text gives all of its non-blank characters.
std::wstring ModelKey(std::wstring_view text) {
    constexpr std::size_t kKeyLength = 8;
    std::wstring key;
    for (const wchar_t c : text) {
        if (c == L' ') continue;
        key += c;
        if (key.size() == kKeyLength) break;
    }
    return key;
}

}  // namespace oculon
