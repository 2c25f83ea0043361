/*
 * Exercises the simulated machine's device calls, fault injection, trace and a few other platform
 * calls. A test device answers one control code and keeps what it was given; the fixture registers
 * it and a 16-sector disk image by name on a machine it makes active. Faults match on call name,
 * on target (ignoring case) and on control code. A fault passes its first skip matches and then
 * acts on the next count of them: it may fail the call, throw, shorten a reply or change the last
 * error after a successful close. Each call lands in the trace, which tests read back by call
 * name.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <new>
#include <vector>

#include "platform/clock.h"
#include "platform/device.h"
#include "platform/message_box.h"
#include "sim/devices/disk_image.h"
#include "sim/machine.h"

namespace {

using namespace platform;

// A device that answers one control code by reporting what it saw.
class EchoDevice : public sim::Device {
public:
    // Laid out like a Windows control code: device type 0x22 in the high word, access 3 in bits 14
    // and 15, function 0x100 in bits 2 to 13, and the method bits left at 0.
    static constexpr DWORD kCode = (0x22u << 16) | (3u << 14) | (0x100u << 2);  // needs read and write

    // Refuses every other code. It records the input and the output buffer as they arrive, copies
    // as much of answer as fits, and reports returned as the byte count whether or not that many
    // bytes were copied.
    sim::IoResult Control(DWORD code, std::span<const std::uint8_t> in, std::span<std::uint8_t> out) override {
        if (code != kCode) return sim::IoResult::Failure(ERROR_INVALID_FUNCTION);
        seenInput.assign(in.begin(), in.end());
        outputAtStart.assign(out.begin(), out.end());
        for (std::size_t i = 0; i < out.size() && i < answer.size(); ++i) out[i] = answer[i];
        return sim::IoResult::Success(returned);
    }

    // Tests set answer and returned before a call; the call fills seenInput and outputAtStart.
    std::vector<std::uint8_t> answer;
    DWORD returned = 0;
    std::vector<std::uint8_t> seenInput;
    std::vector<std::uint8_t> outputAtStart;
};

class FaultsAndTraceTest : public ::testing::Test {
protected:
    // echo_ is declared last yet used in this body, which runs only after every member is built.
    FaultsAndTraceTest() : active_(machine_) {
        machine_.AddDevice(L"\\\\.\\Echo0", echo_);
        machine_.AddDevice(L"\\\\.\\PhysicalDrive0", std::make_shared<sim::DiskImage>(16));
    }

    // Static, so the capture-free lambda in the close test can call it.
    static HANDLE Open(const wchar_t* path, DWORD access = GENERIC_READ | GENERIC_WRITE) {
        return CreateFileW(path, access, FILE_SHARE_READ | FILE_SHARE_WRITE, OPEN_EXISTING, 0);
    }

    sim::Machine machine_;
    sim::ScopedActiveMachine active_;
    std::shared_ptr<EchoDevice> echo_ = std::make_shared<EchoDevice>();
};

TEST_F(FaultsAndTraceTest, ControlRequestsAreBufferedTransfers) {
    echo_->answer = {1, 2, 3, 4};
    echo_->returned = 2;
    ScopedHandle device(Open(L"\\\\.\\ECHO0"));  // device names ignore case
    ASSERT_TRUE(device.valid());

    std::uint8_t buffer[6] = {9, 8, 7, 0, 0, 0};
    DWORD returned = 0;
    // One buffer serves as both the input, its first 3 bytes, and the output, all 6.
    ASSERT_TRUE(DeviceIoControl(device.get(), EchoDevice::kCode, buffer, 3, buffer, sizeof(buffer), &returned));
    EXPECT_EQ(returned, 2u);
    EXPECT_EQ(echo_->seenInput, (std::vector<std::uint8_t>{9, 8, 7}));
    // The driver's output buffer starts with the input; only the returned bytes come back.
    EXPECT_EQ(echo_->outputAtStart, (std::vector<std::uint8_t>{9, 8, 7, 0, 0, 0}));
    // The device wrote 1, 2, 3 and 4, but with 2 returned only 1 and 2 reach the caller; bytes 2
    // to 5 keep 7, 0, 0 and 0.
    EXPECT_EQ(std::vector<std::uint8_t>(buffer, buffer + 6), (std::vector<std::uint8_t>{1, 2, 7, 0, 0, 0}));

    const sim::TraceEntry entry = machine_.trace().Calls("DeviceIoControl").back();
    // The trace keeps the target as the caller spelled it, not as the device was registered.
    EXPECT_EQ(entry.target, L"\\\\.\\ECHO0");
    EXPECT_EQ(entry.code, EchoDevice::kCode);
    EXPECT_EQ(entry.input, (std::vector<std::uint8_t>{9, 8, 7}));
    EXPECT_EQ(entry.inSize, 3u);
    EXPECT_EQ(entry.outSize, 6u);
    EXPECT_EQ(entry.bytes, 2u);
    EXPECT_TRUE(entry.result);
}

TEST_F(FaultsAndTraceTest, ControlCodesNeedTheirAccessRights) {
    // Access 0 still opens the device but holds neither right the code needs.
    ScopedHandle queryOnly(Open(L"\\\\.\\Echo0", 0));
    ASSERT_TRUE(queryOnly.valid());
    DWORD returned = 0;
    EXPECT_FALSE(DeviceIoControl(queryOnly.get(), EchoDevice::kCode, nullptr, 0, nullptr, 0, &returned));
    EXPECT_EQ(GetLastError(), ERROR_ACCESS_DENIED);
    // The call was refused before the device saw it, so seenInput stays empty.
    EXPECT_TRUE(echo_->seenInput.empty());
}

TEST_F(FaultsAndTraceTest, FaultsMatchCallTargetAndCodeAndCount) {
    // The open fault matches a lower-case spelling, passes one open and fails the next two. The
    // control fault has no target and never runs out.
    machine_.faults().Inject({.call = "CreateFile", .target = L"\\\\.\\physicaldrive0", .skip = 1, .count = 2,
                              .error = ERROR_SHARING_VIOLATION});
    machine_.faults().Inject({.call = "DeviceIoControl", .code = EchoDevice::kCode, .count = sim::Fault::kForever,
                              .error = ERROR_IO_DEVICE});

    std::vector<bool> opened;
    for (int i = 0; i < 4; ++i) {
        ScopedHandle disk(Open(L"\\\\.\\PhysicalDrive0"));
        opened.push_back(disk.valid());
        if (!disk.valid()) {
            EXPECT_EQ(GetLastError(), ERROR_SHARING_VIOLATION);
        }
    }
    // Open 0 falls in the skip, opens 1 and 2 fail, and open 3 comes after the count is spent.
    EXPECT_EQ(opened, (std::vector<bool>{true, false, false, true}));

    ScopedHandle device(Open(L"\\\\.\\Echo0"));
    ASSERT_TRUE(device.valid());
    DWORD returned = 0;
    for (int i = 0; i < 3; ++i) {
        EXPECT_FALSE(DeviceIoControl(device.get(), EchoDevice::kCode, nullptr, 0, nullptr, 0, &returned));
        EXPECT_EQ(GetLastError(), ERROR_IO_DEVICE);
    }
}

// A call may also fail by throwing, as an allocation inside it would; the count still holds.
TEST_F(FaultsAndTraceTest, AThrowingFaultThrowsBadAllocFromTheCall) {
    machine_.faults().Inject({.call = "CreateFile", .target = L"\\\\.\\Echo0", .count = 1, .throws = true});
    // Count 1 makes only the first open throw.
    EXPECT_THROW(Open(L"\\\\.\\Echo0"), std::bad_alloc);
    ScopedHandle device(Open(L"\\\\.\\Echo0"));
    EXPECT_TRUE(device.valid());
    // One handle is open, so the thrown open left none behind.
    EXPECT_EQ(machine_.handles().OpenCount(), 1u);
}

// A short reply succeeds and hands back only the beginning of the driver's answer; it and an
// error fault on the same requests each count only the requests they could take.
TEST_F(FaultsAndTraceTest, AShortReplyHandsBackTheBeginningOfTheAnswer) {
    echo_->answer = {1, 2, 3, 4};
    echo_->returned = 4;
    // Both faults match every request here. The first passes request 0 and shortens request 1 to 3
    // bytes; the second passes three requests, the shortened one among them, and fails the fourth.
    machine_.faults().Inject({.call = "DeviceIoControl", .target = L"\\\\.\\echo0", .code = EchoDevice::kCode,
                              .skip = 1, .replyBytes = 3});
    machine_.faults().Inject({.call = "DeviceIoControl", .code = EchoDevice::kCode, .skip = 3});
    ScopedHandle device(Open(L"\\\\.\\Echo0"));
    ASSERT_TRUE(device.valid());

    using Bytes = std::vector<std::uint8_t>;
    std::vector<Bytes> replies;
    for (int i = 0; i < 4; ++i) {
        Bytes buffer(4, 0);
        DWORD returned = 0;
        // A failed request is kept as empty, which needs returned to stay 0 on failure so that
        // resize leaves the buffer empty.
        if (!DeviceIoControl(device.get(), EchoDevice::kCode, nullptr, 0, buffer.data(), 4, &returned)) buffer.clear();
        buffer.resize(returned);
        replies.push_back(buffer);
    }
    EXPECT_EQ(replies, (std::vector<Bytes>{{1, 2, 3, 4}, {1, 2, 3}, {1, 2, 3, 4}, {}}));
    const std::vector<sim::TraceEntry> requests = machine_.trace().Calls("DeviceIoControl");
    // The shortened request is traced as a success of 3 bytes.
    EXPECT_TRUE(requests[1].result);
    EXPECT_EQ(requests[1].bytes, 3u);
    EXPECT_FALSE(requests[3].result);
}

// A close that succeeds may still change the last error; only the closes it names do, and
// neither a failed close nor a close of another device is taken by it.
TEST_F(FaultsAndTraceTest, ASuccessfulCloseCanChangeTheLastError) {
    machine_.faults().Inject(
        {.call = "CloseHandle", .target = L"\\\\.\\ECHO0", .skip = 1, .errorAfterSuccess = ERROR_NOT_READY});
    auto errorAfterClose = [](const wchar_t* path) {
        HANDLE device = Open(path);
        EXPECT_TRUE(IsValidHandle(device));
        // A known error set before the close shows whether the close changed it.
        SetLastError(ERROR_IO_DEVICE);
        EXPECT_TRUE(CloseHandle(device));
        return GetLastError();
    };
    std::vector<DWORD> errors;
    for (int i = 0; i < 3; ++i) {
        errors.push_back(errorAfterClose(L"\\\\.\\PhysicalDrive0"));
        errors.push_back(errorAfterClose(L"\\\\.\\Echo0"));
    }
    EXPECT_EQ(errors, (std::vector<DWORD>{ERROR_IO_DEVICE, ERROR_IO_DEVICE, ERROR_IO_DEVICE, ERROR_NOT_READY,
                                          ERROR_IO_DEVICE, ERROR_IO_DEVICE}));
    // Every handle was closed even though the error changed.
    EXPECT_EQ(machine_.handles().OpenCount(), 0u);

    // This fault matches any close, yet closing an arbitrary handle value fails with
    // ERROR_INVALID_HANDLE, which the fault leaves as it is.
    machine_.faults().Inject({.call = "CloseHandle", .errorAfterSuccess = ERROR_NOT_READY});
    EXPECT_FALSE(CloseHandle(reinterpret_cast<HANDLE>(0x1234)));
    EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
}

TEST_F(FaultsAndTraceTest, OpensAndTransfersAreTraced) {
    {
        // The inner block closes the handle on leaving it, before the counts below are checked.
        ScopedHandle disk(CreateFileA("\\\\.\\PhysicalDrive0", GENERIC_READ, FILE_SHARE_READ, OPEN_EXISTING,
                                      FILE_ATTRIBUTE_NORMAL));
        ASSERT_TRUE(disk.valid());
        EXPECT_EQ(machine_.handles().OpenCount(), 1u);
        std::vector<std::uint8_t> buffer(1024);
        DWORD done = 0;
        SetFilePointer(disk.get(), 1024, nullptr, FILE_BEGIN);
        ReadFile(disk.get(), buffer.data(), 1024, &done);
    }
    EXPECT_EQ(machine_.handles().OpenCount(), 0u);

    const auto open = machine_.trace().Calls("CreateFile").at(0);
    EXPECT_EQ(open.target, L"\\\\.\\PhysicalDrive0");
    EXPECT_EQ(open.access, GENERIC_READ);
    EXPECT_EQ(open.shareMode, FILE_SHARE_READ);
    EXPECT_EQ(open.disposition, OPEN_EXISTING);
    EXPECT_EQ(open.flags, FILE_ATTRIBUTE_NORMAL);
    const auto read = machine_.trace().Calls("ReadFile").at(0);
    EXPECT_EQ(read.position, 1024u);
    EXPECT_EQ(read.length, 1024u);
    EXPECT_EQ(read.bytes, 1024u);
    // The one close comes from the handle leaving the block.
    EXPECT_EQ(machine_.trace().Count("CloseHandle"), 1u);
}

TEST_F(FaultsAndTraceTest, SleepAdvancesTheVirtualClockOnly) {
    machine_.clock().Set(1000);
    // Five minutes, 300000 ms, added to the clock's 1000 give 301000 ticks, with no real wait.
    Sleep(5 * 60 * 1000);
    EXPECT_EQ(GetTickCount(), 1000u + 300000u);
    EXPECT_EQ(machine_.trace().Calls("Sleep").at(0).length, 300000u);
}

TEST_F(FaultsAndTraceTest, MessageBoxesAreRecordedAndAnswered) {
    // The box returns this preset answer and is kept with its text and type.
    machine_.SetMessageBoxAnswer(IDCANCEL);
    EXPECT_EQ(AfxMessageBox(L"Hello", MB_OKCANCEL), IDCANCEL);
    ASSERT_EQ(machine_.MessageBoxes().size(), 1u);
    EXPECT_EQ(machine_.MessageBoxes()[0].text, L"Hello");
    EXPECT_EQ(machine_.MessageBoxes()[0].type, MB_OKCANCEL);
}

}  // namespace
