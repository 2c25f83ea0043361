/*
 * Maps drive letters to physical disk numbers. FindDriveLetters walks the letters A to Z, keeps
 * each one that IsTaken accepts, opens that letter's volume and asks for its disk extents. For
 * every extent that has a length, it sets the letter's bit in the mask of the extent's disk.
 * GiveDriveLetters then reads the mask for each record's drive number, logs the letters in it and
 * hands the mask to ApplyDriveLetters. The masks must be filled before GiveDriveLetters reads
 * them, so FindDriveLetters has to run first.
 */
#include "engine/discovery/drive_letters.h"

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <string>

#include "engine/diagnostic_log.h"
#include "platform/device.h"
#include "platform/volume.h"
#include "platform/volume_ioctl.h"

namespace oculon {
namespace {

using platform::DWORD;

// Room for four extents; a volume with more does not fit and its request fails.
constexpr DWORD kExtentsRoom = 4;
// The size is worked out for a header plus four extents, so the request has room for a volume that
// spans at most four disks.
constexpr DWORD kExtentsBufferSize = platform::VolumeDiskExtentsSize(kExtentsRoom);

// A fixed root is always taken. A removable root is taken only when the flag is set and the letter
// is C or later: with the flag set, a removable A: returns false and a removable E: returns true.
bool IsTaken(const std::wstring& root, wchar_t letter, bool removableLetters) {
    if (platform::GetDriveTypeW(root.c_str()) == platform::DRIVE_FIXED) return true;
    // A and B are floppy drives, whatever a removable target says.
    return removableLetters && platform::GetDriveTypeW(root.c_str()) == platform::DRIVE_REMOVABLE && letter >= L'C';
}

void MapLetter(DriveLetterMasks& masks, wchar_t letter) {
    const std::wstring volume = std::wstring(L"\\\\.\\") + letter + L":";
    WriteDiagnosticLine(volume);
    // If the open fails, the letter is logged and skipped, and the masks stay as they were.
    const platform::ScopedHandle handle(platform::CreateFileW(volume.c_str(), platform::GENERIC_READ | platform::GENERIC_WRITE,
                                                              platform::FILE_SHARE_READ | platform::FILE_SHARE_WRITE,
                                                              platform::OPEN_EXISTING, platform::FILE_ATTRIBUTE_NORMAL));
    if (!handle) {
        WriteDiagnosticLine(L"Drive Letter Mapping - INVALID_HANDLE_VALUE");
        return;
    }
    // The reply is read out of a zeroed byte buffer with memcpy rather than through a cast
    // pointer.
    alignas(8) std::uint8_t buffer[kExtentsBufferSize] = {};
    DWORD returned = 0;
    const bool answered = platform::DeviceIoControl(handle.get(), platform::IOCTL_VOLUME_GET_VOLUME_DISK_EXTENTS, nullptr, 0,
                                                    buffer, kExtentsBufferSize, &returned);
    if (!answered) {
        WriteDiagnosticLine(L"Drive Letter Mapping - bResult == FALSE");
        return;
    }
    DWORD count = 0;
    std::memcpy(&count, buffer, sizeof(count));
    WriteDiagnosticLine(L"volumeDiskExtents.NumberOfDiskExtents = " + std::to_wstring(static_cast<int>(count)));
    // The clamp keeps each read inside the buffer whatever count says: a count of 6 still reads
    // only extents 0 to 3.
    for (DWORD n = 0; n < std::min(count, kExtentsRoom); ++n) {
        platform::DISK_EXTENT extent;
        std::memcpy(&extent, buffer + offsetof(platform::VOLUME_DISK_EXTENTS, Extents) + n * sizeof(extent),
                    sizeof(extent));
        if (extent.ExtentLength == 0) continue;
        // The bit index is the letter's offset from A, so D: sets bit 3 in the mask of the
        // extent's disk.
        masks.Set(extent.DiskNumber, letter - L'A');
        WriteDiagnosticLine(L"n = " + std::to_wstring(n) + L", pDiskExtent->DiskNumber = " +
                            std::to_wstring(static_cast<int>(extent.DiskNumber)));
    }
}

}  // namespace

void FindDriveLetters(DriveLetterMasks& masks, bool removableLetters) {
    WriteDiagnosticLine(L"Drive Letter Mapping - Start");
    for (wchar_t letter = L'A'; letter <= L'Z'; ++letter) {
        const std::wstring root = std::wstring(1, letter) + L":\\";
        WriteDiagnosticLine(root);
        if (!IsTaken(root, letter, removableLetters)) {
            WriteDiagnosticLine(L"Drive Letter Mapping - != DRIVE_FIXED");
            continue;
        }
        MapLetter(masks, letter);
    }
    WriteDiagnosticLine(L"Drive Letter Mapping - End");
}

void GiveDriveLetters(CAtaSmart& smart, const DriveLetterMasks& masks) {
    for (ATA_SMART_INFO& record : smart.vars) {
        // A record with a negative drive number has no disk to look up, so it gets no letters.
        if (record.PhysicalDriveId < 0) continue;
        const std::uint32_t mask = masks.Mask(record.PhysicalDriveId);
        for (int k = 0; k < kDriveLetters; ++k) {
            // A mask of 0b1100 logs C and then D.
            if (mask & (1u << k)) WriteDiagnosticLine(std::wstring(1, static_cast<wchar_t>(L'A' + k)));
        }
        ApplyDriveLetters(record, mask);
    }
}

}  // namespace oculon
