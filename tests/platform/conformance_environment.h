// The machine a platform conformance test runs on: a fresh simulated machine in the host
// build, the Wine prefix (prepared by tools/test) in the wine-tests build. The tests are the
// same for both, so the simulator cannot drift from what Windows does.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

namespace conformance {

class Environment {
public:
    // A disk of kDiskSectors sectors of 512 bytes, sector s holding PatternByte(s, i) at i.
    static constexpr int kDiskSectors = 64;
    static constexpr int kSectorSize = 512;
    static std::uint8_t PatternByte(std::uint64_t sector, std::size_t offset) {
        return static_cast<std::uint8_t>(sector * 7 + offset);
    }
    // Sectors that write tests may change; reads of the pattern stay below them.
    static constexpr int kFirstScratchSector = 48;

    virtual ~Environment() = default;

    virtual std::wstring DiskPath() const = 0;
    // A disk drive whose driver answers the geometry and device descriptor queries.
    virtual std::wstring QueryDiskPath() const = 0;
    // A device path that no device answers.
    virtual std::wstring MissingDevicePath() const = 0;
    // A writable folder, as a Windows path without a trailing backslash.
    virtual std::wstring ScratchFolder() const = 0;
    // The file name of the running test program.
    virtual std::wstring ProgramFileName() const = 0;
    // The full 8-bit path of the helper program (helper_program.h).
    virtual std::string HelperProgramPath() const = 0;
    // A copy of the helper program beside the running test program under another file name, and
    // its removal.
    virtual void PlaceHelperCopy(const std::wstring& fileName) = 0;
    virtual void RemoveHelperCopy(const std::wstring& fileName) = 0;
    // A file's content as bytes, empty when it is absent.
    virtual std::string ReadFileBytes(const std::wstring& path) const = 0;
    // Wine, where it is known to differ from the documented behaviour of Windows.
    virtual bool IsWine() const { return false; }
};

std::unique_ptr<Environment> MakeEnvironment();

}  // namespace conformance
