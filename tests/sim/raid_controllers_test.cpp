// The simulated RAID controllers: a CSMI driver with its phys and RAID sets, and a MegaRAID
// controller with its physical disks, driven with requests written out byte by byte here,
// apart from the engine's builders.
#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

#include "platform/device.h"
#include "sim/devices/ata_drive.h"
#include "sim/devices/csmi_miniport.h"
#include "sim/devices/megaraid_miniport.h"
#include "sim/machine.h"

namespace {

using namespace platform;
using Bytes = std::vector<std::uint8_t>;

// The one control code every request here is sent with; what a request asks for is carried inside
// it, in the signature and control code of its header.
constexpr DWORD kScsiMiniport = 0x4D008;

// Stores value least significant byte first, so 28 becomes 1C 00 00 00; the vector must already
// hold offset + 4 bytes.
void Put32(Bytes& bytes, std::size_t offset, std::uint32_t value) {
    for (std::size_t i = 0; i < 4; ++i) bytes[offset + i] = static_cast<std::uint8_t>(value >> (8 * i));
}

// The top byte is widened to unsigned 32 bits before the shift by 24, since a byte promoted to int
// and shifted that far overflows int once its high bit is set.
std::uint32_t Get32(const Bytes& bytes, std::size_t offset) {
    return bytes[offset] | (bytes[offset + 1] << 8) | (bytes[offset + 2] << 16) |
           (static_cast<std::uint32_t>(bytes[offset + 3]) << 24);
}

// Builds the 28-byte header in front of each request: its length 28 at 0, the signature from 4,
// the control code at 16 and the length at 24. The rest stays zero from the zeroed vector,
// including the return code at 20 that the controller fills. Signatures here are at most 8 bytes.
Bytes MiniportRequest(std::size_t size, std::string_view signature, std::uint32_t controlCode,
                      std::uint32_t length) {
    Bytes request(size);
    Put32(request, 0, 28);
    std::copy(signature.begin(), signature.end(), request.begin() + 4);
    Put32(request, 16, controlCode);
    Put32(request, 24, length);
    return request;
}

// The length counts only what follows the header, 202 - 28 = 174 for a 202-byte request, so size
// must be at least 28.
Bytes CsmiRequest(std::size_t size, std::string_view signature, std::uint32_t controlCode) {
    return MiniportRequest(size, signature, controlCode, static_cast<std::uint32_t>(size - 28));
}

// A drive whose identify has the model "MODEL" and the serial number "SERIAL", each word's
// bytes swapped as identify data holds them.
std::shared_ptr<sim::AtaDrive> NamedDrive(std::string_view model, std::string_view serial) {
    sim::AtaDrive::Blocks blocks;
    // Pads the text with spaces to length bytes, cutting anything longer, then stores each pair
    // swapped, so SN2 goes in as N, S, space, 2. length must be even because each step reads
    // padded[i + 1].
    auto put = [&](std::size_t firstWord, std::size_t length, std::string_view text) {
        std::string padded(text);
        padded.resize(length, ' ');
        for (std::size_t i = 0; i < length; i += 2) {
            blocks.identify[2 * firstWord + i] = static_cast<std::uint8_t>(padded[i + 1]);
            blocks.identify[2 * firstWord + i + 1] = static_cast<std::uint8_t>(padded[i]);
        }
    };
    // Word 10 starts at byte 20 and word 27 at byte 54, so the model fills bytes 54 to 93.
    put(10, 20, serial);
    put(27, 40, model);
    // The pass-through test expects its 512 bytes of data to come back as this 0x22 fill.
    blocks.smartData.fill(0x22);
    return std::make_shared<sim::AtaDrive>(blocks);
}

class RaidControllerTest : public ::testing::Test {
protected:
    RaidControllerTest() : active_(machine_) {}

    // Send opens Scsi0:, so each fixture adds exactly one controller and relies on it being port
    // 0.
    void AddPort(std::shared_ptr<sim::PortPersonality> personality) {
        const auto controller = machine_.storage().AddController(
            {sim::ControllerKind::Scsi, L"RAID Controller", L"PCI\\VEN_1000&DEV_0079\\4&1"}, 0);
        machine_.storage().Port(controller)->SetPersonality(std::move(personality));
    }

    // Opens a fresh handle for each request and passes one buffer as both input and output, so the
    // reply overwrites the request and tests read results from the same vector. False means the
    // open or the call failed, with the reason in GetLastError.
    bool Send(Bytes& request, DWORD& returned) {
        ScopedHandle port(CreateFileW(L"\\\\.\\Scsi0:", GENERIC_READ | GENERIC_WRITE,
                                      FILE_SHARE_READ | FILE_SHARE_WRITE, OPEN_EXISTING, 0));
        if (!port) return false;
        const auto size = static_cast<DWORD>(request.size());
        return DeviceIoControl(port.get(), kScsiMiniport, request.data(), size, request.data(), size, &returned) != FALSE;
    }

    sim::Machine machine_;
    sim::ScopedActiveMachine active_;
};

class CsmiControllerTest : public RaidControllerTest {
protected:
    CsmiControllerTest() {
        // Phys 0 and 2 carry the members of one RAID set; phy 1 has nothing attached.
        for (std::uint8_t i = 0; i < 3; ++i) {
            // Phy i gets port 0x10 + i, attached phy 0x20 + i and a SAS address whose third byte
            // is i; a pass-through must match all three.
            sim::CsmiPhy phy{.portIdentifier = static_cast<std::uint8_t>(0x10 + i),
                             .attachedPhyIdentifier = static_cast<std::uint8_t>(0x20 + i),
                             .attachedSasAddress = {0x50, 0x00, static_cast<std::uint8_t>(i), 0, 0, 0, 0, 0x99}};
            if (i != 1) phy.drive = NamedDrive("DRIVE " + std::to_string(i), "SN" + std::to_string(i));
            controller_->AddPhy(phy);
        }
        // Phy 2 is listed first, and the config reply keeps that order.
        controller_->AddRaidSet({2, 0});
        controller_->SetMaxDrivesPerSet(4);
        AddPort(controller_);
    }

    std::shared_ptr<sim::CsmiMiniport> controller_ = std::make_shared<sim::CsmiMiniport>("rcraid");
};

TEST_F(CsmiControllerTest, InformationRequestsDescribeTheDriverItsPhysAndItsRaidSets) {
    DWORD returned = 0;
    Bytes driver = CsmiRequest(202, "CSMIALL", 1);
    ASSERT_TRUE(Send(driver, returned));
    EXPECT_EQ(returned, 202u);
    EXPECT_EQ(Get32(driver, 20), 0u) << "return code";
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(driver.data() + 28)), "rcraid");

    // CSMI_SAS_RAID_INFO: sets at 28, drives per set at 32, physical drives at 64.
    Bytes raid = CsmiRequest(128, "CSMIARY", 10);
    ASSERT_TRUE(Send(raid, returned));
    EXPECT_EQ(Get32(raid, 28), 1u);
    EXPECT_EQ(Get32(raid, 32), 4u);
    // Three, counting phy 1, which has no drive.
    EXPECT_EQ(Get32(raid, 64), 3u);

    // CSMI_SAS_RAID_CONFIG of set 0: drive entries of 136 bytes from 64, the model text first
    // and the SAS address at 88.
    Bytes config = CsmiRequest(4 * 136 + 200, "CSMIARY", 11);
    // 4 * 136 + 200 = 744 bytes; entries start at 64, 200 and 336, so the byte at 336 stays 0 for
    // a set of two members.
    ASSERT_TRUE(Send(config, returned));
    EXPECT_EQ(config[43], 2) << "drive count";
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(config.data() + 64), 7), "DRIVE 2");
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(config.data() + 64 + 48), 3), "SN2");
    EXPECT_EQ(config[64 + 90], 2) << "the third byte of the member's SAS address";
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(config.data() + 200), 7), "DRIVE 0");
    EXPECT_EQ(config[200 + 90], 0);
    EXPECT_EQ(config[336], 0) << "no third member";
    // The reply kept the header, so only the set number at 28 changes; no set 1 exists.
    Put32(config, 28, 1);
    ASSERT_TRUE(Send(config, returned));
    EXPECT_EQ(Get32(config, 20), 3u) << "no such set: CSMI_SAS_STATUS_INVALID_PARAMETER";

    // CSMI_SAS_PHY_INFO: the count at 28, entities of 64 bytes from 32 with the port at 28,
    // the attached SAS address at 48 and phy identifier at 56.
    Bytes phys = CsmiRequest(2080, "CSMISAS", 20);
    // 2080 = 32 + 32 * 64, room for 32 entities; a request one byte shorter is refused below.
    ASSERT_TRUE(Send(phys, returned));
    EXPECT_EQ(phys[28], 3);
    for (std::size_t i = 0; i < 3; ++i) {
        const std::size_t entity = 32 + 64 * i;
        EXPECT_EQ(phys[entity + 28], 0x10 + i);
        EXPECT_EQ(phys[entity + 48 + 2], i);
        EXPECT_EQ(phys[entity + 56], 0x20 + i);
        EXPECT_EQ(phys[entity + 36], i == 1 ? 0x00 : 0x10) << "the attached device type";
    }
}

TEST_F(CsmiControllerTest, RefusesOtherSignaturesAndReportsItsOwnErrorsInTheReturnCode) {
    DWORD returned = 0;
    Bytes request = CsmiRequest(202, "SCSIDISK", 1);
    // An unknown signature fails the call itself, whereas each case below succeeds as a call and
    // carries its error in the return code at 20.
    EXPECT_FALSE(Send(request, returned));
    EXPECT_EQ(GetLastError(), ERROR_INVALID_FUNCTION);

    const struct {
        const char* what;
        Bytes request;
        std::uint32_t returnCode;
    } cases[] = {
        {"a code of another signature", CsmiRequest(202, "CSMIALL", 20), 2},
        {"an unknown code", CsmiRequest(202, "CSMISAS", 21), 2},
        {"a phy information without room for the phys", CsmiRequest(2079, "CSMISAS", 20), 3},
        {"a pass-through without its data area", CsmiRequest(163, "CSMISAS", 25), 3},
    };
    // Each case is copied, since cases is const and Send writes its reply into the request.
    for (auto c : cases) {
        EXPECT_TRUE(Send(c.request, returned)) << c.what;
        EXPECT_EQ(Get32(c.request, 20), c.returnCode) << c.what;
    }
}

// CSMI_SAS_STP_PASSTHRU: phy and port at 28 and 29, the SAS address at 32, the FIS at 44,
// the flags at 64, the data length at 68; the status FIS at 76, the bytes moved at 160, the
// data at 164.
TEST_F(CsmiControllerTest, PassThroughRunsTheFisOnTheDriveOfItsPhy) {
    // The request is 168 + length bytes, and length is both the data length field and the room
    // left for data.
    auto stp = [](std::uint8_t phy, std::uint8_t port, std::uint8_t sasByte, std::uint8_t command,
                  std::uint8_t features, std::uint32_t flags, std::uint32_t length) {
        Bytes request = CsmiRequest(168 + length, "CSMISAS", 25);
        request[28] = phy;
        request[29] = port;
        const std::uint8_t sas[] = {0x50, 0x00, sasByte, 0, 0, 0, 0, 0x99};
        std::copy(std::begin(sas), std::end(sas), request.begin() + 32);
        const std::uint8_t fis[] = {0x27, 0x80, command, features, 0, 0x4F, 0xC2, 0xA0};
        std::copy(std::begin(fis), std::end(fis), request.begin() + 44);
        Put32(request, 64, flags);
        Put32(request, 68, length);
        return request;
    };
    DWORD returned = 0;
    // Phy 0x22, port 0x12 and SAS byte 2 all match phy 2, which has a drive.
    Bytes request = stp(0x22, 0x12, 2, 0xB0, 0xD0, 0x11, 512);
    ASSERT_TRUE(Send(request, returned));
    EXPECT_EQ(Get32(request, 20), 0u);
    EXPECT_EQ(request[76], 0x34);
    EXPECT_EQ(request[78], 0x50);
    EXPECT_EQ(Get32(request, 160), 512u);
    EXPECT_EQ(Bytes(request.begin() + 164, request.begin() + 676), Bytes(512, 0x22));

    // A data command without the read flag, or without room, fails in its status FIS.
    for (Bytes failed : {stp(0x22, 0x12, 2, 0xB0, 0xD0, 0x10, 512), stp(0x22, 0x12, 2, 0xB0, 0xD0, 0x11, 0)}) {
        // Each request is copied out of the initializer list, whose elements are const. These
        // faults show in the status FIS and a zero byte count, not in the return code.
        ASSERT_TRUE(Send(failed, returned));
        EXPECT_EQ(failed[78], 0x51);
        EXPECT_EQ(Get32(failed, 160), 0u);
    }
    // A phy, port or address that does not lead to a drive.
    for (Bytes failed : {stp(0x21, 0x11, 1, 0xEC, 0, 0x11, 512), stp(0x22, 0x11, 2, 0xEC, 0, 0x11, 512),
                         stp(0x22, 0x12, 3, 0xEC, 0, 0x11, 512)}) {
        // Phy 0x21 leads to phy 1, which has no drive; port 0x11 belongs to a different phy than
        // 0x22; SAS byte 3 matches no phy.
        ASSERT_TRUE(Send(failed, returned));
        EXPECT_EQ(Get32(failed, 20), 1u) << "CSMI_SAS_STATUS_FAILED";
    }
}

class MegaRaidControllerTest : public RaidControllerTest {
protected:
    MegaRaidControllerTest() {
        // As the cases below show, target byte 0x05 reaches this disk, 0x20 the second one, which
        // has a device type but no ATA drive, and 0x06 neither.
        controller_->AddDisk({.deviceId = 0x0105, .drive = NamedDrive("DISK", "1")});
        controller_->AddDisk({.deviceId = 0x0020, .scsiDeviceType = 0x0D});
        AddPort(controller_);
    }

    // "LSILOGIC", then the frame at 28 and the data at 188.
    static Bytes Frame(std::uint8_t command, std::uint8_t target, std::uint32_t dataLength, std::uint32_t opcode,
                       Bytes cdb) {
        // The buffer is 4284 bytes, leaving 4284 - 188 = 4096 for data. The header length here
        // counts from the buffer start through the data, 700 for 512 bytes, unlike CsmiRequest's.
        // The frame holds command at 28, status at 30, target at 32, CDB length at 34, data length
        // at 48, opcode at 52 and the CDB from 60.
        Bytes request = MiniportRequest(4284, "LSILOGIC", 0, dataLength + 188);
        request[28] = command;
        request[28 + 4] = target;
        request[28 + 6] = static_cast<std::uint8_t>(cdb.size());
        request[28 + 16] = 0x10;
        Put32(request, 28 + 20, dataLength);
        Put32(request, 28 + 24, opcode);
        std::copy(cdb.begin(), cdb.end(), request.begin() + 28 + 32);
        return request;
    }

    std::shared_ptr<sim::MegaRaidMiniport> controller_ = std::make_shared<sim::MegaRaidMiniport>();
};

TEST_F(MegaRaidControllerTest, DiskCommandsAndTheDiskListCarryTheirStatusInTheFrame) {
    const Bytes identify{0xA1, 0x08, 0x0E, 0x00, 0x01, 0x00, 0x00, 0x00, 0x00, 0xEC, 0x00, 0x00};
    Bytes tooLong = Frame(0x04, 0x05, 512, 0, identify);
    // 4097 is one byte more than the 4096 of room for data.
    Put32(tooLong, 28 + 20, 4097);
    DWORD returned = 0;
    Bytes request = Frame(0x04, 0x05, 512, 0, identify);
    ASSERT_TRUE(Send(request, returned));
    // 700 = 188 + 512, the frame and the data moved.
    EXPECT_EQ(returned, 700u);
    EXPECT_EQ(request[28 + 2], 0x00);
    EXPECT_EQ(Get32(request, 28 + 20), 512u);
    // The model starts at identify word 27, byte 54 of the data; DISK is stored as I, D, K, S.
    EXPECT_EQ(request[188 + 54], 'I') << "the model text, its first word swapped";

    // The list: its size and count, then entries of 24 bytes (device id, device type at 6).
    request = Frame(0x05, 0, 1024, 0x02010000, {});
    // 56 = 8 bytes of size and count plus 2 entries of 24, and the second entry's type sits at 196
    // + 24 + 6 = 226.
    ASSERT_TRUE(Send(request, returned));
    EXPECT_EQ(returned, 188u + 56u);
    EXPECT_EQ(Get32(request, 188), 56u);
    EXPECT_EQ(Get32(request, 192), 2u);
    EXPECT_EQ(request[196] | (request[197] << 8), 0x0105);
    EXPECT_EQ(request[196 + 24 + 6], 0x0D);

    const struct {
        const char* what;
        Bytes request;
        std::uint8_t status;
    } cases[] = {
        {"no disk at that target", Frame(0x04, 0x06, 512, 0, identify), 0x0C},
        {"a disk that is no ATA drive", Frame(0x04, 0x20, 512, 0, identify), 0x2D},
        {"another SCSI command", Frame(0x04, 0x05, 512, 0, {0x12, 0, 0, 0, 36, 0, 0, 0, 0, 0, 0, 0}), 0x2D},
        {"more data than the request holds", tooLong, 0x03},
        {"another controller command", Frame(0x05, 0, 1024, 0x02020000, {}), 0x02},
        {"another frame command", Frame(0x03, 0x05, 512, 0, identify), 0x01},
    };
    // Each refused frame returns only the 188 bytes before the data, with its code in the status
    // byte at 30.
    for (auto c : cases) {
        ASSERT_TRUE(Send(c.request, returned)) << c.what;
        EXPECT_EQ(c.request[28 + 2], c.status) << c.what;
        EXPECT_EQ(returned, 188u) << c.what;
    }
    // Control code 1 under this signature fails the call itself rather than setting a frame
    // status.
    Bytes other = MiniportRequest(4284, "LSILOGIC", 1, 700);
    EXPECT_FALSE(Send(other, returned));
    EXPECT_EQ(GetLastError(), ERROR_INVALID_FUNCTION);
}

}  // namespace
