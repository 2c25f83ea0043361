// The RAID scans of a SCSI port against simulated CSMI and MegaRAID controllers, and against
// stand-in drivers whose replies a test sets: the mode gate, the members each mode probes, the
// driver errors that end a scan, and hostile counts that must neither overrun nor leak.
#include <algorithm>
#include <array>
#include <map>
#include <memory>
#include <string>
#include <tuple>
#include <vector>

#include "ata_transport_fixture.h"
#include "nvme_fixture.h"
#include "sim/devices/csmi_miniport.h"
#include "sim/devices/megaraid_miniport.h"
#include "sim/devices/nvme_miniports.h"
#include "sim/devices/nvme_physical_drive.h"
#include "sim/devices/scsi_port.h"

namespace {

using ata_transport_test::AtaTransportTest;
using ata_transport_test::RealDriveBlocks;
using ata_transport_test::RealDriveNames;
using oculon::ATA_SMART_INFO;
using platform::BOOL;
using platform::BYTE;
using platform::DWORD;
using platform::FALSE;
using platform::TRUE;

constexpr DWORD kScsiMiniport = 0x4D008;
constexpr int kCsmiPort = 3;
constexpr int kMegaRaidPort = 6;
const std::wstring kCsmiPath = L"\\\\.\\Scsi3:";
const std::wstring kMegaRaidPath = L"\\\\.\\Scsi6:";

std::uint32_t Le32(std::span<const std::uint8_t> bytes, std::size_t at) {
    return bytes[at] | bytes[at + 1] << 8 | bytes[at + 2] << 16 | static_cast<std::uint32_t>(bytes[at + 3]) << 24;
}
void PutLe32(std::span<std::uint8_t> bytes, std::size_t at, std::uint32_t value) {
    for (std::size_t i = 0; i < 4; ++i) bytes[at + i] = static_cast<std::uint8_t>(value >> (8 * i));
}
std::string SignatureOf(std::span<const std::uint8_t> request) {
    std::string signature(request.begin() + 4, request.begin() + 12);
    return signature.substr(0, signature.find('\0'));
}

// A member's SAS address; its third byte is the port a RAID set names it by.
std::array<std::uint8_t, 8> SasAddress(std::uint8_t port) { return {0x50, 0x01, port, 0x00, 0x00, 0x00, 0x00, 0x07}; }

std::shared_ptr<sim::AtaDrive> RealDrive(std::size_t index) {
    return std::make_shared<sim::AtaDrive>(RealDriveBlocks(RealDriveNames().at(index)));
}

// A CSMI driver whose replies the test writes: its name, the counts of its RAID information,
// the port bytes of the members of each set (every entry the set holds present), how many
// bytes a configuration reply brings back, and its phy information. STP pass-throughs answer
// zeros; "IntelNvm" requests go to an Intel RST driver of the same port when there is one.
class ScriptedCsmiDriver : public sim::Device {
public:
    std::string driverName = "iaStor";
    std::uint32_t raidSets = 0;
    std::uint32_t drivesPerSet = 0;
    std::uint32_t maxPhysicalDrives = 0;
    std::vector<std::uint8_t> memberPorts;        // of every set
    std::optional<DWORD> configReplyBytes;        // none: the whole buffer
    std::optional<DWORD> configError;             // the configuration is handed back with this error
    std::uint8_t phyCount = 0;
    std::vector<std::array<std::uint8_t, 64>> phyEntities;
    std::shared_ptr<sim::ScsiPort> intelRst;  // not a device of the machine: reached only from here

    sim::IoResult Control(DWORD code, std::span<const std::uint8_t> in, std::span<std::uint8_t> out) override {
        if (code != kScsiMiniport || in.size() < 28) return sim::IoResult::Failure(platform::ERROR_INVALID_FUNCTION);
        if (SignatureOf(in) == "IntelNvm") {
            if (intelRst == nullptr) return sim::IoResult::Failure(platform::ERROR_INVALID_FUNCTION);
            return intelRst->Control(code, in, out);
        }
        const auto whole = sim::IoResult::Success(static_cast<DWORD>(out.size()));
        switch (Le32(in, 16)) {
            case 1:
                std::copy(driverName.begin(), driverName.end(), out.begin() + 28);
                return whole;
            case 10:
                PutLe32(out, 28, raidSets);
                PutLe32(out, 32, drivesPerSet);
                PutLe32(out, 64, maxPhysicalDrives);
                return whole;
            case 11:
                for (std::size_t d = 0; d < memberPorts.size() && 64 + (d + 1) * 136 <= out.size(); ++d) {
                    out[64 + d * 136] = 'M';
                    out[64 + d * 136 + 90] = memberPorts[d];
                }
                if (configError) {
                    return sim::IoResult::Overflow(configReplyBytes.value_or(static_cast<DWORD>(out.size())),
                                                   *configError);
                }
                return sim::IoResult::Success(configReplyBytes.value_or(static_cast<DWORD>(out.size())));
            case 20:
                out[28] = phyCount;
                for (std::size_t k = 0; k < phyEntities.size() && k < 32; ++k) {
                    std::copy(phyEntities[k].begin(), phyEntities[k].end(), out.begin() + 32 + k * 64);
                }
                return whole;
            case 25: return whole;
            default: return sim::IoResult::Failure(platform::ERROR_INVALID_FUNCTION);
        }
    }
};

class RaidScanTest : public AtaTransportTest {
protected:
    // The CSMI control codes of the miniport requests sent, and the signature of the others.
    std::vector<std::string> MiniportRequests() {
        std::vector<std::string> requests;
        for (const sim::TraceEntry& entry : Requests()) {
            if (entry.code != kScsiMiniport || entry.input.size() < 28) continue;
            const std::string signature = SignatureOf(entry.input);
            requests.push_back(signature.starts_with("CSMI") ? std::to_string(Le32(entry.input, 16)) : signature);
        }
        return requests;
    }
    std::size_t Count(const std::string& request) {
        const auto requests = MiniportRequests();
        return static_cast<std::size_t>(std::count(requests.begin(), requests.end(), request));
    }
    // The phy and port identifiers of each STP pass-through sent.
    std::vector<std::pair<int, int>> StpTargets() {
        std::vector<std::pair<int, int>> targets;
        for (const sim::TraceEntry& entry : Requests()) {
            if (entry.code == kScsiMiniport && entry.input.size() > 29 && Le32(entry.input, 16) == 25) {
                targets.emplace_back(entry.input[28], entry.input[29]);
            }
        }
        return targets;
    }
    bool Logged(std::size_t from, const std::wstring& line) const {
        const auto log = LogSince(from);
        return std::find(log.begin(), log.end(), line) != log.end();
    }
};

// ---- the gate ----

TEST_F(RaidScanTest, WithoutTheCsmiModeNoPortIsOpened) {
    auto csmi = std::make_shared<sim::CsmiMiniport>("iaStor");
    csmi->AddPhy({.attachedSasAddress = SasAddress(1), .drive = RealDrive(0)});
    AddScsiController(kCsmiPort, csmi);
    auto megaRaid = std::make_shared<sim::MegaRaidMiniport>();
    megaRaid->AddDisk({.deviceId = 7, .drive = RealDrive(1)});
    AddScsiController(kMegaRaidPort, megaRaid);
    ASSERT_EQ(smart_.CsmiMode, oculon::CSMI_MODE_NONE);
    ASSERT_EQ(smart_.FlagMegaRaidScan, 1);
    for (int port = 0; port < 16; ++port) {
        EXPECT_EQ(smart_.AddDiskCsmi(port), FALSE);
        EXPECT_EQ(smart_.AddDiskMegaRaid(port), FALSE);
    }
    EXPECT_TRUE(machine_.trace().Entries().empty());
    EXPECT_TRUE(smart_.vars.empty());
}

// ---- CSMI ----

class CsmiScanTest : public RaidScanTest {
protected:
    CsmiScanTest() {
        // Three phys on ports 0 to 2; the first two form a RAID set.
        for (std::uint8_t i = 0; i < 3; ++i) {
            csmi_->AddPhy({.portIdentifier = i,
                           .attachedSasAddress = SasAddress(static_cast<std::uint8_t>(0x10 + i)),
                           .drive = RealDrive(i)});
        }
        csmi_->AddRaidSet({0, 1});
        AddScsiController(kCsmiPort, csmi_);
    }

    std::shared_ptr<sim::CsmiMiniport> csmi_ = std::make_shared<sim::CsmiMiniport>("iaStor");
};

TEST_F(CsmiScanTest, AllModeProbesEveryPhyAndRaidModeTheMembersOfItsSets) {
    for (const int mode : {oculon::CSMI_MODE_ALL, oculon::CSMI_MODE_RAID}) {
        SCOPED_TRACE(mode);
        machine_.trace().Clear();
        oculon::CAtaSmart smart;
        smart.CsmiMode = mode;
        ASSERT_EQ(Closed(smart.AddDiskCsmi(kCsmiPort)), TRUE);
        const std::size_t expected = mode == oculon::CSMI_MODE_ALL ? 3 : 2;
        ASSERT_EQ(smart.vars.size(), expected);
        for (std::size_t i = 0; i < expected; ++i) {
            const ATA_SMART_INFO& r = smart.vars[i];
            EXPECT_EQ(r.PhysicalDriveId, -1);
            EXPECT_EQ(r.ScsiPort, kCsmiPort);
            EXPECT_EQ(r.ScsiTargetId, -1);
            EXPECT_EQ(r.ScsiBus, -1);
            EXPECT_EQ(r.CommandTypeString, L"cs");
            EXPECT_EQ(r.Target, 0xA0);
            EXPECT_EQ(r.CsmiPhyEntity[28], i) << "the record keeps its phy entity";
            EXPECT_EQ(r.CsmiPhyEntity[50], 0x10 + i);
            EXPECT_EQ(r.IsSmartCorrect, 1) << "its S.M.A.R.T. data comes over the same phy";
        }
        // Driver, RAID information, the configuration of the one set, the phys, then one
        // identify per phy probed; the members are SATA drives, so no Intel RST identify answers.
        const auto requests = MiniportRequests();
        ASSERT_GE(requests.size(), 4u);
        EXPECT_EQ(std::vector<std::string>(requests.begin(), requests.begin() + 4),
                  (std::vector<std::string>{"1", "10", "11", "20"}));
    }
}

// The members of every RAID set count, each set asked for by its index; an entry a set does not
// fill names no member, and a phy that two sets name is tried once.
TEST_F(RaidScanTest, RaidModeTriesEachPhyThatAnySetNamesOnce) {
    auto csmi = std::make_shared<sim::CsmiMiniport>("iaStor");
    // Phy 0's drive is attached at port 0, the port an empty entry would name.
    for (std::uint8_t i = 0; i < 4; ++i) {
        csmi->AddPhy({.portIdentifier = i, .attachedSasAddress = SasAddress(i), .drive = RealDrive(i)});
    }
    csmi->AddRaidSet({1});
    csmi->AddRaidSet({2, 1});
    csmi->AddRaidSet({3});
    csmi->SetMaxDrivesPerSet(4);
    AddScsiController(kCsmiPort, csmi);
    smart_.CsmiMode = oculon::CSMI_MODE_RAID;
    ASSERT_EQ(Closed(smart_.AddDiskCsmi(kCsmiPort)), TRUE);
    std::vector<int> ports;
    for (const ATA_SMART_INFO& r : smart_.vars) ports.push_back(r.CsmiPhyEntity[28]);
    EXPECT_EQ(ports, (std::vector<int>{1, 2, 3}));
    // The configuration of each set by its index, in a buffer sized by the counts of the RAID
    // information (3 sets of at most 4 drives); the phys in theirs.
    using Request = std::tuple<std::string, std::size_t, std::uint32_t, std::uint32_t, std::uint32_t>;
    std::vector<Request> sent;  // signature, size, time-out, length after the header, set index
    for (const sim::TraceEntry& entry : Requests()) {
        if (entry.code != kScsiMiniport || entry.input.size() < 32) continue;
        const std::uint32_t code = Le32(entry.input, 16);
        if (code != 11 && code != 20) continue;
        sent.emplace_back(SignatureOf(entry.input), entry.input.size(), Le32(entry.input, 12), Le32(entry.input, 24),
                          code == 11 ? Le32(entry.input, 28) : 0);
    }
    const std::size_t config = 3 * 4 * 136 + 200;
    EXPECT_EQ(sent, (std::vector<Request>{{"CSMIARY", config, 60, config - 28, 0},
                                          {"CSMIARY", config, 60, config - 28, 1},
                                          {"CSMIARY", config, 60, config - 28, 2},
                                          {"CSMISAS", 2080, 60, 2052, 0}}));
    // Each member's requests: its identify and what its record reads, the same for each.
    std::map<int, std::size_t> requestsOf;
    for (const auto& [phy, port] : StpTargets()) ++requestsOf[port];
    EXPECT_EQ(requestsOf[0], 0u);
    EXPECT_EQ(requestsOf[1], requestsOf[3]);
    EXPECT_EQ(requestsOf[2], requestsOf[3]);
}

TEST_F(CsmiScanTest, EachStepThatTheDriverRefusesEndsTheScan) {
    const struct {
        int request;
        const wchar_t* failure;
    } steps[] = {
        {0, L"FAILED: CC_CSMI_SAS_GET_DRIVER_INFO"},
        {1, L"FAILED: CC_CSMI_SAS_GET_RAID_INFO"},
        {2, L"FAILED: CC_CSMI_SAS_GET_RAID_CONFIG"},
        {3, L"FAILED: CC_CSMI_SAS_GET_PHY_INFO"},
    };
    for (const auto& step : steps) {
        for (const DWORD error : {platform::ERROR_INVALID_FUNCTION, platform::ERROR_NOT_SUPPORTED,
                                  platform::ERROR_DEV_NOT_EXIST, platform::ERROR_GEN_FAILURE}) {
            SCOPED_TRACE(testing::Message() << "request " << step.request << ", error " << error);
            machine_.faults().Clear();
            machine_.faults().Inject(
                {.call = "DeviceIoControl", .code = kScsiMiniport, .skip = step.request, .error = error});
            oculon::CAtaSmart smart;
            smart.CsmiMode = oculon::CSMI_MODE_ALL;
            const std::size_t logStart = Log().size();
            const BOOL result = Closed(smart.AddDiskCsmi(kCsmiPort));
            if (error == platform::ERROR_GEN_FAILURE) {
                // Any other error counts as an answer: the scan goes on.
                EXPECT_EQ(result, TRUE);
                EXPECT_FALSE(Logged(logStart, step.failure));
            } else {
                EXPECT_EQ(result, FALSE);
                EXPECT_TRUE(Logged(logStart, step.failure));
                EXPECT_TRUE(smart.vars.empty());
            }
        }
    }
    machine_.faults().Clear();
    smart_.CsmiMode = oculon::CSMI_MODE_ALL;
    EXPECT_EQ(Closed(smart_.AddDiskCsmi(9)), FALSE) << "no controller";
}

// The rcraid driver reports fewer phys than it serves: each of as many as its maximum is
// asked for with its index as phy and port, and its RAID sets are not tried as NVMe drives.
TEST_F(RaidScanTest, TheRcraidDriverGetsAsManyPhysAsItsMaximum) {
    auto csmi = std::make_shared<sim::CsmiMiniport>("rcraid");
    for (std::uint8_t i = 0; i < 2; ++i) {
        csmi->AddPhy({.portIdentifier = i, .attachedPhyIdentifier = i, .attachedSasAddress = SasAddress(i),
                      .drive = RealDrive(i)});
    }
    csmi->AddRaidSet({0, 1});
    csmi->SetMaxPhysicalDrives(4);
    AddScsiController(kCsmiPort, csmi);
    smart_.CsmiMode = oculon::CSMI_MODE_ALL;
    ASSERT_EQ(Closed(smart_.AddDiskCsmi(kCsmiPort)), TRUE);
    EXPECT_EQ(smart_.vars.size(), 2u);
    const auto targets = StpTargets();
    ASSERT_GE(targets.size(), 4u);
    using Targets = std::vector<std::pair<int, int>>;
    EXPECT_EQ(Targets(targets.end() - 2, targets.end()), (Targets{{2, 2}, {3, 3}}));
    // The phys beyond those reported are copies of the first: they are addressed as it is.
    for (const sim::TraceEntry& entry : Requests()) {
        if (entry.code != kScsiMiniport || entry.input.size() < 40 || Le32(entry.input, 16) != 25 || entry.input[28] < 2) {
            continue;
        }
        const auto address = SasAddress(0);
        EXPECT_TRUE(std::equal(address.begin(), address.end(), entry.input.begin() + 32)) << int{entry.input[28]};
    }
    EXPECT_EQ(Count("IntelNvm"), 0u);
}

// Intel RST RAID sets whose members are NVMe drives: each member's port reaches it through the
// Intel RST driver of the same port; a member whose namespace cannot be read has no size.
TEST_F(RaidScanTest, NvmeMembersOfIntelRstSetsAreAddedWithTheirOwnSize) {
    auto driver = std::make_shared<ScriptedCsmiDriver>();
    driver->raidSets = 1;
    driver->drivesPerSet = 2;
    driver->memberPorts = {1, 2};
    driver->intelRst = std::make_shared<sim::ScsiPort>(
        static_cast<std::uint8_t>(kCsmiPort),
        sim::ControllerInfo{sim::ControllerKind::Scsi, L"Intel(R) Chipset SATA/PCIe RST Premium Controller", L""});
    driver->intelRst->SetPersonality(std::make_shared<sim::IntelRstMiniport>());
    auto attach = [&](std::uint8_t path, sim::NvmeDrive::Data data) {
        driver->intelRst->Attach(sim::ScsiAddress{static_cast<std::uint8_t>(kCsmiPort), path, 0, 0},
                                 std::make_shared<sim::NvmePhysicalDrive>(std::make_shared<sim::NvmeDrive>(std::move(data)),
                                                                          std::make_shared<sim::DiskImage>(2048)));
    };
    attach(1, nvme_test::HandMadeDrive());
    attach(2, sim::NvmeDrive::Data{nvme_test::HandMadeController("SN-0002"), {}, nvme_test::HandMadeHealthLog()});
    machine_.AddDevice(kCsmiPath, driver);
    // A configuration handed back with an error that the error rule lets count is read as well.
    for (const std::optional<DWORD> configError : {std::optional<DWORD>{}, std::optional<DWORD>{platform::ERROR_MORE_DATA}}) {
        SCOPED_TRACE(testing::Message() << "configuration error " << configError.value_or(0));
        driver->configError = configError;
        oculon::CAtaSmart smart;
        smart.CsmiMode = oculon::CSMI_MODE_RAID;
        ASSERT_EQ(Closed(smart.AddDiskCsmi(kCsmiPort)), TRUE);
        ASSERT_EQ(smart.vars.size(), 2u);
        for (std::size_t i = 0; i < 2; ++i) {
            const ATA_SMART_INFO& r = smart.vars[i];
            EXPECT_EQ(r.CommandTypeString, L"nt");
            EXPECT_EQ(r.PhysicalDriveId, -1);
            EXPECT_EQ(r.ScsiPort, kCsmiPort);
            EXPECT_EQ(r.ScsiTargetId, static_cast<int>(i + 1));
            EXPECT_EQ(r.ScsiBus, 0);
            EXPECT_EQ(r.Target, 0);
            EXPECT_EQ(r.AttributeCount, 15) << "its health log came through Intel RST";
        }
        EXPECT_EQ(smart.vars[0].TotalDiskSize, 1000204);
        EXPECT_EQ(smart.vars[1].TotalDiskSize, 0);
    }
}

// Counts no real driver reports: the scan allocates nothing by them, reads nothing past what
// came back, and leaves no handle open.
TEST_F(RaidScanTest, HostileCsmiCountsAreBounded) {
    std::array<std::uint8_t, 64> entity{};
    entity[50] = 1;
    struct Case {
        const char* name;
        std::function<void(ScriptedCsmiDriver&)> script;
        BOOL result;
        std::size_t configRequests;
        std::size_t stpRequests;
        std::size_t rstRequests;
    };
    const Case cases[] = {
        // 7708 entries of 136 bytes and the 200 of the rest fit in 1 MiB; one more does not.
        {"a configuration of 1 MiB at most", [](ScriptedCsmiDriver& d) { d.raidSets = 1, d.drivesPerSet = 7708; },
         TRUE, 1, 0, 0},
        {"a configuration one entry past 1 MiB", [](ScriptedCsmiDriver& d) { d.raidSets = 1, d.drivesPerSet = 7709; },
         FALSE, 0, 0, 0},
        {"counts whose product needs more than 32 bits",
         [](ScriptedCsmiDriver& d) { d.raidSets = 0x10000, d.drivesPerSet = 0x10000; }, FALSE, 0, 0, 0},
        {"the largest set and drive counts",
         [](ScriptedCsmiDriver& d) { d.raidSets = 0xFFFFFFFF, d.drivesPerSet = 0xFFFFFFFF; }, FALSE, 0, 0, 0},
        {"a huge set count of empty sets", [](ScriptedCsmiDriver& d) { d.raidSets = 0x10000000; }, FALSE, 0, 0, 0},
        {"sets too large for the limit", [](ScriptedCsmiDriver& d) { d.raidSets = 2, d.drivesPerSet = 60000; }, FALSE,
         0, 0, 0},
        {"a set whose reply is cut short",
         [](ScriptedCsmiDriver& d) {
             d.raidSets = 1, d.drivesPerSet = 7000, d.memberPorts.assign(7000, 9), d.configReplyBytes = 500;
         },
         TRUE, 1, 0, 2 * 3},
        {"200 phys", [&](ScriptedCsmiDriver& d) { d.phyCount = 200, d.phyEntities.assign(32, entity); }, TRUE, 0, 0, 0},
        {"rcraid with 200 phys at most",
         [&](ScriptedCsmiDriver& d) {
             d.driverName = "rcraid", d.maxPhysicalDrives = 200, d.phyCount = 1, d.phyEntities = {entity};
         },
         TRUE, 0, 32, 0},
        {"rcraid without phys", [](ScriptedCsmiDriver& d) { d.driverName = "rcraid"; }, TRUE, 0, 0, 0},
        {"a driver whose name only begins as rcraid's",
         [&](ScriptedCsmiDriver& d) {
             d.driverName = "rcraid2", d.maxPhysicalDrives = 200, d.phyCount = 1, d.phyEntities = {entity};
         },
         TRUE, 0, 1, 0},
        {"a driver name without its terminator",
         [](ScriptedCsmiDriver& d) { d.driverName = std::string(81, 'r'); }, TRUE, 0, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto driver = std::make_shared<ScriptedCsmiDriver>();
        c.script(*driver);
        machine_.AddDevice(kCsmiPath, driver);
        machine_.trace().Clear();
        oculon::CAtaSmart smart;
        smart.CsmiMode = oculon::CSMI_MODE_ALL;
        EXPECT_EQ(Closed(smart.AddDiskCsmi(kCsmiPort)), c.result);
        // A scan that asks for a configuration it must not may go on asking for ever: the first
        // one ends the test.
        ASSERT_EQ(Count("11"), c.configRequests);
        EXPECT_EQ(StpTargets().size(), c.stpRequests);
        EXPECT_EQ(Count("IntelNvm"), c.rstRequests);
        EXPECT_TRUE(smart.vars.empty());
    }
}

// ---- MegaRAID ----

class MegaRaidScanTest : public RaidScanTest {
protected:
    MegaRaidScanTest() {
        smart_.CsmiMode = oculon::CSMI_MODE_RAID;
        AddScsiController(kMegaRaidPort, megaRaid_);
    }

    // The frames of the pass-throughs and list requests sent: their command, target and data length.
    struct Frame {
        int command;
        int target;
        std::uint32_t dataLength;
    };
    std::vector<Frame> Frames() {
        std::vector<Frame> frames;
        for (const sim::TraceEntry& entry : Requests()) {
            if (entry.code != kScsiMiniport || entry.input.size() < 76) continue;
            frames.push_back({entry.input[28], entry.input[32], Le32(entry.input, 48)});
        }
        return frames;
    }

    std::shared_ptr<sim::MegaRaidMiniport> megaRaid_ = std::make_shared<sim::MegaRaidMiniport>();
};

TEST_F(MegaRaidScanTest, EveryDiskOfTheListIsIdentifiedAndAdded) {
    megaRaid_->AddDisk({.deviceId = 0x0010, .drive = RealDrive(0)});
    megaRaid_->AddDisk({.deviceId = 0x0020, .scsiDeviceType = 0x0D});  // the enclosure
    megaRaid_->AddDisk({.deviceId = 0x0123, .drive = RealDrive(1)});
    megaRaid_->AddDisk({.deviceId = 0x0030});  // no ATA disk: its identify fails
    ASSERT_EQ(Closed(smart_.AddDiskMegaRaid(kMegaRaidPort)), TRUE);
    ASSERT_EQ(smart_.vars.size(), 2u);
    EXPECT_EQ(smart_.vars[0].ScsiTargetId, 0x0010);
    EXPECT_EQ(smart_.vars[1].ScsiTargetId, 0x0123) << "the record has the whole device id";
    for (const ATA_SMART_INFO& r : smart_.vars) {
        EXPECT_EQ(r.CommandTypeString, L"mr");
        EXPECT_EQ(r.PhysicalDriveId, -1);
        EXPECT_EQ(r.ScsiPort, kMegaRaidPort);
        EXPECT_EQ(r.SiliconImageType, -1);
        EXPECT_EQ(r.ScsiBus, -1);
        EXPECT_EQ(r.Target, 0xA0);
        EXPECT_EQ(r.IsSmartCorrect, 1);
    }
    // The identifies, before the records' own S.M.A.R.T. requests: one per disk, the
    // enclosure passed over, the frame's target the id's low byte.
    std::vector<int> identified;
    for (const Frame& frame : Frames()) {
        if (frame.command == 0x04) identified.push_back(frame.target);
    }
    ASSERT_GE(identified.size(), 3u);
    EXPECT_EQ(identified[0], 0x10);
    EXPECT_EQ(std::count(identified.begin(), identified.end(), 0x20), 0);
    EXPECT_EQ(std::count(identified.begin(), identified.end(), 0x23), 4) << "identify, two reads, thresholds";
    EXPECT_EQ(std::count(identified.begin(), identified.end(), 0x30), 1);
}

TEST_F(MegaRaidScanTest, AListLargerThanItsFirstBufferIsAskedForAgainInFull) {
    for (std::uint16_t id = 0; id < 50; ++id) megaRaid_->AddDisk({.deviceId = static_cast<std::uint16_t>(0x200 + id)});
    ASSERT_EQ(Closed(smart_.AddDiskMegaRaid(kMegaRaidPort)), TRUE);
    std::vector<std::uint32_t> listSizes;
    std::size_t identifies = 0;
    for (const Frame& frame : Frames()) {
        if (frame.command == 0x05) listSizes.push_back(frame.dataLength);
        if (frame.command == 0x04) ++identifies;
    }
    EXPECT_EQ(listSizes, (std::vector<std::uint32_t>{1024, 8 + 50 * 24}));
    EXPECT_EQ(identifies, 50u);

    // A list the request cannot bring back is not asked for again.
    for (std::uint16_t id = 50; id < 171; ++id) megaRaid_->AddDisk({.deviceId = static_cast<std::uint16_t>(0x200 + id)});
    machine_.trace().Clear();
    EXPECT_EQ(Closed(smart_.AddDiskMegaRaid(kMegaRaidPort)), FALSE);
    EXPECT_EQ(Frames().size(), 1u);

    machine_.faults().Inject({.call = "DeviceIoControl", .code = kScsiMiniport});
    EXPECT_EQ(Closed(smart_.AddDiskMegaRaid(kMegaRaidPort)), FALSE);
    EXPECT_EQ(Closed(smart_.AddDiskMegaRaid(9)), FALSE) << "no controller";
}

// A controller whose list claims more entries than it sent.
class ScriptedMegaRaidFirmware : public sim::Device {
public:
    std::uint32_t count = 0;
    std::uint32_t entriesSent = 0;

    sim::IoResult Control(DWORD code, std::span<const std::uint8_t> in, std::span<std::uint8_t> out) override {
        if (code != kScsiMiniport || out.size() < 188 || SignatureOf(in) != "LSILOGIC") {
            return sim::IoResult::Failure(platform::ERROR_INVALID_FUNCTION);
        }
        if (out[28] != 0x05) {
            out[30] = 0x0C;  // no such device
            return sim::IoResult::Success(188);
        }
        const std::uint32_t moved = 8 + entriesSent * 24;
        PutLe32(out, 188, moved);
        PutLe32(out, 192, count);
        out[30] = 0;
        PutLe32(out, 48, moved);
        return sim::IoResult::Success(188 + moved);
    }
};

TEST_F(MegaRaidScanTest, AnEntryCountBeyondTheReturnedListIsNotBelieved) {
    auto firmware = std::make_shared<ScriptedMegaRaidFirmware>();
    firmware->count = 0xFFFFFFFF;
    firmware->entriesSent = 2;
    machine_.AddDevice(kMegaRaidPath, firmware);
    ASSERT_EQ(Closed(smart_.AddDiskMegaRaid(kMegaRaidPort)), TRUE);
    std::size_t identifies = 0;
    for (const Frame& frame : Frames()) identifies += frame.command == 0x04 ? 1 : 0;
    EXPECT_EQ(identifies, 2u);
    EXPECT_TRUE(smart_.vars.empty());
}

}  // namespace
