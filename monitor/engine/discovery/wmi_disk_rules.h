// The text rules of the WMI disk loop, as functions of the values WMI gave for one
// Win32_DiskDrive object: its drive number, whether it is probed, the interface it is probed
// as, and the fix-ups of the record that the probe built.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace oculon {

// The whole trailing number of a DeviceID ("\\.\PHYSICALDRIVE12" gives 12), 0 to 255; -1
// when there is none or it is larger.
int DriveNumberOfDeviceId(std::wstring_view deviceId);

// What the media type (lower-cased) and the model make of a drive: whether it is a probe
// target, and whether it makes the removable drive letters of the run count.
struct MediaTypeDecision {
    bool target = false;
    bool removableTarget = false;
};
MediaTypeDecision DecideByMediaType(std::wstring_view model, std::wstring_view mediaType, bool flagRemovableTargets);

// The bus a drive is probed as, from WMI's interface text, the model and the upper-cased PNP
// device id. A drive with none of the signs of an outside bus or of NVMe is always probed.
struct InterfaceDecision {
    int interfaceType = 0;            // INTERFACE_TYPE_*: 0, USB, IEEE 1394 or NVMe
    bool isNVMe = false;
    bool alwaysTarget = false;
    const wchar_t* logText = nullptr;  // the log line of the decision, or none
};
InterfaceDecision DecideInterface(std::wstring_view interfaceTypeWmi, std::wstring_view model,
                                  std::wstring_view pnpDeviceId, bool isUasp);

// The capacity WMI reports (a decimal number of bytes) in decimal megabytes minus 49; none for
// a text that is not a number, or a size below 49 MB or beyond 32 bits.
std::optional<int> WmiDiskSizeMb(std::wstring_view sizeText);

// A record's capacity gives way to WMI's when it is 0 or from 1000 to 9999 MB.
bool TakesWmiDiskSize(int totalDiskSize);

// The model without the texts that Windows appends to a disk's name (" SATA Disk Device",
// "NVMe " and the like).
std::wstring WithoutDiskDeviceSuffixes(std::wstring model);

// Removes every occurrence of `part` from `text`; true when there was one.
bool RemoveEvery(std::wstring& text, std::wstring_view part);

// How a record is marked as external, with the interface text it gets.
enum class ExternalKind { None, Uasp, Usb, Ieee1394 };
// The first rule that holds, in the order UASP, USB, IEEE 1394; the model loses " USB Device"
// or " IEEE 1394 SBP2 Device" when its rule is tested.
ExternalKind DecideExternalKind(std::wstring& model, std::wstring_view interfaceTypeWmi, bool isUasp);
// "USB (Serial ATA)" and the like; the interface text itself for ExternalKind::None.
std::wstring ExternalInterfaceText(ExternalKind kind, const std::wstring& interfaceText);

// The key that compares a WMI model with an identify model: its first 8 characters once every
// blank is removed.
std::wstring ModelKey(std::wstring_view text);

}  // namespace oculon
