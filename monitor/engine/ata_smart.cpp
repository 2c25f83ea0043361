/*
 * Gives the engine's switches their fixed values and builds a key from model and serial. The
 * constructor always turns on USB SAT, the MegaRAID scan and the NVMe storage query. It turns on
 * both ATA pass-through switches only on the Windows versions it checks; every other switch stays
 * 0.
 */
#include "engine/ata_smart.h"

#include "engine/windows_version.h"

namespace oculon {

CAtaSmart::CAtaSmart() {
    FlagUsbSat = 1;
    FlagMegaRaidScan = 1;
    IsNVMeStorageQuery = 1;

    // ATA pass-through from Windows XP with service pack 2 on, and on every 5.2 system.
    if (IsWindowsVersionOrGreater(10, 0, 0) || IsWindowsVersionOrGreater(6, 0, 0) ||
        IsWindowsVersionOrGreater(5, 2, 0)) {
        IsAtaPassThrough = 1;
        IsAtaPassThroughSmart = 1;
    } else if (IsWindowsVersionOrGreater(5, 1, 0) && IsWindowsVersionOrGreater(5, 1, 2)) {
        IsAtaPassThrough = 1;
        IsAtaPassThroughSmart = 1;
    }
}

CAtaSmart::~CAtaSmart() = default;

std::wstring CAtaSmart::BuildModelSerialKey(const std::wstring& model, const std::wstring& serial) {
    std::wstring key = model + serial;
    // For example, model "X:1" and serial "A/B" give the key "X1AB".
    for (const wchar_t removed : {L'\\', L'/', L':', L'*', L'?', L'"', L'<', L'>', L'|'}) {
        std::erase(key, removed);
    }
    return key;
}

}  // namespace oculon
