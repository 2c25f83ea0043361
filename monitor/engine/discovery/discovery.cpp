// Discovery: one call of Init rebuilds the drive list of the machine. The WMI phases each
// contain what the class library throws and a failed top-level query ends them all; the scans
// after them run in every call and contain nothing.
#include <exception>
#include <memory>

#include "engine/ata_smart.h"
#include "engine/discovery/controller_maps.h"
#include "engine/diagnostic_log.h"
#include "engine/discovery/discovery_run.h"
#include "engine/discovery/drive_letters.h"
#include "engine/discovery/physical_drive_scan.h"
#include "engine/discovery/physical_scan_rules.h"
#include "engine/discovery/wmi_connection.h"
#include "engine/discovery/wmi_disk_enumeration.h"
#include "engine/discovery/wmi_service.h"

namespace oculon {
namespace {

void ResetDiscovery(CAtaSmart& smart) {
    smart.FlagExtendedSearch = 0;
    smart.WmiAvailable = 0;
    smart.FlagSamsungFirmwareCheck = 0;
    smart.HasNvidiaController = 0;
    smart.HasMarvellController = 0;
    smart.vars.clear();
    smart.ExternalDisks.clear();
    smart.ControllerMap.clear();
    smart.BlackIdeControllers.clear();
    smart.BlackScsiControllers.clear();
    smart.SiliconImageControllers.clear();
    smart.UaspControllers.clear();
    smart.SiliconImageTypes.clear();
    smart.BlackPhysicalDrives.clear();
}

// The controller maps contain what each of their phases throws; a failed top-level query among
// them ends the WMI phases there.
void RunWmiPhases(CAtaSmart& smart, platform::WmiServices& services, DiscoveryRun& run) {
    if (!MapControllers(smart, services, run.amdRaidDriverVersion)) return;
    WakeUpFixedDrives();
    ScanRaidControllers(smart, run.amdRaidDriverVersion);
    EnumerateWmiDiskDrives(smart, services, run);
}

}  // namespace

void CAtaSmart::Init(int, int, int, int, int, int) {
    ResetDiscovery(*this);
    DiscoveryRun run;
    WriteDiagnosticLine(L"CAtaSmart::Init WMI on - Start");

    bool wmiServiceRunning = IsWmiServiceRunning();
    if (!wmiServiceRunning) {
        WriteDiagnosticLine(L"Waiting... Winmgmt");
        wmiServiceRunning = StartWmiService();
        if (!wmiServiceRunning) WriteDiagnosticLine(L"NG:WMI Init 3");
    }
    if (wmiServiceRunning) {
        // The connection and every WMI object go before the scans begin.
        std::unique_ptr<platform::WmiServices> services;
        try {
            ConnectWmi(*this, services);
        } catch (const std::exception&) {
            WriteDiagnosticLine(L"EX:WMI Init");
        }
        if (WmiAvailable && services != nullptr) RunWmiPhases(*this, *services, run);
    }

    ScanPhysicalDrives(*this);
    SortDiskRecords(vars);
    WriteDiagnosticLine(L"OK:qsort");
    if (FlagExtendedSearch) ScanScsiPorts(*this);
    FindDriveLetters(run.letterMasks, run.flagRemovableTarget);
    GiveDriveLetters(*this, run.letterMasks);
    WriteDiagnosticLine(L"CAtaSmart::Init - Complete");
}

}  // namespace oculon
