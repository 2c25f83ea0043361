// The Silicon Image transport: IDENTIFY DEVICE in a "CMD_IDE " request to the controller, and
// the drive's S.M.A.R.T. data from the failure prediction of its physical drive, else from WMI.
#include <algorithm>
#include <optional>
#include <string>

#include "engine/ata_smart.h"
#include "engine/wire/miniport_layouts.h"
#include "engine/transports/physical_drive_transport.h"
#include "platform/device.h"
#include "platform/storage_ioctl.h"
#include "platform/volume.h"
#include "engine/transports/scsi_port.h"

namespace oculon {
namespace {

using platform::BOOL;
using platform::DWORD;
using platform::FALSE;
using platform::TRUE;

// A DOS name for the controller's device, defined for the requests of one call only: a name
// left behind is seen by every other program.
class ScopedDosName {
public:
    ScopedDosName(std::wstring name, std::wstring target) : name_(std::move(name)), target_(std::move(target)) {
        defined_ = platform::DefineDosDeviceW(platform::DDD_RAW_TARGET_PATH, name_.c_str(), target_.c_str()) != FALSE;
    }
    // Only this definition goes; one that another program made for the name stays.
    ~ScopedDosName() {
        if (!defined_) return;
        platform::DefineDosDeviceW(
            platform::DDD_RAW_TARGET_PATH | platform::DDD_REMOVE_DEFINITION | platform::DDD_EXACT_MATCH_ON_REMOVE,
            name_.c_str(), target_.c_str());
    }
    ScopedDosName(const ScopedDosName&) = delete;
    ScopedDosName& operator=(const ScopedDosName&) = delete;

    bool Defined() const { return defined_; }
    const std::wstring& Name() const { return name_; }

private:
    std::wstring name_;
    std::wstring target_;
    bool defined_ = false;
};

// The controller's chip number in its device name, where the 3512 is named as the 3112.
int DeviceNameChip(int siliconImageType) { return siliconImageType == 3512 ? 3112 : siliconImageType; }

}  // namespace

BOOL CAtaSmart::DoIdentifyDeviceSi(int scsiPort, int scsiBus, int siliconImageType, BYTE* data) {
    if (data == nullptr) return FALSE;
    // Declared before the handle, so that the name goes once the handle is closed.
    std::optional<ScopedDosName> dosName;
    platform::ScopedHandle controller(GetScsiPortHandle(scsiPort));
    if (!controller) {
        const std::wstring chip = std::to_wstring(DeviceNameChip(siliconImageType));
        dosName.emplace(L"tempBusSil" + chip, L"\\Device\\Scsi\\SI" + chip + L"1");
        if (dosName->Defined()) controller.reset(OpenForDeviceRequests(L"\\\\.\\" + dosName->Name()));
    }
    if (!controller) return FALSE;
    SiliconImageBytes request = BuildSiliconImageIdentify(static_cast<std::uint16_t>(scsiBus));
    DWORD returned = 0;
    if (!platform::DeviceIoControl(controller.get(), IOCTL_SCSI_MINIPORT, request.data(), request.size(),
                                   request.data(), request.size(), &returned)) {
        return FALSE;
    }
    std::copy_n(request.begin() + layout::SiliconImageRequest::data, kAtaBlockSize, data);
    return TRUE;
}

BOOL CAtaSmart::GetSmartAttributeSi(int physicalDriveId, ATA_SMART_INFO& asi) {
    platform::ScopedHandle drive(GetIoCtrlHandle(physicalDriveId));
    if (drive) {
        platform::STORAGE_PREDICT_FAILURE prediction{};
        DWORD returned = 0;
        const BOOL result = platform::DeviceIoControl(drive.get(), platform::IOCTL_STORAGE_PREDICT_FAILURE, &prediction,
                                                      sizeof(prediction), &prediction, sizeof(prediction), &returned);
        drive.reset();
        if (result) {
            std::copy(std::begin(prediction.VendorSpecific), std::end(prediction.VendorSpecific), asi.SmartReadData);
            return FillSmartData(asi);
        }
    }
    return GetSmartDataWmi(FALSE, asi);
}

}  // namespace oculon
