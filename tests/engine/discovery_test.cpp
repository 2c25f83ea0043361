// Discovery of whole simulated machines: the WMI service in each of its states, each
// connection step failing, a failed top-level query and an exception in each WMI phase, and
// what the next phases still do; the reset of the members, the wake-up reads, the RAID scans
// and the order of the records. Asserted on the log texts in order, on the trace and on the
// members that discovery fills.
#include <gtest/gtest.h>

#include <algorithm>
#include <numeric>
#include <string>
#include <tuple>
#include <vector>

#include "engine/ata_smart.h"
#include "engine/diagnostic_log.h"
#include "engine/discovery/drive_letters.h"
#include "platform/volume.h"
#include "platform/text.h"
#include "sim/machine.h"

#include "discovery_machine.h"

namespace {

using namespace discovery_test;
using sim::SystemServiceBehaviour;
using sim::WmiFault;

// The full path of the system folder's sc.exe, so only runs of that program are counted, not those
// of any other file with the same name.
const std::wstring kSc = std::wstring(sim::kSystemFolder) + L"\\sc.exe";

// The service lines of a run: from the start text to the first line after the service check.
std::vector<std::wstring> ServiceLines(const std::vector<std::wstring>& log) {
    // A log without the start text gives an empty result, because start and end then both point at
    // log.end().
    const auto start = std::find(log.begin(), log.end(), L"CAtaSmart::Init WMI on - Start");
    // The line that ends the service check is either the first connection step or the failure
    // text, whichever comes first after the start.
    const auto end = std::find_if(start, log.end(), [](const std::wstring& line) {
        return line == L"CoInitializeSecurity()" || line == L"NG:WMI Init 3";
    });
    // The closing line is included (end + 1) so each case can say how the check ended; a log that
    // never reaches it keeps everything up to its end.
    return std::vector<std::wstring>(start, end == log.end() ? end : end + 1);
}

// A count of zero or less gives an empty vector; the lines are copied into place once per
// repetition.
std::vector<std::wstring> Repeat(std::vector<std::wstring> lines, int times) {
    std::vector<std::wstring> repeated;
    for (int i = 0; i < times; ++i) repeated.insert(repeated.end(), lines.begin(), lines.end());
    return repeated;
}

// Keeps the order the parts are given in, so the expected log of a case reads left to right as the
// run should write it.
std::vector<std::wstring> Join(std::initializer_list<std::vector<std::wstring>> parts) {
    std::vector<std::wstring> joined;
    for (const auto& part : parts) joined.insert(joined.end(), part.begin(), part.end());
    return joined;
}

// The six cases differ only in how the simulated service behaves; the expected sleep lists add up
// past each threshold only at their last entry. For 150, 0+100 = 100 falls short and 0+100+200 =
// 300 passes it. For 450, 300 falls short and 600 passes it. For 5300, the first waits give 600
// and ten further 500s give 5600, while nine would give only 5100.
TEST_F(DiscoveryTest, TheWmiServiceIsStartedWaitedForAndEnabledAsItNeeds) {
    const std::vector<std::wstring> kStart = {L"CAtaSmart::Init WMI on - Start"};
    const std::vector<std::wstring> kFirstStart = {L"Waiting... Winmgmt", L"sStatus.dwCurrentState:00000001",
                                                   L"StartService - 1", L"QueryServiceStatus - 1"};
    const std::vector<std::wstring> kRunning = {L"StartService Completed : SERVICE_RUNNING", L"CoInitializeSecurity()"};
    struct Case {
        const char* name;
        SystemServiceBehaviour behaviour;
        std::vector<std::wstring> lines;
        std::vector<platform::DWORD> sleeps;
        std::size_t starts;
        bool scRun;
    };
    // Three starts for the disabled case: one in the first waits and two after sc reconfigures the
    // service. Twelve for the slow and never-running cases: one plus eleven second-phase starts.
    const Case cases[] = {
        {"running", SystemServiceBehaviour::Running(), Join({kStart, {L"CoInitializeSecurity()"}}), {}, 0, false},
        {"up within the first waits", SystemServiceBehaviour::StoppedRunningAfter(150),
         Join({kStart, kFirstStart, Repeat({L"Sleep"}, 3), kRunning}), {0, 100, 200}, 1, false},
        {"up at the read after the last first wait", SystemServiceBehaviour::StoppedRunningAfter(450),
         Join({kStart, kFirstStart, Repeat({L"Sleep"}, 4), kRunning}), {0, 100, 200, 300}, 1, false},
        {"disabled until configured", SystemServiceBehaviour::DisabledUntilConfigured(),
         Join({kStart, kFirstStart, Repeat({L"Sleep"}, 4), {L"QueryServiceStatus - 2"},
               Repeat({L"StartService - 2", L"Sleep"}, 1), {L"StartService - 2"}, kRunning}),
         {0, 100, 200, 300, 500}, 3, true},
        {"up at the read after the last second wait", SystemServiceBehaviour::StoppedRunningAfter(5300),
         Join({kStart, kFirstStart, Repeat({L"Sleep"}, 4), {L"QueryServiceStatus - 2"},
               Repeat({L"StartService - 2", L"Sleep"}, 10), {L"StartService - 2"}, kRunning}),
         {0, 100, 200, 300, 500, 500, 500, 500, 500, 500, 500, 500, 500, 500},
         12, true},
        {"never running", SystemServiceBehaviour::NeverRunning(),
         Join({kStart, kFirstStart, Repeat({L"Sleep"}, 4), {L"QueryServiceStatus - 2"},
               Repeat({L"StartService - 2", L"Sleep"}, 10), {L"StartService - 2", L"NG:WMI Init 3"}}),
         {0, 100, 200, 300, 500, 500, 500, 500, 500, 500, 500, 500, 500, 500},
         12, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Reset gives each case a fresh simulated machine, so the traces, processes and handle
        // counts below belong to this case alone.
        Reset();
        machine().services().SetSystemServiceBehaviour(sim::kWmiServiceName, c.behaviour);
        AddAtaDrive(0, "SAMSUNG_HD501LJ--CR100-12");
        Discover();

        EXPECT_EQ(ServiceLines(Log()), c.lines);
        std::vector<platform::DWORD> sleeps;
        // The trace records each Sleep's length, so the order and sizes of the waits are checked,
        // not just how many there were.
        for (const sim::TraceEntry& sleep : machine().trace().Calls("Sleep")) sleeps.push_back(sleep.length);
        EXPECT_EQ(sleeps, c.sleeps);
        EXPECT_EQ(machine().trace().Count("StartService"), c.starts);
        const auto runs = machine().processes().ProcessesOf(kSc);
        // sc is expected only once the first waits are used up; ASSERT stops the case before
        // runs[0] is read when none ran.
        ASSERT_EQ(runs.size(), c.scRun ? 1u : 0u);
        if (c.scRun) {
            EXPECT_EQ(runs[0]->start.commandLine, "\"C:\\Windows\\system32\\sc.exe\" config Winmgmt start= auto");
            EXPECT_EQ(runs[0]->start.showCommand, platform::SW_HIDE);
        }
        // Whether WMI connected is read off the case's own expected lines: only the failure text
        // ends them with "NG:WMI Init 3".
        const bool connected = c.lines.back() != L"NG:WMI Init 3";
        EXPECT_EQ(machine().trace().Count("CoInitializeEx"), connected ? 1u : 0u);
        EXPECT_EQ(smart().WmiAvailable, connected ? 1 : 0);
        // Without WMI the drive is found by number.
        ASSERT_EQ(smart().vars.size(), 1u);
        EXPECT_EQ(smart().vars[0].Model, L"SAMSUNG HD501LJ");
        // WmiModel is filled only from the WMI disk list, so it is empty exactly when the
        // connection was not made.
        EXPECT_EQ(smart().vars[0].WmiModel.empty(), !connected);
        if (!connected) {
            // With no WMI, discovery still finds the drive by physical number, sorts the records
            // and maps drive letters before it completes.
            EXPECT_TRUE(InOrder(Log(), {L"DO:GetDiskInfo", L"OK:GetDiskInfo", L"OK:GetDiskInfo - PhysicalDrive",
                                        L"OK:qsort", L"Drive Letter Mapping - Start", L"CAtaSmart::Init - Complete"}));
        }
        // Every handle opened during discovery must be closed again, in every service state.
        EXPECT_EQ(machine().handles().OpenCount(), 0u);
    }
}

// A program called sc beside the monitor or in its current folder is not the one that sets the
// service to start automatically.
TEST_F(DiscoveryTest, TheServiceIsConfiguredByTheSystemsOwnScWhateverLiesBesideTheProgram) {
    // The service stays disabled until configured, so discovery has to run sc; the fakes below
    // would be picked up if the program path were resolved by a search.
    machine().services().SetSystemServiceBehaviour(sim::kWmiServiceName, SystemServiceBehaviour::DisabledUntilConfigured());
    machine().processes().SetMainCurrentFolder(L"C:\\Work");
    const std::vector<std::wstring> planted = {L"C:\\Oculon\\sc.exe", L"C:\\Work\\sc.exe"};
    // Each planted script would exit with zero if run, so a successful configuration alone does
    // not show which sc was used.
    for (const std::wstring& path : planted) {
        machine().processes().InstallScript(path, [](const sim::ProcessStart&) { return sim::ScriptedRun{0, 0}; });
    }
    Discover();
    EXPECT_EQ(machine().processes().ProcessesOf(kSc).size(), 1u);
    // The path is streamed into the failure message so a failing check names the fake that ran.
    for (const std::wstring& path : planted) EXPECT_TRUE(machine().processes().ProcessesOf(path).empty()) << path.c_str();
    EXPECT_EQ(smart().WmiAvailable, 1);
}

// Each run starts from nothing: what a caller or an earlier run left in the members changes
// neither what is found nor what is asked of the devices.
TEST_F(DiscoveryTest, WhatTheMembersHeldBeforeAnInitIsForgotten) {
    // Builds the same machine for both passes. With NeverRunning the WMI phases are skipped, and
    // the record of drive 1 must then come from the scan by number in either pass.
    const auto arrange = [this](bool wmiRuns) {
        Reset();
        if (!wmiRuns) {
            machine().services().SetSystemServiceBehaviour(sim::kWmiServiceName, SystemServiceBehaviour::NeverRunning());
        }
        AddControllers();
        AddAtaDrive(0, "SAMSUNG_HD501LJ--CR100-12");
        AddAtaDrive(1, "ST9160821AS--3.CLH");
        // Found by number only.
        machine().wmi().Remove(sim::kWmiCimv2, L"Win32_DiskDrive", L"DeviceID", L"\\\\.\\PHYSICALDRIVE1");
    };
    // Collects the targets of every CreateFile call, so the test can check that leftover members
    // change nothing asked of the devices.
    const auto opened = [this] {
        std::vector<std::wstring> targets;
        for (const sim::TraceEntry& open : machine().trace().Calls("CreateFile")) targets.push_back(open.target);
        return targets;
    };
    const auto records = [this] {
        std::vector<std::tuple<int, std::wstring, std::wstring, int>> found;
        for (const auto& r : smart().vars) found.emplace_back(r.PhysicalDriveId, r.WmiModel, r.Interface, r.CommandType);
        return found;
    };
    // Set only in the WMI pass; the loop runs that pass first, so the pass without WMI reuses the
    // same identifier to fill its stale lists.
    std::wstring diskId;  // of drive 0, as WMI names it
    for (const bool wmiRuns : {true, false}) {
        SCOPED_TRACE(wmiRuns ? "with WMI" : "without WMI");
        arrange(wmiRuns);
        Discover();
        // The first run on a clean machine gives the reference: the members, the records, the WMI
        // flag and the opens.
        const Members fresh = Snapshot();
        const auto freshRecords = records();
        const int freshWmi = smart().WmiAvailable;
        const std::vector<std::wstring> freshOpens = opened();
        if (wmiRuns) {
            ASSERT_EQ(freshRecords.size(), 2u);
            diskId = smart().vars[0].PnpDeviceId;
        }

        // The same machine is built again, and then every member discovery uses is filled with
        // values that could change what it finds or skips.
        arrange(wmiRuns);
        oculon::CAtaSmart& used = smart();
        used.FlagExtendedSearch = 1;
        used.FlagSamsungFirmwareCheck = 1;
        used.WmiAvailable = 1;
        used.HasNvidiaController = 1;
        used.HasMarvellController = 1;
        used.vars.emplace_back().Model = L"ST3500418AS";
        used.ExternalDisks.push_back({L"", 0x152D, 0x0578});
        used.ControllerMap = L" - Earlier Controller [SCSI]\r\n";
        for (auto* list : {&used.BlackIdeControllers, &used.BlackScsiControllers, &used.SiliconImageControllers,
                           &used.UaspControllers}) {
            // Putting drive 0's own device identifier on every exclusion and type list would drop
            // or change that drive if the lists survived into the run.
            list->push_back(diskId);
        }
        used.SiliconImageTypes.push_back(3112);
        // Marking both drives as RAID members would hide them from the scan by number if the list
        // were not cleared.
        used.BlackPhysicalDrives = {0, 1};
        Discover();
        EXPECT_EQ(Snapshot(), fresh);
        EXPECT_EQ(records(), freshRecords);
        // In the pass without WMI the flag was set to 1 beforehand and must fall back to 0.
        EXPECT_EQ(used.WmiAvailable, freshWmi);
        EXPECT_EQ(used.FlagExtendedSearch, 0);
        EXPECT_EQ(used.FlagSamsungFirmwareCheck, 0);
        EXPECT_EQ(opened(), freshOpens);
    }
}

TEST_F(DiscoveryTest, AServiceManagerThatCannotBeOpenedLeavesWmiOut) {
    // The fault lasts for every call, so no retry of the service manager can succeed.
    machine().faults().Inject({.call = "OpenSCManager", .count = sim::Fault::kForever});
    Discover();
    // With no service manager the log goes straight from the wait text to the failure text, with
    // no status read and no start.
    EXPECT_EQ(ServiceLines(Log()), (std::vector<std::wstring>{L"CAtaSmart::Init WMI on - Start", L"Waiting... Winmgmt",
                                                               L"NG:WMI Init 3"}));
    // Neither COM nor the service is touched once the manager cannot be opened.
    EXPECT_EQ(machine().trace().Count("CoInitializeEx"), 0u);
    EXPECT_EQ(machine().trace().Count("StartService"), 0u);
}

TEST_F(DiscoveryTest, EachConnectionStepThatFailsOrThrowsLeavesTheWmiPhasesOut) {
    struct Case {
        WmiFault::Call call;
        WmiFault::Effect effect;
        // Each expected list stops at the line where that step failed or threw; the lines before
        // it show the earlier steps succeeded.
        std::vector<std::wstring> lines;  // from the first connection step on
    };
    const std::vector<std::wstring> kToLocator = {L"CoInitializeSecurity()", L"CoCreateInstance()"};
    const std::vector<std::wstring> kToConnect = Join({kToLocator, {L"ConnectServer()"}});
    const std::vector<std::wstring> kToBlanket = Join({kToConnect, {L"CoSetProxyBlanket()"}});
    const Case cases[] = {
        {WmiFault::Call::CreateLocator, WmiFault::Effect::Fail, Join({kToLocator, {L"NG:WMI Init 1"}})},
        {WmiFault::Call::ConnectServer, WmiFault::Effect::Fail, Join({kToConnect, {L"NG:WMI Init 2"}})},
        {WmiFault::Call::SetProxyBlanket, WmiFault::Effect::Fail, Join({kToBlanket, {L"NG:WMI Init - 80041003"}})},
        {WmiFault::Call::CreateLocator, WmiFault::Effect::Throw, Join({kToLocator, {L"EX:WMI Init"}})},
        {WmiFault::Call::ConnectServer, WmiFault::Effect::Throw, Join({kToConnect, {L"EX:WMI Init"}})},
        {WmiFault::Call::SetProxyBlanket, WmiFault::Effect::Throw, Join({kToBlanket, {L"EX:WMI Init"}})},
    };
    for (const Case& c : cases) {
        // The enums have no stream operator, so their numbers name the case in the trace.
        SCOPED_TRACE(testing::Message() << static_cast<int>(c.call) << " / " << static_cast<int>(c.effect));
        Reset();
        machine().wmiFaults().Inject(
            {.call = c.call, .effect = c.effect, .error = platform::WBEM_E_ACCESS_DENIED});
        Discover();
        const std::vector<std::wstring> log = Log();
        const auto first = std::find(log.begin(), log.end(), L"CoInitializeSecurity()");
        ASSERT_NE(first, log.end());
        // Compares exactly as many lines as the case expects, counted from the first connection
        // step.
        EXPECT_EQ(std::vector<std::wstring>(first, first + static_cast<std::ptrdiff_t>(c.lines.size())), c.lines);
        // The line right after the failure is the scan by number, so nothing else is logged
        // between the failed connection and the fallback.
        EXPECT_EQ(first[static_cast<std::ptrdiff_t>(c.lines.size())], L"OK:GetDiskInfo - PhysicalDrive");
        EXPECT_EQ(machine().trace().Count("ExecQuery"), 0u);
        EXPECT_EQ(smart().WmiAvailable, 0);
        EXPECT_EQ(log.back(), L"CAtaSmart::Init - Complete");
    }
}

TEST_F(DiscoveryTest, TheConnectionWaitsAtMostTheLimitFromVistaOn) {
    // Version 5 is below the threshold and 6 is its first value; 10 checks that later majors keep
    // the flag.
    for (const platform::DWORD major : {5u, 6u, 10u}) {
        SCOPED_TRACE(major);
        Reset();
        machine().version().major = major;
        Discover();
        const auto connects = machine().trace().Calls("ConnectServer");
        ASSERT_EQ(connects.size(), 1u);
        EXPECT_EQ(connects[0].target, L"\\\\.\\root\\cimv2");
        // The flag is 0x80 from major 6 on and zero below; the connection succeeds in every case.
        EXPECT_EQ(connects[0].flags, major >= 6 ? 0x80u : 0u);
        EXPECT_EQ(smart().WmiAvailable, 1);
    }
}

const std::wstring kDriverQuery = L"select DeviceName, DriverVersion from Win32_PnPSignedDriver";
const std::wstring kIdeQuery = L"select Name, DeviceID from Win32_IDEController";
const std::wstring kScsiQuery = L"select Name, DeviceID from Win32_SCSIController";
const std::wstring kUsbQuery = L"select Name, DeviceID from Win32_USBController";
const std::wstring kDiskQuery = L"SELECT * FROM Win32_DiskDrive";
// The order in which discovery sends its top-level queries; the failure and exception tests take
// their loop index from this list, so its order is part of what they check.
const std::vector<std::wstring> kTopLevelQueries = {kDriverQuery, kIdeQuery, kScsiQuery, kUsbQuery, kDiskQuery};

// Before the disk drives are enumerated, every fixed drive numbered 0 to 55 has its first
// sector read; removable media and numbers beyond are left alone.
TEST_F(DiscoveryTest, TheWakeUpReadsGoToTheFixedDrivesFrom0To55) {
    // Builds one disk as JSON. A non-empty `more` is placed before "below" and must end with ", "
    // for the text to stay valid.
    const auto disk = [](int drive, int target, const std::string& name, const std::string& more = "") {
        return R"({"drive": )" + std::to_string(drive) + R"(, "target": )" + std::to_string(target) + ", " + more +
               R"("below": {"kind": "ata", "identify": ")" + name + R"(/identify.bin", "smart": ")" + name +
               R"(/smart.bin", "thresholds": ")" + name + R"(/thresholds.bin"}})";
    };
    // Drive 0 is fixed, drive 1 removable, 55 the highest number read, and 56 the first beyond it.
    Load(R"({"controllers": [{"kind": "ide", "name": "Standard SATA AHCI Controller",
              "deviceId": "PCI\\VEN_8086&DEV_A102&SUBSYS_86941043&REV_31\\3&11583659&0&B8", "disks": [)" +
         disk(0, 0, "SAMSUNG_HD501LJ--CR100-12") + ", " +
         disk(1, 1, "WDC_WD5000AAKS--00TMA0-12.01C01", R"("geometry": {"mediaType": "removable"}, )") + ", " +
         disk(55, 2, "ST9160821AS--3.CLH") + ", " + disk(56, 3, "INTEL_SSDSA2CW120G3--4PC10302") + "]}]}");
    // Load reports a bad description as a fatal failure; the test stops rather than discover on a
    // half-built machine.
    if (HasFatalFailure()) return;
    Discover();
    std::vector<std::wstring> woken;
    bool afterUsbMap = false;
    // Only reads between the USB controller query and the disk drive query count, which is where
    // discovery does the wake-up reads.
    for (const sim::TraceEntry& entry : machine().trace().Entries()) {
        if (entry.call == "ExecQuery" && entry.text == kUsbQuery) afterUsbMap = true;
        if (entry.call == "ExecQuery" && entry.text == kDiskQuery) break;
        if (afterUsbMap && entry.call == "ReadFile") woken.push_back(entry.target);
    }
    // Drive 1 is left out as removable and drive 56 as beyond 55; the fixed drives are read in
    // ascending order.
    EXPECT_EQ(woken, (std::vector<std::wstring>{L"\\\\.\\PhysicalDrive0", L"\\\\.\\PhysicalDrive55"}));
    EXPECT_EQ(machine().handles().OpenCount(), 0u);
}

TEST_F(DiscoveryTest, AFailedTopLevelQueryEndsEveryLaterWmiPhase) {
    // For each index, that query fails and every later query is expected to be left unsent.
    for (std::size_t failed = 0; failed < kTopLevelQueries.size(); ++failed) {
        SCOPED_TRACE(platform::WideToUtf8(kTopLevelQueries[failed]));
        Reset();
        AddControllers();
        AddAtaDrive(0, "SAMSUNG_HD501LJ--CR100-12");
        machine().wmiFaults().Inject({.call = WmiFault::Call::ExecQuery, .target = kTopLevelQueries[failed]});
        Discover();

        // For failed = 2, say, the driver, IDE and SCSI queries are sent and the USB and disk
        // queries are not.
        EXPECT_EQ(TopLevelQueriesSent(),
                  std::vector<std::wstring>(kTopLevelQueries.begin(), kTopLevelQueries.begin() + failed + 1));
        const std::vector<std::wstring> log = Log();
        const auto has = [&](const std::wstring& line) { return std::find(log.begin(), log.end(), line) != log.end(); };
        // The controller map line appears only when the failing query is the USB or disk one
        // (index 3 or 4), so it needs the SCSI query to have succeeded.
        EXPECT_EQ(has(ControllerMapLine()), failed > 2);
        // The wake-up reads come just before the disk query, so they happen only when that is the
        // query that fails.
        EXPECT_EQ(has(L"WakeUp(0)"), failed > 3);
        EXPECT_FALSE(has(L"OK1:SELECT * FROM Win32_DiskDrive"));
        // What the earlier phases found stays.
        EXPECT_EQ(smart().HasNvidiaController, failed > 1 ? 1 : 0);
        EXPECT_EQ(smart().UaspControllers.size(), failed > 2 ? 1u : 0u);
        EXPECT_EQ(smart().ExternalDisks.size(), failed > 3 ? 1u : 0u);
        // The connection itself succeeded, so the flag stays 1 even though a query failed.
        EXPECT_EQ(smart().WmiAvailable, 1);
        // The scan by number still runs and the records are still sorted after any failed query.
        EXPECT_TRUE(InOrder(log, {L"OK:GetDiskInfo - PhysicalDrive", L"OK:qsort", L"CAtaSmart::Init - Complete"}));
        EXPECT_EQ(machine().handles().OpenCount(), 0u);
    }
}

TEST_F(DiscoveryTest, AnExceptionInAWmiPhaseIsLoggedAndTheNextPhaseFollows) {
    // Indexed like kTopLevelQueries: each phase logs its own exception text.
    const std::vector<std::wstring> kExceptionTexts = {L"EX:Win32_PnPSignedDriver", L"EX:Win32_IDEController",
                                                       L"EX:Win32_SCSIController", L"EX:Win32_USBController",
                                                       L"EX:SELECT * FROM Win32_DiskDrive"};
    for (std::size_t thrown = 0; thrown < kTopLevelQueries.size(); ++thrown) {
        SCOPED_TRACE(platform::WideToUtf8(kTopLevelQueries[thrown]));
        Reset();
        AddControllers();
        AddAtaDrive(0, "SAMSUNG_HD501LJ--CR100-12");
        machine().wmiFaults().Inject(
            {.call = WmiFault::Call::ExecQuery, .target = kTopLevelQueries[thrown], .effect = WmiFault::Effect::Throw});
        Discover();
        // Unlike a failed query, an exception ends only its own phase, so all five queries are
        // still sent.
        EXPECT_EQ(TopLevelQueriesSent(), kTopLevelQueries);
        const std::vector<std::wstring> log = Log();
        // The text must appear exactly once, which shows the exception is logged once and not
        // retried.
        EXPECT_EQ(std::count(log.begin(), log.end(), kExceptionTexts[thrown]), 1);
        // The controller map is logged also after the SCSI phase threw.
        EXPECT_TRUE(InOrder(log, {ControllerMapLine(), L"WakeUp(0)"}));
        EXPECT_TRUE(InOrder(log, {L"OK:GetDiskInfo - PhysicalDrive", L"CAtaSmart::Init - Complete"}));
        EXPECT_EQ(machine().handles().OpenCount(), 0u);
    }
}

// Two cases share one test: an exception inside one disk's handling, and an exception from the
// enumerator itself.
TEST_F(DiscoveryTest, WhatOneDiskThrowsEndsThatDiskAloneWhatTheLoopThrowsEndsTheLoop) {
    AddWmiDisk({.deviceId = L"\\\\.\\PHYSICALDRIVE0", .model = L"SAMSUNG HD501LJ ATA Device"});
    AddWmiDisk({.deviceId = L"\\\\.\\PHYSICALDRIVE1", .model = L"ST3500418AS ATA Device"});
    // The fault is expected only at the first Get of Model, so drive 0 is cut short and drive 1 is
    // handled in full afterwards.
    machine().wmiFaults().Inject({.call = WmiFault::Call::Get, .target = L"Model", .effect = WmiFault::Effect::Throw});
    Discover();
    // After drive 0's exception the loop asks for the next disk; after drive 1 the enumerator runs
    // dry ("uReturned != 1") and the query ends normally.
    EXPECT_TRUE(InOrder(Log(), {L"while(pEnumCOMDevs ...", L"deviceId:\\\\.\\PHYSICALDRIVE0", L"EX:while(pEnumCOMDevs",
                                L"while(pEnumCOMDevs ...", L"deviceId:\\\\.\\PHYSICALDRIVE1",
                                L"model:ST3500418AS ATA Device", L"flagTarget && GetDiskInfo", L"uReturned != 1",
                                L"OK2:SELECT * FROM Win32_DiskDrive"}));

    Reset();
    AddWmiDisk({.deviceId = L"\\\\.\\PHYSICALDRIVE0", .model = L"SAMSUNG HD501LJ ATA Device"});
    AddWmiDisk({.deviceId = L"\\\\.\\PHYSICALDRIVE1", .model = L"ST3500418AS ATA Device"});
    // skip = 1 lets the first Next return drive 0; the second Next throws, which ends the whole
    // query.
    machine().wmiFaults().Inject(
        {.call = WmiFault::Call::Next, .target = kDiskQuery, .skip = 1, .effect = WmiFault::Effect::Throw});
    Discover();
    const std::vector<std::wstring> log = Log();
    EXPECT_TRUE(InOrder(log, {L"deviceId:\\\\.\\PHYSICALDRIVE0", L"flagTarget && GetDiskInfo",
                              L"EX:SELECT * FROM Win32_DiskDrive", L"OK:GetDiskInfo - PhysicalDrive"}));
    // Drive 1 is never read from WMI and the query's closing line is never logged, yet the scan by
    // number still follows.
    EXPECT_EQ(std::count(log.begin(), log.end(), L"deviceId:\\\\.\\PHYSICALDRIVE1"), 0);
    EXPECT_EQ(std::count(log.begin(), log.end(), L"OK2:SELECT * FROM Win32_DiskDrive"), 0);
}

TEST_F(DiscoveryTest, TheDiskQueryWithoutEnumeratorOrWithAStalledOneEndsTheLoop) {
    AddWmiDisk({.deviceId = L"\\\\.\\PHYSICALDRIVE0", .model = L"SAMSUNG HD501LJ ATA Device"});
    machine().wmiFaults().Inject(
        {.call = WmiFault::Call::ExecQuery, .target = kDiskQuery, .effect = WmiFault::Effect::NoEnumerator});
    Discover();
    EXPECT_TRUE(InOrder(Log(), {L"DO:SELECT * FROM Win32_DiskDrive", L"OK1:SELECT * FROM Win32_DiskDrive",
                                L"pEnumCOMDevs == NULL", L"OK:GetDiskInfo - PhysicalDrive"}));

    Reset();
    AddWmiDisk({.deviceId = L"\\\\.\\PHYSICALDRIVE0", .model = L"SAMSUNG HD501LJ ATA Device"});
    // A stalled Next returns no object after its wait, and the loop treats that like the end of
    // the list.
    machine().wmiFaults().Inject({.call = WmiFault::Call::Next, .target = kDiskQuery, .effect = WmiFault::Effect::TimeOut});
    const std::uint64_t before = machine().clock().NowMilliseconds();
    Discover();
    // The whole run advances the simulated clock by exactly 10000 ms, the length of the one
    // stalled wait.
    EXPECT_EQ(machine().clock().NowMilliseconds() - before, 10000u);
    EXPECT_TRUE(InOrder(Log(), {L"OK1:SELECT * FROM Win32_DiskDrive", L"uReturned != 1",
                                L"OK2:SELECT * FROM Win32_DiskDrive", L"OK:GetDiskInfo - PhysicalDrive"}));
}

// A CSMI controller at each end of the ports that the scans ask, each with a drive on a phy, a
// MegaRAID controller with a disk between them, and an AMD RAID driver of the version given.
std::string RaidMachine(const std::string& amdRaidDriverVersion) {
    // Each drive names its identify, SMART and threshold files by the same fixture folder.
    const auto drive = [](const std::string& name) {
        return R"("drive": {"identify": ")" + name + R"(/identify.bin", "smart": ")" + name +
               R"(/smart.bin", "thresholds": ")" + name + R"(/thresholds.bin"})";
    };
    // Each controller is a SCSI device whose identifier ends in its port number, with whatever
    // sits below it given as `miniport`.
    const auto controller = [](int port, const std::string& miniport) {
        return R"({"kind": "scsi", "name": "RAID Controller", "deviceId": "PCI\\VEN_1022&DEV_7905\\4&)" +
               std::to_string(port) + R"(", "port": )" + std::to_string(port) + R"(, "miniport": )" + miniport + "}";
    };
    // One CSMI port with one drive on phy 0, so each CSMI controller yields at most one record.
    const auto csmi = [&](const std::string& name) {
        return R"({"kind": "csmi", "driver": "rcraid", "phys": [{"port": 0, "phy": 0, "sasAddress": "5000C500123456AB", )" +
               drive(name) + "}]}";
    };
    // Ports 0 and 15 hold the CSMI controllers and 8 the MegaRAID one; the last device carries the
    // AMD RAID driver version under test.
    return R"({"controllers": [)" + controller(0, csmi("SAMSUNG_HD501LJ--CR100-12")) + ", " +
           controller(8, R"({"kind": "megaraid", "disks": [{"deviceId": 8, )" + drive("ST9160821AS--3.CLH") + "}]}") +
           ", " + controller(15, csmi("WDC_WD5000AAKS--00TMA0-12.01C01")) +
           R"(, {"kind": "scsi", "name": "AMD-RAID Bottom Device", "deviceId": "ROOT\\AMDRAID\\0000",
                 "driverVersion": ")" + amdRaidDriverVersion + R"("}]})";
}

TEST_F(DiscoveryTest, WithTheCsmiModeOnEveryPortIsScannedAndCsmiNotUnderAmdRaid92) {
    using RaidMembers = std::vector<std::pair<int, int>>;  // command type and port of each RAID member
    // Written in sorted order, because the members found are sorted before being compared.
    const RaidMembers both = {{oculon::CMD_TYPE_CSMI, 0}, {oculon::CMD_TYPE_CSMI, 15}, {oculon::CMD_TYPE_MEGARAID, 8}};
    const struct {
        const char* version;
        RaidMembers members;
    } cases[] = {{"9.3.0.38", both},
                 {"9.2.0.120", {{oculon::CMD_TYPE_MEGARAID, 8}}},
                 {"9.19.0.1", both},
                 {"", both}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.version);
        Load(RaidMachine(c.version));
        // A description that fails to load ends the whole test, not only this case.
        if (HasFatalFailure()) return;
        // The mode is set after Load and before Discover, so every case runs with all ports
        // scanned.
        smart().CsmiMode = oculon::CSMI_MODE_ALL;
        Discover();
        RaidMembers members;
        for (const oculon::ATA_SMART_INFO& record : smart().vars) members.emplace_back(record.CommandType, record.ScsiPort);
        std::sort(members.begin(), members.end());
        EXPECT_EQ(members, c.members);
        EXPECT_EQ(machine().handles().OpenCount(), 0u);
    }
}

TEST_F(DiscoveryTest, TheDrivesComeInTheOrderOfTheirNumbersWhateverTheOrderWmiListsThem) {
    // With derivation off, the WMI disk list holds only the two disks added below, listed with
    // drive 1 first.
    machine().wmi().SetDerivationEnabled(false);
    AddAtaDrive(0, "SAMSUNG_HD501LJ--CR100-12");
    AddAtaDrive(1, "ST9160821AS--3.CLH");
    AddWmiDisk({.deviceId = L"\\\\.\\PHYSICALDRIVE1", .model = L"ST9160821AS ATA Device"});
    AddWmiDisk({.deviceId = L"\\\\.\\PHYSICALDRIVE0", .model = L"SAMSUNG HD501LJ ATA Device"});
    Discover();
    std::vector<int> drives;
    for (const oculon::ATA_SMART_INFO& record : smart().vars) {
        // Each record must have been matched with its WMI entry, so the order below comes from
        // sorting and not from the scan by number alone.
        EXPECT_FALSE(record.WmiModel.empty());
        drives.push_back(record.PhysicalDriveId);
    }
    EXPECT_EQ(drives, (std::vector<int>{0, 1}));
}

TEST_F(DiscoveryTest, TwoDiscoveriesInARowGiveTheSameResult) {
    AddControllers();
    AddAtaDrive(0, "SAMSUNG_HD501LJ--CR100-12");
    Discover();
    // The first log and members are kept so the second run can be compared with them line for
    // line.
    const std::vector<std::wstring> first = Log();
    const discovery_test::Members members = Snapshot();
    // The log is cleared so the second run's lines are not appended to the first's.
    ClearLog();
    Discover();
    EXPECT_EQ(Log(), first);
    EXPECT_EQ(Snapshot(), members);
    // Neither run may leave entries on the exclusion lists that a third run would then inherit.
    EXPECT_TRUE(smart().BlackIdeControllers.empty());
    EXPECT_TRUE(smart().BlackPhysicalDrives.empty());
}

// Each extent gives a disk number, an offset and a length; a volume given no type is treated as
// fixed in the letter test below.
void AddVolumes(sim::StorageTopology& storage) {
    constexpr std::uint64_t kMb = 1 << 20;
    storage.AddVolume(L'A', {{0, kMb, kMb}}, platform::DRIVE_REMOVABLE);
    storage.AddVolume(L'C', {{0, kMb, 100 * kMb}});
    storage.AddVolume(L'D', {{0, 101 * kMb, 10 * kMb}, {1, kMb, 10 * kMb}});  // spans two drives
    storage.AddVolume(L'E', {{0, 200 * kMb, kMb}, {1, 200 * kMb, kMb}, {2, 200 * kMb, kMb}, {0, 300 * kMb, kMb},
                             {1, 300 * kMb, kMb}});  // five extents: more than the answer holds
    // F has one extent of zero length, on disk 1; only its extents with a length show up in the
    // log.
    storage.AddVolume(L'F', {{2, kMb, kMb}, {1, 400 * kMb, 0}, {1, 500 * kMb, kMb}, {0, 500 * kMb, kMb}});
    storage.AddVolume(L'G', {{2, 600 * kMb, kMb}}, platform::DRIVE_REMOVABLE);
    storage.AddVolume(L'H', {{300, 0, kMb}}, platform::DRIVE_FIXED);  // on a disk number beyond the masks
    storage.AddVolume(L'Z', {{1, 700 * kMb, kMb}}, platform::DRIVE_CDROM);
}

// Runs letter mapping alone, first with only fixed volumes and then with removable ones included
// too.
TEST_F(DiscoveryTest, DriveLettersComeFromTheExtentsOfFixedAndChosenRemovableVolumes) {
    for (int drive = 0; drive < 3; ++drive) AddAtaDrive(drive, "SAMSUNG_HD501LJ--CR100-12");
    AddVolumes(machine().storage());
    for (const bool removable : {false, true}) {
        SCOPED_TRACE(removable);
        ClearLog();
        oculon::DriveLetterMasks masks;
        oculon::FindDriveLetters(masks, removable);
        // Bit n stands for the nth letter from A, so C is bit 2, D bit 3, F bit 5 and G bit 6.
        const std::uint32_t c = 1u << 2, d = 1u << 3, f = 1u << 5, g = 1u << 6;
        // E adds nothing to any disk, because its five extents do not fit in the answer and the
        // query fails.
        EXPECT_EQ(masks.Mask(0), c | d | f);
        EXPECT_EQ(masks.Mask(1), d | f);
        // G lies on disk 2 and is counted only when removable volumes are chosen; A is removable
        // too, but lies on no drive.
        EXPECT_EQ(masks.Mask(2), f | (removable ? g : 0));
        // A number no disk has gives an empty mask.
        EXPECT_EQ(masks.Mask(255), 0u);
        const std::vector<std::wstring> log = Log();
        // Letters with no volume, like B, and volumes of the wrong type are each reported with the
        // type line and then passed over.
        EXPECT_TRUE(InOrder(log, {L"Drive Letter Mapping - Start", L"A:\\", L"Drive Letter Mapping - != DRIVE_FIXED",
                                  L"B:\\", L"Drive Letter Mapping - != DRIVE_FIXED", L"C:\\", L"\\\\.\\C:",
                                  L"volumeDiskExtents.NumberOfDiskExtents = 1", L"n = 0, pDiskExtent->DiskNumber = 0",
                                  L"D:\\", L"\\\\.\\D:", L"volumeDiskExtents.NumberOfDiskExtents = 2",
                                  L"n = 0, pDiskExtent->DiskNumber = 0", L"n = 1, pDiskExtent->DiskNumber = 1",
                                  L"E:\\", L"\\\\.\\E:", L"Drive Letter Mapping - bResult == FALSE", L"F:\\",
                                  L"\\\\.\\F:", L"volumeDiskExtents.NumberOfDiskExtents = 4",
                                  L"n = 0, pDiskExtent->DiskNumber = 2", L"n = 2, pDiskExtent->DiskNumber = 1",
                                  L"n = 3, pDiskExtent->DiskNumber = 0", L"G:\\"}));
        // H, on disk 300, is still opened and its extent logged; the CD-ROM volume Z is passed
        // over by type.
        EXPECT_TRUE(InOrder(log, {L"H:\\", L"\\\\.\\H:", L"n = 0, pDiskExtent->DiskNumber = 300", L"I:\\",
                                  L"Drive Letter Mapping - != DRIVE_FIXED", L"Z:\\",
                                  L"Drive Letter Mapping - != DRIVE_FIXED", L"Drive Letter Mapping - End"}));
        EXPECT_EQ(std::count(log.begin(), log.end(), L"n = 1, pDiskExtent->DiskNumber = 1"), 1)
            << "an extent of no length is passed over without a line";
        EXPECT_EQ(std::count(log.begin(), log.end(), L"\\\\.\\G:"), removable ? 1 : 0);
        // Even with removable volumes chosen, A is never opened.
        EXPECT_EQ(std::count(log.begin(), log.end(), L"\\\\.\\A:"), 0);
        EXPECT_EQ(machine().handles().OpenCount(), 0u);
    }

    // A volume that cannot be opened is passed over.
    ClearLog();
    // The fault hits only C's volume, so the other letters are still mapped.
    machine().faults().Inject({.call = "CreateFile", .target = L"\\\\.\\C:"});
    oculon::DriveLetterMasks masks;
    oculon::FindDriveLetters(masks, false);
    // Without C, disk 0 keeps D (bit 3) and F (bit 5).
    EXPECT_EQ(masks.Mask(0), (1u << 3) | (1u << 5));
    EXPECT_TRUE(InOrder(Log(), {L"\\\\.\\C:", L"Drive Letter Mapping - INVALID_HANDLE_VALUE", L"D:\\"}));
}

TEST_F(DiscoveryTest, EachDriveTakesTheLettersOfItsDiskRaidMembersNone) {
    oculon::DriveLetterMasks masks;
    // Drive 0 gets C (2) and E (4), and drive 3 gets Z (25).
    masks.Set(0, 2);
    masks.Set(0, 4);
    masks.Set(3, 25);
    // Drive -1 stands for a RAID member and 7 for a drive with no bits set; both must end up with
    // no letters.
    for (const int drive : {0, -1, 3, 7}) {
        oculon::ATA_SMART_INFO record;
        record.PhysicalDriveId = drive;
        smart().vars.push_back(record);
    }
    oculon::GiveDriveLetters(smart(), masks);
    // Letters are written in ascending order and separated by a space.
    EXPECT_EQ(smart().vars[0].DriveMap, L"C: E:");
    // 20 is (1 << 2) | (1 << 4), the bits of C and E.
    EXPECT_EQ(smart().vars[0].DriveLetterMap, 20);
    EXPECT_EQ(smart().vars[1].DriveMap, L"");
    EXPECT_EQ(smart().vars[2].DriveMap, L"Z:");
    EXPECT_EQ(smart().vars[3].DriveMap, L"");
    EXPECT_EQ(smart().vars[3].DriveLetterMap, 0);
    // Each letter given out is logged once, in the order of the records and then of the bits.
    EXPECT_EQ(Log(), (std::vector<std::wstring>{L"C", L"E", L"Z"}));
}

}  // namespace
