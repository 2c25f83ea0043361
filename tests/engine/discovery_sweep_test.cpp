// The fault sweep: on a machine with five drives of different kinds, every platform call of a
// clean discovery is made to fail in turn and then to throw, every step of a WMI enumerator to
// time out, every WMI query to come back without an enumerator and every device reply to come
// back short. Each run leaves no handle open; one that ends normally finds every drive but those
// the call may lose, and only a throw outside the WMI phases ends it early.
#include <gtest/gtest.h>

#include <algorithm>
#include <iostream>
#include <map>
#include <memory>
#include <new>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "engine/ata_smart.h"
#include "platform/text.h"
#include "platform/wmi.h"
#include "sim/machine.h"
#include "sim/machine_file.h"

#include "discovery_machine.h"

namespace {

using sim::WmiFault;

// A SATA hard disk, an NVMe drive, a disk behind a SAT bridge, an NVMe drive behind a Realtek
// bridge and a second SATA disk that WMI does not list, with a volume on each of the first four
// and one over the two USB drives.
constexpr const char* kMachine = R"json({
  "controllers": [
    {"kind": "ide", "name": "Standard SATA AHCI Controller",
     "deviceId": "PCI\\VEN_8086&DEV_A102&SUBSYS_86941043&REV_31\\3&11583659&0&B8",
     "disks": [{"drive": 0, "below": {"kind": "ata", "identify": "SAMSUNG_HD501LJ--CR100-12/identify.bin",
                                      "smart": "SAMSUNG_HD501LJ--CR100-12/smart.bin",
                                      "thresholds": "SAMSUNG_HD501LJ--CR100-12/thresholds.bin"}},
               {"drive": 4, "target": 1, "below": {"kind": "ata", "identify": "ST9160821AS--3.CLH/identify.bin",
                                                   "smart": "ST9160821AS--3.CLH/smart.bin",
                                                   "thresholds": "ST9160821AS--3.CLH/thresholds.bin"}}]},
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
  ],
  "wmi": {"remove": [{"class": "Win32_DiskDrive", "where": {"DeviceID": "\\\\.\\PHYSICALDRIVE4"}}]}
})json";

// The drive that only WMI can reach: its NVMe name shows in WMI alone, and the scan by number
// does not try the NVMe bridges. The drive that only the scan by number finds: WMI lists no disk
// of it.
constexpr int kOnlyThroughWmi = 3;
constexpr int kOnlyByNumber = 4;
const std::set<int> kAllDrives = {0, 1, 2, 3, 4};

// The data files of the machine, each read once for the hundreds of machines the sweep makes.
class DataFiles {
public:
    sim::DataFileRead Read(std::string_view name, std::size_t limit) {
        const std::string key = std::string(name) + "\n" + std::to_string(limit);
        auto read = reads_.find(key);
        if (read == reads_.end()) read = reads_.emplace(key, discovery_test::ReadDemoDrive(name, limit)).first;
        return read->second;
    }

private:
    std::map<std::string, sim::DataFileRead> reads_;
};

std::unique_ptr<sim::Machine> NewMachine(DataFiles& files) {
    auto machine = std::make_unique<sim::Machine>();
    const sim::MachineFileResult loaded = sim::LoadMachineJson(
        *machine, kMachine, [&files](std::string_view name, std::size_t limit) { return files.Read(name, limit); });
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

// What a call is made to do instead of its work.
enum class Effect { Fail, Throw, TimeOut, NoEnumerator, ShortReply };
struct EffectName {
    Effect effect;
    const char* name;
};
constexpr EffectName kEffects[] = {
    {Effect::Fail, "failed"},
    {Effect::Throw, "thrown"},
    {Effect::TimeOut, "timed out (Next)"},
    {Effect::NoEnumerator, "without an enumerator (ExecQuery)"},
    {Effect::ShortReply, "with a short reply (DeviceIoControl)"},
};

bool IsDiskQuery(const sim::TraceEntry& entry) { return entry.text == L"SELECT * FROM Win32_DiskDrive"; }
bool IsTopLevelQuery(const sim::TraceEntry& entry) {
    return entry.call == "ExecQuery" && !entry.text.starts_with(L"ASSOCIATORS OF");
}

std::set<int> FoundDrives(const oculon::CAtaSmart& smart) {
    std::set<int> found;
    for (const auto& record : smart.vars) found.insert(record.PhysicalDriveId);
    return found;
}

// The drive number of a "\\.\PhysicalDriveN" path, or -1.
int DriveOfPath(const std::wstring& path) {
    for (const int drive : kAllDrives) {
        if (platform::EqualsIgnoreAsciiCase(path, L"\\\\.\\PhysicalDrive" + std::to_wstring(drive))) return drive;
    }
    return -1;
}

// What a clean discovery asked of the machine, and how to make one of its calls fail.
class CleanRun {
public:
    explicit CleanRun(DataFiles& files) {
        // The second of two runs: the first log line of a process does more than the others.
        for (int run = 0; run < 2; ++run) {
            const auto machine = NewMachine(files);
            sim::ScopedActiveMachine active(*machine);
            oculon::CAtaSmart smart;
            smart.Init(1, 0, 0, 0, 1, 0);
            trace_ = machine->trace().Entries();
            found_ = FoundDrives(smart);
        }
        const auto isQuery = [](const sim::TraceEntry& call) { return call.call == "ExecQuery"; };
        firstQuery_ = static_cast<std::size_t>(std::find_if(trace_.begin(), trace_.end(), isQuery) - trace_.begin());
        for (std::size_t i = 0; i < trace_.size(); ++i) {
            if (!IsDiskQuery(trace_[i])) continue;
            if (isQuery(trace_[i])) diskQuery_ = i;
            if (trace_[i].call == "Next") diskNexts_.push_back(i);
        }
        // Each disk object's drive: the first physical drive its probe opens.
        for (std::size_t n = 0; n + 1 < diskNexts_.size(); ++n) {
            int drive = -1;
            for (std::size_t i = diskNexts_[n] + 1; i < diskNexts_[n + 1] && drive < 0; ++i) {
                if (trace_[i].call == "CreateFile") drive = DriveOfPath(trace_[i].target);
            }
            diskOfObject_.push_back(drive);
        }
    }

    const std::vector<sim::TraceEntry>& Trace() const { return trace_; }
    const std::set<int>& Found() const { return found_; }
    const std::vector<int>& DisksWmiLists() const { return diskOfObject_; }

    // The calls before call k that a fault on call k would count as its own.
    int EarlierAlike(std::size_t k) const {
        const sim::TraceEntry& call = trace_[k];
        return static_cast<int>(std::count_if(trace_.begin(), trace_.begin() + static_cast<std::ptrdiff_t>(k),
                                              [&](const sim::TraceEntry& other) { return Alike(other, call); }));
    }

    // The fault that gives call k the effect; false for a call the simulator offers no such
    // fault for, or one whose fault would change nothing.
    bool Inject(sim::Machine& machine, std::size_t k, Effect effect) const {
        const sim::TraceEntry& call = trace_[k];
        const bool throws = effect == Effect::Throw;
        // A call that failed in the clean run fails the same way again; one that failed before
        // it knew its target cannot be aimed at.
        if (!call.result && (!throws || call.target.empty())) return false;
        const auto wmi = kWmiCalls.find(call.call);
        if (wmi != kWmiCalls.end()) {
            const WmiFault::Call wmiCall = wmi->second;
            WmiFault fault{.call = wmiCall};
            switch (effect) {
                case Effect::Fail: fault.effect = WmiFault::Effect::Fail; break;
                case Effect::Throw: fault.effect = WmiFault::Effect::Throw; break;
                case Effect::TimeOut:
                    if (wmiCall != WmiFault::Call::Next) return false;
                    fault.effect = WmiFault::Effect::TimeOut;
                    break;
                case Effect::NoEnumerator:
                    if (wmiCall != WmiFault::Call::ExecQuery) return false;
                    fault.effect = WmiFault::Effect::NoEnumerator;
                    break;
                case Effect::ShortReply: return false;
            }
            if (wmiCall == WmiFault::Call::Next) {
                // Next faults go to the query's enumerators by the objects delivered before them.
                if (EnumeratorIndex(k) != 0) return false;
                fault.target = call.text;
                fault.skip = ObjectsBefore(k);
            } else {
                fault.target = wmiCall == WmiFault::Call::ExecQuery ? call.text
                               : wmiCall == WmiFault::Call::Get     ? call.target
                                                                    : std::wstring();
                fault.skip = EarlierAlike(k);
            }
            machine.wmiFaults().Inject(fault);
            return true;
        }
        if (kCallsWithoutFault.contains(call.call)) return false;
        sim::Fault fault{.call = call.call, .target = call.target, .skip = EarlierAlike(k), .throws = throws};
        if (call.call == "DeviceIoControl") fault.code = call.code;
        switch (effect) {
            case Effect::Fail:
            case Effect::Throw: break;
            case Effect::TimeOut:
            case Effect::NoEnumerator: return false;
            case Effect::ShortReply:
                if (call.call != "DeviceIoControl" || call.bytes == 0) return false;
                fault.replyBytes = ShortReplyBytes(call);
                break;
        }
        machine.faults().Inject(fault);
        return true;
    }

    // Whether call k of a run shows the effect given to the clean run's call k.
    bool Took(const std::vector<sim::TraceEntry>& trace, std::size_t k, Effect effect) const {
        const sim::TraceEntry& call = trace[k];
        switch (effect) {
            case Effect::Fail:
            case Effect::Throw: return !call.result;
            case Effect::TimeOut:
                return call.result && call.error == static_cast<platform::DWORD>(platform::WBEM_S_TIMEDOUT) &&
                       call.bytes == 0;
            case Effect::NoEnumerator:
                // No object is asked of the query until it is sent again.
                for (std::size_t i = k + 1; i < trace.size(); ++i) {
                    if (trace[i].text != call.text) continue;
                    if (trace[i].call == "ExecQuery") break;
                    if (trace[i].call == "Next") return false;
                }
                return call.result;
            case Effect::ShortReply: return call.result && call.bytes == ShortReplyBytes(trace_[k]);
        }
        return false;
    }

    // The drives that call k may lose when it has the effect: a drive that the scan by number
    // finds is lost only by a call of that scan; a drive that only WMI finds, by a call that
    // ends the WMI phases before its disk is handled, or one made while it is.
    std::set<int> Touched(std::size_t k, Effect effect) const {
        const sim::TraceEntry& call = trace_[k];
        const std::set<int> onlyThroughWmi = {kOnlyThroughWmi};
        // The service check and the connection.
        if (k < firstQuery_) return onlyThroughWmi;
        if (k < diskQuery_) {
            // The controller maps and the wake-up reads: a top-level query that fails ends the
            // WMI phases; what is thrown in a map ends that map alone.
            if (IsTopLevelQuery(call) && effect != Effect::Throw) return onlyThroughWmi;
            return {};
        }
        if (k == diskQuery_) return onlyThroughWmi;
        if (k > diskNexts_.back()) {
            // The scan by number and the drive letters.
            const int drive = DriveOfPath(call.target);
            return drive >= 0 ? std::set<int>{drive} : std::set<int>{};
        }
        // The disk loop: a step of its enumerator leaves the disks from there on to the scan;
        // any other call belongs to the handling of one disk.
        std::set<int> disks;
        const auto next = std::find(diskNexts_.begin(), diskNexts_.end(), k);
        if (next != diskNexts_.end()) {
            const auto first = static_cast<std::size_t>(next - diskNexts_.begin());
            for (std::size_t n = first; n < diskOfObject_.size(); ++n) disks.insert(diskOfObject_[n]);
        } else if (const int object = DiskObjectAt(k); object >= 0) {
            disks.insert(diskOfObject_[static_cast<std::size_t>(object)]);
        }
        std::set<int> touched;
        for (const int drive : disks) {
            if (onlyThroughWmi.contains(drive)) touched.insert(drive);
        }
        return touched;
    }

private:
    // A short reply hands back half of what the request returned.
    static platform::DWORD ShortReplyBytes(const sim::TraceEntry& call) { return call.bytes / 2; }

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
    // The disk object whose handling call k is part of: the last one the disk query delivered.
    int DiskObjectAt(std::size_t k) const {
        int disk = -1;
        for (std::size_t i = 0; i < k; ++i) {
            if (trace_[i].call == "Next" && IsDiskQuery(trace_[i]) && trace_[i].bytes == 1) ++disk;
        }
        return disk;
    }

    std::vector<sim::TraceEntry> trace_;
    std::set<int> found_;
    std::size_t firstQuery_ = 0;
    std::size_t diskQuery_ = 0;
    std::vector<std::size_t> diskNexts_;
    std::vector<int> diskOfObject_;
};

TEST(DiscoverySweep, EveryCallThatFailsOrThrowsLeavesTheDrivesItDoesNotTouchFoundAndNoHandleOpen) {
    DataFiles files;
    const CleanRun clean(files);
    ASSERT_EQ(clean.Found(), kAllDrives) << "the clean discovery finds every drive";
    std::set<int> listedByWmi = kAllDrives;
    listedByWmi.erase(kOnlyByNumber);
    const std::vector<int>& disks = clean.DisksWmiLists();
    ASSERT_EQ(std::set<int>(disks.begin(), disks.end()), listedByWmi) << "WMI lists every drive but one";
    {
        const auto machine = NewMachine(files);
        machine->wmiFaults().Inject({.call = WmiFault::Call::ConnectServer, .target = sim::kWmiCimv2});
        sim::ScopedActiveMachine active(*machine);
        oculon::CAtaSmart smart;
        smart.Init(1, 0, 0, 0, 1, 0);
        std::set<int> withoutWmi = kAllDrives;
        withoutWmi.erase(kOnlyThroughWmi);
        ASSERT_EQ(FoundDrives(smart), withoutWmi) << "without WMI, one drive is not found";
    }

    std::map<Effect, std::size_t> given;
    for (const auto& [effect, name] : kEffects) {
        for (std::size_t k = 0; k < clean.Trace().size(); ++k) {
            const sim::TraceEntry& call = clean.Trace()[k];
            const auto machine = NewMachine(files);
            if (!clean.Inject(*machine, k, effect)) continue;
            ++given[effect];
            SCOPED_TRACE(testing::Message() << name << " at " << k << ": " << call.call << " "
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
            const bool traced = effect != Effect::Throw || kWmiCalls.contains(call.call);
            ASSERT_GE(trace.size(), traced ? k + 1 : k);
            for (std::size_t i = 0; i < k; ++i) {
                ASSERT_EQ(trace[i].call, clean.Trace()[i].call) << "the run went another way before the fault, at " << i;
            }
            if (traced) {
                EXPECT_EQ(trace[k].call, call.call);
                EXPECT_TRUE(clean.Took(trace, k, effect)) << "the fault did not take";
            } else {
                EXPECT_FALSE(ended && trace.size() > k && trace[k].call == call.call && trace[k].target == call.target)
                    << "the throw did not take";
            }

            if (ended) {
                const std::set<int> found = FoundDrives(smart);
                const std::set<int> touched = clean.Touched(k, effect);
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
    EXPECT_EQ(given[Effect::Fail], static_cast<std::size_t>(failable));

    std::cout << "The sweep over the " << clean.Trace().size() << " calls of a clean discovery:\n";
    for (const auto& [effect, name] : kEffects) std::cout << "  " << given[effect] << " calls " << name << "\n";
}

}  // namespace
