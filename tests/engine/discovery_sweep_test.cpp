// The fault sweep: on a machine with four drives of different kinds, every platform call of a
// clean discovery is made to fail in turn, and then to throw. Each run leaves no handle open;
// one that ends normally finds every drive the failed call does not touch, and only a throw
// outside the WMI phases ends it early.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <memory>
#include <new>
#include <set>
#include <string>
#include <vector>

#include "engine/ata_smart.h"
#include "platform/text.h"
#include "sim/machine.h"
#include "sim/machine_file.h"

#include "discovery_machine.h"

namespace {

using sim::WmiFault;

// A SATA hard disk, an NVMe drive, a disk behind a SAT bridge and an NVMe drive behind a Realtek
// bridge, with a volume on each and one over the two USB drives.
constexpr const char* kMachine = R"json({
  "controllers": [
    {"kind": "ide", "name": "Standard SATA AHCI Controller",
     "deviceId": "PCI\\VEN_8086&DEV_A102&SUBSYS_86941043&REV_31\\3&11583659&0&B8",
     "disks": [{"drive": 0, "below": {"kind": "ata", "identify": "SAMSUNG_HD501LJ--CR100-12/identify.bin",
                                      "smart": "SAMSUNG_HD501LJ--CR100-12/smart.bin",
                                      "thresholds": "SAMSUNG_HD501LJ--CR100-12/thresholds.bin"}}]},
    {"kind": "scsi", "name": "Standard NVM Express Controller",
     "deviceId": "PCI\\VEN_144D&DEV_A824&SUBSYS_A801144D&REV_00\\4&2C5A1B2F&0&0008",
     "disks": [{"drive": 1, "below": {"kind": "nvme", "controller": "PM1733-class/controller.bin",
                                      "namespaces": ["PM1733-class/namespace.bin"],
                                      "healthLog": "PM1733-class/health-log.bin"}}]},
    {"kind": "usb", "name": "Intel(R) USB 3.0 eXtensible Host Controller - 1.0 (Microsoft)",
     "deviceId": "PCI\\VEN_8086&DEV_A12F&SUBSYS_86941043&REV_31\\3&11583659&0&A0",
     "disks": [
       {"drive": 2, "usb": {"vendorId": "152D", "productId": "0578", "serial": "0123456789AB"},
        "below": {"kind": "bridge", "family": "sat", "identify": "WDC_WD5000AAKS--00TMA0-12.01C01/identify.bin",
                  "smart": "WDC_WD5000AAKS--00TMA0-12.01C01/smart.bin",
                  "thresholds": "WDC_WD5000AAKS--00TMA0-12.01C01/thresholds.bin"}},
       {"drive": 3, "usb": {"vendorId": "0BDA", "productId": "9210", "serial": "012345678906"},
        "descriptor": {"vendor": "Realtek", "product": "RTL9210 NVME", "revision": "1.00"},
        "below": {"kind": "nvme-bridge", "family": "realtek",
                  "controller": "PM1733-class--second-serial/controller.bin",
                  "namespaces": ["PM1733-class--second-serial/namespace.bin"],
                  "healthLog": "PM1733-class--second-serial/health-log.bin"}}]}
  ],
  "volumes": [
    {"letter": "C", "extents": [{"disk": 0, "offset": 1048576, "length": 100000000}]},
    {"letter": "D", "extents": [{"disk": 1, "offset": 1048576, "length": 100000000}]},
    {"letter": "E", "extents": [{"disk": 2, "offset": 1048576, "length": 100000000},
                                {"disk": 3, "offset": 1048576, "length": 100000000}]}
  ]
})json";

// The drive that only WMI can reach: its NVMe name shows in WMI alone, and the scan by number
// does not try the NVMe bridges.
constexpr int kOnlyThroughWmi = 3;
constexpr int kDrives = 4;

std::unique_ptr<sim::Machine> NewMachine() {
    auto machine = std::make_unique<sim::Machine>();
    const sim::MachineFileResult loaded = sim::LoadMachineJson(*machine, kMachine, discovery_test::ReadDemoDrive);
    EXPECT_TRUE(loaded.ok) << loaded.error;
    return machine;
}

const std::map<std::string, WmiFault::Call> kWmiCalls = {
    {"CoCreateInstance", WmiFault::Call::CreateLocator}, {"ConnectServer", WmiFault::Call::ConnectServer},
    {"CoSetProxyBlanket", WmiFault::Call::SetProxyBlanket}, {"ExecQuery", WmiFault::Call::ExecQuery},
    {"Next", WmiFault::Call::Next}, {"Get", WmiFault::Call::Get},
};

// Calls that cannot fail on the simulated machine, as on Windows they do not in any way the
// engine could tell, or whose failure changes nothing it sees.
const std::set<std::string> kCallsWithoutFault = {
    "CloseHandle", "CloseServiceHandle", "CoInitializeEx", "CoInitializeSecurity", "GetDriveType",
    "SetupDiDestroyDeviceInfoList", "Sleep", "GetSystemDirectory",
};

bool IsDiskQuery(const sim::TraceEntry& entry) { return entry.text == L"SELECT * FROM Win32_DiskDrive"; }

// What a clean discovery asked of the machine, and how to make one of its calls fail.
class CleanRun {
public:
    CleanRun() {
        // The second of two runs: the first log line of a process does more than the others.
        for (int run = 0; run < 2; ++run) {
            const auto machine = NewMachine();
            sim::ScopedActiveMachine active(*machine);
            oculon::CAtaSmart smart;
            smart.Init(1, 0, 0, 0, 1, 0);
            trace_ = machine->trace().Entries();
            found_.clear();
            for (const auto& record : smart.vars) found_.insert(record.PhysicalDriveId);
        }
    }

    const std::vector<sim::TraceEntry>& Trace() const { return trace_; }
    const std::set<int>& Found() const { return found_; }

    // The calls before call k that a fault on call k would count as its own.
    int EarlierAlike(std::size_t k) const {
        const sim::TraceEntry& call = trace_[k];
        return static_cast<int>(std::count_if(trace_.begin(), trace_.begin() + static_cast<std::ptrdiff_t>(k),
                                              [&](const sim::TraceEntry& other) { return Alike(other, call); }));
    }

    // The fault that makes call k fail (or throw, for a WMI call); false for a call the
    // simulator offers no fault for, or one whose fault would change nothing.
    bool Inject(sim::Machine& machine, std::size_t k, bool throws) const {
        const sim::TraceEntry& call = trace_[k];
        // A call that failed in the clean run fails the same way again; one that failed before
        // it knew its target cannot be aimed at.
        if (!call.result && (!throws || call.target.empty())) return false;
        const auto wmi = kWmiCalls.find(call.call);
        if (wmi != kWmiCalls.end()) {
            WmiFault fault{.call = wmi->second, .effect = throws ? WmiFault::Effect::Throw : WmiFault::Effect::Fail};
            if (wmi->second == WmiFault::Call::Next) {
                // Next faults go to the query's enumerators by the objects delivered before them.
                if (EnumeratorIndex(k) != 0) return false;
                fault.target = call.text;
                fault.skip = ObjectsBefore(k);
            } else {
                fault.target = wmi->second == WmiFault::Call::ExecQuery ? call.text
                               : wmi->second == WmiFault::Call::Get     ? call.target
                                                                        : std::wstring();
                fault.skip = EarlierAlike(k);
            }
            machine.wmiFaults().Inject(fault);
            return true;
        }
        if (kCallsWithoutFault.contains(call.call)) return false;
        sim::Fault fault{.call = call.call, .target = call.target, .skip = EarlierAlike(k), .throws = throws};
        if (call.call == "DeviceIoControl") fault.code = call.code;
        machine.faults().Inject(fault);
        return true;
    }

    // The drives whose discovery call k takes part in; a throw also ends the handling of the
    // WMI disk it comes in.
    std::set<int> Touched(std::size_t k, bool throws) const {
        const sim::TraceEntry& call = trace_[k];
        std::set<int> touched;
        if (throws && DiskObjectAt(k) >= 0) touched.insert(DiskObjectAt(k));
        for (int drive = 0; drive < kDrives; ++drive) {
            if (platform::EqualsIgnoreAsciiCase(call.target, L"\\\\.\\PhysicalDrive" + std::to_wstring(drive))) {
                touched.insert(drive);
            }
        }
        if (kWmiCalls.contains(call.call)) {
            touched.insert(kOnlyThroughWmi);
            // A property of one disk, or the disk query's enumerator from one disk on.
            const int disk = DiskObjectAt(k);
            if (call.call == "Get" && call.text == L"Win32_DiskDrive" && disk >= 0) touched.insert(disk);
            if (call.call == "Next" && IsDiskQuery(call)) {
                for (int drive = ObjectsBefore(k); drive < kDrives; ++drive) touched.insert(drive);
            }
        }
        return touched;
    }

private:
    static bool Alike(const sim::TraceEntry& a, const sim::TraceEntry& b) {
        if (a.call != b.call) return false;
        if (a.call == "ExecQuery" || a.call == "Next") return a.text == b.text;
        if (a.call == "DeviceIoControl" && a.code != b.code) return false;
        return platform::EqualsIgnoreAsciiCase(a.target, b.target);
    }

    // Which enumerator of its query a Next call reads, and what it delivered before.
    int EnumeratorIndex(std::size_t k) const {
        int queries = 0;
        for (std::size_t i = 0; i < k; ++i) {
            if (trace_[i].call == "ExecQuery" && trace_[i].text == trace_[k].text && trace_[i].result) ++queries;
        }
        return queries - 1;
    }
    int ObjectsBefore(std::size_t k) const {
        int objects = 0;
        for (std::size_t i = 0; i < k; ++i) {
            if (trace_[i].call == "Next" && trace_[i].text == trace_[k].text && trace_[i].bytes == 1) ++objects;
        }
        return objects;
    }
    // The disk object whose properties call k reads: the last one the disk query delivered.
    int DiskObjectAt(std::size_t k) const {
        int disk = -1;
        for (std::size_t i = 0; i < k; ++i) {
            if (trace_[i].call == "Next" && IsDiskQuery(trace_[i]) && trace_[i].bytes == 1) ++disk;
        }
        return disk;
    }

    std::vector<sim::TraceEntry> trace_;
    std::set<int> found_;
};

TEST(DiscoverySweep, EveryCallThatFailsOrThrowsLeavesTheDrivesItDoesNotTouchFoundAndNoHandleOpen) {
    const CleanRun clean;
    ASSERT_EQ(clean.Found(), (std::set<int>{0, 1, 2, 3})) << "the clean discovery finds every drive";
    std::size_t failed = 0;
    for (const bool throws : {false, true}) {
        for (std::size_t k = 0; k < clean.Trace().size(); ++k) {
            const sim::TraceEntry& call = clean.Trace()[k];
            const auto machine = NewMachine();
            if (!clean.Inject(*machine, k, throws)) continue;
            failed += throws ? 0 : 1;
            SCOPED_TRACE(testing::Message() << (throws ? "throw at " : "fail at ") << k << ": " << call.call << " "
                                            << platform::WideToUtf8(call.target) << " "
                                            << platform::WideToUtf8(call.text));
            sim::ScopedActiveMachine active(*machine);
            oculon::CAtaSmart smart;
            bool ended = true;
            try {
                smart.Init(1, 0, 0, 0, 1, 0);
            } catch (const std::bad_alloc&) {
                // Only what is thrown outside the WMI phases' handlers leaves discovery.
                ended = false;
                EXPECT_FALSE(kWmiCalls.contains(call.call)) << "a WMI phase let its exception out";
            }
            EXPECT_EQ(machine->handles().OpenCount(), 0u);
            // A call that throws is in the trace only when it is a WMI call.
            const std::vector<sim::TraceEntry> trace = machine->trace().Entries();
            const bool traced = !throws || kWmiCalls.contains(call.call);
            ASSERT_GE(trace.size(), traced ? k + 1 : k);
            for (std::size_t i = 0; i < k; ++i) {
                ASSERT_EQ(trace[i].call, clean.Trace()[i].call) << "the run went another way before the fault, at " << i;
            }
            if (traced) {
                EXPECT_EQ(trace[k].call, call.call);
                EXPECT_FALSE(trace[k].result) << "the fault did not take";
            } else {
                EXPECT_FALSE(ended && trace.size() > k && trace[k].call == call.call && trace[k].target == call.target)
                    << "the throw did not take";
            }

            if (ended) {
                std::set<int> found;
                for (const auto& record : smart.vars) found.insert(record.PhysicalDriveId);
                const std::set<int> touched = clean.Touched(k, throws);
                for (const int drive : clean.Found()) {
                    if (!touched.contains(drive)) {
                        EXPECT_TRUE(found.contains(drive)) << "drive " << drive << " was lost";
                    }
                }
            }
            if (HasFailure()) return;
        }
    }
    // Every call of the clean run that succeeded was made to fail, but those that cannot.
    const auto failable = std::count_if(clean.Trace().begin(), clean.Trace().end(), [](const sim::TraceEntry& call) {
        return call.result && !kCallsWithoutFault.contains(call.call);
    });
    EXPECT_EQ(failed, static_cast<std::size_t>(failable));
}

}  // namespace
