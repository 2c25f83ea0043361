// Device handles of the simulated machine.
#include <algorithm>
#include <cstring>
#include <memory>
#include <vector>

#include "platform/device.h"
#include "platform/text.h"
#include "sim/machine.h"

namespace platform {
namespace {

using sim::ActiveMachine;
using sim::IoResult;
using sim::TraceEntry;

// The kernel object behind a device handle. It holds the device, the path it was opened by (used
// in traces), the access asked for at open, and the position that reads, writes and seeks share.
struct OpenDevice : sim::KernelObject {
    std::shared_ptr<sim::Device> device;
    std::wstring path;
    DWORD access = 0;
    std::uint64_t position = 0;
};

constexpr DWORD kFileReadAccess = 1;   // the access bits of a control code
constexpr DWORD kFileWriteAccess = 2;

// Marks the trace entry as failed and sets the last error. It returns FALSE so callers can hand it
// straight to their record step.
std::uint32_t Fail(TraceEntry& entry, DWORD error) {
    entry.result = FALSE;
    entry.error = error;
    SetLastError(error);
    return FALSE;
}

// Callers report a null result as ERROR_INVALID_HANDLE.
std::shared_ptr<OpenDevice> FindOpenDevice(HANDLE handle) {
    return ActiveMachine().handles().FindAs<OpenDevice>(handle);
}

// Every wanted bit must be present. With GENERIC_READ | GENERIC_WRITE wanted, a handle opened for
// reading only fails.
bool HasAccess(const OpenDevice& open, DWORD wanted) { return (open.access & wanted) == wanted; }

}  // namespace

HANDLE CreateFileW(const wchar_t* path, DWORD access, DWORD shareMode, DWORD disposition,
                   DWORD flagsAndAttributes) {
    sim::Machine& machine = ActiveMachine();
    TraceEntry entry;
    entry.call = "CreateFile";
    entry.target = path != nullptr ? path : L"";
    entry.access = access;
    entry.shareMode = shareMode;
    entry.disposition = disposition;
    entry.flags = flagsAndAttributes;

    DWORD error = ERROR_SUCCESS;
    std::shared_ptr<sim::Device> device;
    // Checks run in a fixed order: a null path, an injected fault for the path, an unknown device,
    // then the device's own refusal. The first error ends the call with a traced failure and
    // INVALID_HANDLE_VALUE.
    if (path == nullptr) {
        error = ERROR_INVALID_PARAMETER;
    } else if (const auto fault = machine.faults().Take("CreateFile", entry.target)) {
        error = *fault;
    } else if (device = machine.FindDevice(entry.target); device == nullptr) {
        error = ERROR_FILE_NOT_FOUND;
    } else {
        // The device decides on the share mode and disposition; any error it returns becomes the
        // last error.
        error = device->Open(access, shareMode, disposition);
    }
    if (error != ERROR_SUCCESS) {
        Fail(entry, error);
        machine.trace().Add(std::move(entry));
        return INVALID_HANDLE_VALUE;
    }

    // Each successful open gets its own object, so every handle starts at position 0.
    auto open = std::make_shared<OpenDevice>();
    open->device = std::move(device);
    open->path = entry.target;
    open->access = access;
    HANDLE handle = machine.handles().Add(std::move(open));
    entry.result = TRUE;
    machine.trace().Add(std::move(entry));
    return handle;
}

HANDLE CreateFileA(const char* path, DWORD access, DWORD shareMode, DWORD disposition,
                   DWORD flagsAndAttributes) {
    // A null path goes on to the wide version, so it is refused and traced there.
    if (path == nullptr) return CreateFileW(nullptr, access, shareMode, disposition, flagsAndAttributes);
    // 8-bit paths of the simulated machine are ASCII; anything else is widened byte by byte.
    std::wstring widePath;
    for (const char* c = path; *c != '\0'; ++c) widePath += static_cast<wchar_t>(static_cast<unsigned char>(*c));
    return CreateFileW(widePath.c_str(), access, shareMode, disposition, flagsAndAttributes);
}

BOOL DeviceIoControl(HANDLE device, DWORD controlCode, const void* inBuffer, DWORD inSize,
                     void* outBuffer, DWORD outSize, DWORD* bytesReturned) {
    sim::Machine& machine = ActiveMachine();
    TraceEntry entry;
    entry.call = "DeviceIoControl";
    entry.code = controlCode;
    entry.inSize = inSize;
    entry.outSize = outSize;
    if (inBuffer != nullptr && inSize > 0) {
        const auto* in = static_cast<const std::uint8_t*>(inBuffer);
        entry.input.assign(in, in + inSize);
    }
    // Every exit adds the entry to the trace through here, so each call is traced once with the
    // state it reached.
    auto record = [&](BOOL result) {
        machine.trace().Add(std::move(entry));
        return result;
    };

    const std::shared_ptr<OpenDevice> open = FindOpenDevice(device);
    if (open == nullptr) return record(Fail(entry, ERROR_INVALID_HANDLE));
    entry.target = open->path;
    if (bytesReturned == nullptr) return record(Fail(entry, ERROR_INVALID_PARAMETER));
    *bytesReturned = 0;
    if ((inBuffer == nullptr && inSize > 0) || (outBuffer == nullptr && outSize > 0)) {
        return record(Fail(entry, ERROR_INVALID_PARAMETER));
    }
    // The I/O manager refuses a request whose control code asks for access the handle lacks.
    const DWORD requiredAccess = (controlCode >> 14) & 3;
    // The access comes from bits 14-15 of the code. IOCTL_VOLUME_GET_VOLUME_DISK_EXTENTS,
    // 0x00560000, has 0 there, so any handle may send it; a code with 3 there needs both
    // GENERIC_READ and GENERIC_WRITE.
    if (((requiredAccess & kFileReadAccess) && !HasAccess(*open, GENERIC_READ)) ||
        ((requiredAccess & kFileWriteAccess) && !HasAccess(*open, GENERIC_WRITE))) {
        return record(Fail(entry, ERROR_ACCESS_DENIED));
    }
    // An injected fault is keyed by path and control code and is taken only after the handle,
    // buffer and access checks pass.
    if (const auto fault = machine.faults().Take("DeviceIoControl", open->path, controlCode)) {
        return record(Fail(entry, *fault));
    }

    // Buffered transfer: the driver sees one system buffer that starts with the input, and
    // only the bytes it reports reach the caller's output buffer.
    std::vector<std::uint8_t> system(std::max(inSize, outSize));
    // The system buffer is the larger of the two sizes. With inSize 8 and outSize 104 it has 104
    // bytes: the first 8 hold the input, and the driver may write all 104.
    if (inSize > 0) std::memcpy(system.data(), inBuffer, inSize);
    // The input is copied apart from the system buffer, so the driver's writes into that buffer do
    // not change the input it reads.
    const std::vector<std::uint8_t> input(system.begin(), system.begin() + inSize);
    const IoResult answer =
        open->device->Control(controlCode, input, std::span<std::uint8_t>(system.data(), outSize));
    // A failure may still hand back the beginning of the answer (a buffer overflow).
    DWORD returned = std::min(answer.bytes, outSize);
    // A short-reply fault trims what the caller gets further. If the driver reports 104 bytes and
    // the limit is 32, only 32 are copied and reported.
    if (const auto limit = machine.faults().TakeShortReply("DeviceIoControl", open->path, controlCode)) {
        returned = std::min(returned, *limit);
    }
    if (returned > 0) std::memcpy(outBuffer, system.data(), returned);
    *bytesReturned = returned;
    entry.bytes = returned;
    // A failed request still leaves the copied bytes and their count with the caller.
    if (!answer.ok) return record(Fail(entry, answer.error));
    entry.result = TRUE;
    return record(TRUE);
}

DWORD SetFilePointer(HANDLE file, LONG distanceLow, LONG* distanceHigh, DWORD moveMethod) {
    sim::Machine& machine = ActiveMachine();
    TraceEntry entry;
    entry.call = "SetFilePointer";
    entry.flags = moveMethod;
    auto fail = [&](DWORD error) {
        Fail(entry, error);
        machine.trace().Add(std::move(entry));
        return INVALID_SET_FILE_POINTER;
    };

    const std::shared_ptr<OpenDevice> open = FindOpenDevice(file);
    if (open == nullptr) return fail(ERROR_INVALID_HANDLE);
    entry.target = open->path;

    // The high half joins the low half as one 64-bit distance: high 1 with low 0 moves 4 GiB.
    // Without a high half, the low half is sign-extended, so -1 moves back one byte.
    const std::int64_t distance =
        distanceHigh != nullptr
            ? static_cast<std::int64_t>((static_cast<std::uint64_t>(static_cast<DWORD>(*distanceHigh)) << 32) |
                                        static_cast<DWORD>(distanceLow))
            : static_cast<std::int64_t>(distanceLow);
    std::int64_t base = 0;
    // FILE_CURRENT counts from the handle's position, FILE_BEGIN from 0, and any other method is
    // refused.
    if (moveMethod == FILE_CURRENT) {
        base = static_cast<std::int64_t>(open->position);
    } else if (moveMethod != FILE_BEGIN) {
        return fail(ERROR_INVALID_PARAMETER);  // no device here has an end to move from
    }
    const std::int64_t position = base + distance;
    // The target position is traced before the fault, negative and device checks, so failures show
    // where the seek aimed.
    entry.position = static_cast<std::uint64_t>(position);
    if (const auto fault = machine.faults().Take("SetFilePointer", open->path)) return fail(*fault);
    if (position < 0) return fail(ERROR_NEGATIVE_SEEK);
    // The device may refuse a position with a nonzero error, which becomes the last error.
    if (const DWORD refusal = open->device->Seek(static_cast<std::uint64_t>(position))) return fail(refusal);

    // The position changes only after every check has passed.
    open->position = static_cast<std::uint64_t>(position);
    if (distanceHigh != nullptr) *distanceHigh = static_cast<LONG>(open->position >> 32);
    entry.result = TRUE;
    // A low half of 0xFFFFFFFF is told apart from failure by the last error.
    if (static_cast<DWORD>(open->position) == INVALID_SET_FILE_POINTER) SetLastError(ERROR_SUCCESS);
    machine.trace().Add(std::move(entry));
    return static_cast<DWORD>(open->position);
}

namespace {

// Shared body of ReadFile and WriteFile. It checks the handle, access, buffer and an injected
// fault in that order, lets `transfer` move bytes at the handle's position, and advances the
// position by the count moved.
template <typename Transfer>
BOOL TransferAt(const char* call, HANDLE file, DWORD access, const void* buffer, DWORD length,
                DWORD* done, bool traceBytes, Transfer transfer) {
    sim::Machine& machine = ActiveMachine();
    TraceEntry entry;
    entry.call = call;
    entry.length = length;
    // Only writes trace their bytes, since a read buffer holds nothing meaningful before the read.
    if (traceBytes && buffer != nullptr && length > 0) {
        const auto* bytes = static_cast<const std::uint8_t*>(buffer);
        entry.input.assign(bytes, bytes + length);
    }
    auto record = [&](BOOL result) {
        machine.trace().Add(std::move(entry));
        return result;
    };
    if (done != nullptr) *done = 0;

    const std::shared_ptr<OpenDevice> open = FindOpenDevice(file);
    if (open == nullptr) return record(Fail(entry, ERROR_INVALID_HANDLE));
    entry.target = open->path;
    entry.position = open->position;
    // `access` must be fully present on the handle: GENERIC_READ for reading, GENERIC_WRITE for
    // writing.
    if (!HasAccess(*open, access)) return record(Fail(entry, ERROR_ACCESS_DENIED));
    if (buffer == nullptr && length > 0) return record(Fail(entry, ERROR_INVALID_PARAMETER));
    if (const auto fault = machine.faults().Take(call, open->path)) return record(Fail(entry, *fault));

    // The position advances by the bytes actually moved: 512 bytes read at position 1024 leave it
    // at 1536.
    const IoResult answer = transfer(*open->device, open->position);
    // A failed transfer leaves the position unchanged and the reported count at 0.
    if (!answer.ok) return record(Fail(entry, answer.error));
    open->position += answer.bytes;
    if (done != nullptr) *done = answer.bytes;
    entry.result = TRUE;
    entry.bytes = answer.bytes;
    return record(TRUE);
}

}  // namespace

BOOL ReadFile(HANDLE file, void* buffer, DWORD bytesToRead, DWORD* bytesRead) {
    return TransferAt("ReadFile", file, GENERIC_READ, buffer, bytesToRead, bytesRead, false,
                      [&](sim::Device& device, std::uint64_t position) {
                          return device.Read(position,
                                             std::span(static_cast<std::uint8_t*>(buffer), bytesToRead));
                      });
}

BOOL WriteFile(HANDLE file, const void* buffer, DWORD bytesToWrite, DWORD* bytesWritten) {
    return TransferAt("WriteFile", file, GENERIC_WRITE, buffer, bytesToWrite, bytesWritten, true,
                      [&](sim::Device& device, std::uint64_t position) {
                          return device.Write(
                              position, std::span(static_cast<const std::uint8_t*>(buffer), bytesToWrite));
                      });
}

BOOL CloseHandle(HANDLE handle) {
    sim::Machine& machine = ActiveMachine();
    TraceEntry entry;
    entry.call = "CloseHandle";
    // The path is looked up before closing, because the handle no longer resolves afterwards;
    // handles that are not devices are traced with an empty target.
    if (const auto open = FindOpenDevice(handle)) entry.target = open->path;
    if (!machine.handles().Close(handle)) {
        Fail(entry, ERROR_INVALID_HANDLE);
        machine.trace().Add(std::move(entry));
        return FALSE;
    }
    entry.result = TRUE;
    // An injected error-after-success sets the last error while the call still returns TRUE.
    if (const auto error = machine.faults().TakeErrorAfterSuccess("CloseHandle", entry.target)) SetLastError(*error);
    machine.trace().Add(std::move(entry));
    return TRUE;
}

}  // namespace platform
