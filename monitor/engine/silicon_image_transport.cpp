// The Silicon Image transport: IDENTIFY DEVICE in a "CMD_IDE " request to the controller, and
// the drive's S.M.A.R.T. data from the failure prediction of its physical drive, else from WMI.
#include <algorithm>

#include "ata_smart.h"
#include "miniport_layouts.h"
#include "physical_drive_transport.h"
#include "platform/device.h"
#include "platform/storage_ioctl.h"
#include "scsi_port.h"

namespace oculon {

using platform::BOOL;
using platform::DWORD;
using platform::FALSE;
using platform::TRUE;

// Sends to the controller on scsiPort, with scsiBus narrowed to 16 bits. The reply overwrites the
// request in place, and one ATA block is copied from its data area, so data must hold
// kAtaBlockSize bytes.
BOOL CAtaSmart::DoIdentifyDeviceSi(int scsiPort, int scsiBus, int, BYTE* data) {
    if (data == nullptr) return FALSE;
    platform::ScopedHandle controller(GetScsiPortHandle(scsiPort));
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

// The failure prediction's VendorSpecific bytes become the raw S.M.A.R.T. data and are then
// parsed. If the drive cannot be opened or the request fails, the data comes from WMI instead.
BOOL CAtaSmart::GetSmartAttributeSi(int physicalDriveId, ATA_SMART_INFO& asi) {
    platform::ScopedHandle drive(GetIoCtrlHandle(physicalDriveId));
    if (drive) {
        platform::STORAGE_PREDICT_FAILURE prediction{};
        DWORD returned = 0;
        const BOOL result = platform::DeviceIoControl(drive.get(), platform::IOCTL_STORAGE_PREDICT_FAILURE, &prediction,
                                                      sizeof(prediction), &prediction, sizeof(prediction), &returned);
        // The drive handle is closed before parsing, so FillSmartData runs with no device open.
        drive.reset();
        if (result) {
            std::copy(std::begin(prediction.VendorSpecific), std::end(prediction.VendorSpecific), asi.SmartReadData);
            return FillSmartData(asi);
        }
    }
    return GetSmartDataWmi(FALSE, asi);
}

}  // namespace oculon
