// The probe of one candidate drive over the engine's own transports.
#include <algorithm>

#include "engine/ata_smart.h"
#include "engine/diagnostic_log.h"
#include "engine/transports/physical_drive_transport.h"
#include "engine/discovery/probe_dispatch.h"

namespace oculon {
namespace {

using platform::BOOL;
using platform::FALSE;
using platform::TRUE;

// Adapts CAtaSmart to the operations that RunProbe calls. Each method forwards to one engine
// method and turns its BOOL result into bool by comparing it with FALSE. The adapter only holds a
// reference, so it must not outlive the object it wraps.
class EngineProbeOperations {
public:
    explicit EngineProbeOperations(CAtaSmart& smart) : smart_(smart) {}

    std::size_t RecordCount() const { return smart_.vars.size(); }
    // True when any record already carries this drive number, whatever else that record holds.
    bool HoldsDrive(int physicalDriveId) const {
        return std::any_of(smart_.vars.begin(), smart_.vars.end(), [&](const ATA_SMART_INFO& record) {
            return record.PhysicalDriveId == physicalDriveId;
        });
    }
    void Log(std::wstring text) { WriteDiagnosticLine(std::move(text)); }
    void WakeUp(int physicalDriveId) { oculon::WakeUp(physicalDriveId); }

    bool IdentifyPd(int physicalDriveId, BYTE target, BYTE* identify) {
        return smart_.DoIdentifyDevicePd(physicalDriveId, target, identify) != FALSE;
    }
    bool IdentifyScsi(int scsiPort, BYTE scsiTargetId, BYTE* identify) {
        return smart_.DoIdentifyDeviceScsi(scsiPort, scsiTargetId, identify) != FALSE;
    }
    bool IdentifySi(int scsiPort, int scsiBus, int siliconImageType, BYTE* identify) {
        return smart_.DoIdentifyDeviceSi(scsiPort, scsiBus, siliconImageType, identify) != FALSE;
    }
    bool IdentifySat(int physicalDriveId, BYTE target, BYTE* identify, int commandType) {
        return smart_.DoIdentifyDeviceSat(physicalDriveId, target, identify, commandType) != FALSE;
    }
    // Picks one NVMe identify method by `which`. Only the Intel RST path uses the candidate's port
    // and target and fills `size`; the others use only the drive number.
    bool IdentifyNvme(NvmeIdentify which, const ProbeCandidate& c, BYTE* identify, int* size) {
        const int pd = c.physicalDriveId;
        switch (which) {
            case NvmeIdentify::StorageQuery: return smart_.DoIdentifyDeviceNVMeStorageQuery(pd, identify) != FALSE;
            case NvmeIdentify::IntelRst:
                return smart_.DoIdentifyDeviceNVMeIntelRst(pd, c.scsiPort, c.scsiTargetId, identify, size) != FALSE;
            case NvmeIdentify::Samsung: return smart_.DoIdentifyDeviceNVMeSamsung(pd, identify) != FALSE;
            case NvmeIdentify::Intel: return smart_.DoIdentifyDeviceNVMeIntel(pd, identify) != FALSE;
            case NvmeIdentify::JMicron: return smart_.DoIdentifyDeviceNVMeJMicron(pd, identify) != FALSE;
            case NvmeIdentify::ASMedia: return smart_.DoIdentifyDeviceNVMeASMedia(pd, identify) != FALSE;
            case NvmeIdentify::Realtek: return smart_.DoIdentifyDeviceNVMeRealtek(pd, identify) != FALSE;
        }
        // Reached only for a value that matches none of the cases, which then reports failure.
        return false;
    }

    bool AddDisk(const ProbeCandidate& c, BYTE target, int commandType, const BYTE* identify) {
        // The candidate's PnP device id goes into the record, and nullptr is passed in the ninth
        // slot.
        return smart_.AddDisk(c.physicalDriveId, c.scsiPort, c.scsiTargetId, c.scsiBus, target, commandType, identify,
                              c.siliconImageType, nullptr, c.pnpDeviceId) != FALSE;
    }
    bool AddDiskNVMe(const ProbeCandidate& c, int commandType, const BYTE* identify, const int* size) {
        // The SCSI target id is narrowed to a BYTE and passed as the target byte; the final text
        // argument is always empty.
        return smart_.AddDiskNVMe(c.physicalDriveId, c.scsiPort, c.scsiTargetId, c.scsiBus,
                                  static_cast<BYTE>(c.scsiTargetId), commandType, identify, size, L"") != FALSE;
    }

private:
    CAtaSmart& smart_;
};

}  // namespace

// Packs the loose arguments into one ProbeCandidate, turning each BOOL into bool. It then runs the
// shared probe with switches read from this object and with an adapter over its records. The
// result is TRUE only when RunProbe reports success.
BOOL CAtaSmart::GetDiskInfo(int physicalDriveId, int scsiPort, int scsiTargetId, int interfaceType, int usbVendorId,
                            int productId, int scsiBus, int siliconImageType, BOOL hasNvidiaController,
                            BOOL hasMarvellController, std::wstring pnpDeviceId, BOOL isNVMe) {
    const ProbeCandidate candidate{.physicalDriveId = physicalDriveId,
                                   .scsiPort = scsiPort,
                                   .scsiTargetId = scsiTargetId,
                                   .interfaceType = interfaceType,
                                   .usbVendorId = usbVendorId,
                                   .productId = productId,
                                   .scsiBus = scsiBus,
                                   .siliconImageType = siliconImageType,
                                   .hasNvidiaController = hasNvidiaController != FALSE,
                                   .hasMarvellController = hasMarvellController != FALSE,
                                   .pnpDeviceId = std::move(pnpDeviceId),
                                   .isNVMe = isNVMe != FALSE};
    EngineProbeOperations operations(*this);
    return RunProbe(candidate, ProbeSwitches::Of(*this), operations) ? TRUE : FALSE;
}

}  // namespace oculon
