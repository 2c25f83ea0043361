/*
 * Reads a drive's S.M.A.R.T. data block or threshold block from the failure-prediction classes
 * that storage drivers publish in root\WMI. GetSmartDataWmi first rejects a drive with no PnP
 * device id and turns an allocation failure into FALSE. ReadFailurePredictBlock then connects,
 * runs the data or threshold query, and walks the instances until one that belongs to the drive
 * yields a 512-byte block, which it copies into asi and parses.
 */
#include "engine/transports/wmi_failure_prediction.h"

#include <algorithm>
#include <memory>
#include <new>
#include <string>

#include "engine/ata_smart.h"
#include "platform/text.h"
#include "engine/windows_version.h"
#include "engine/wmi/wmi_reading.h"

namespace oculon {
namespace {

using platform::BOOL;
using platform::FALSE;
using platform::WmiValue;

BOOL ReadFailurePredictBlock(BOOL thresholds, CAtaSmart::ATA_SMART_INFO& asi) {
    // On Windows 6.0 and later the connection waits as long as WMI allows; earlier versions pass
    // no flag.
    const platform::LONG connectFlags =
        IsWindowsVersionOrGreater(6, 0, 0) ? platform::WBEM_FLAG_CONNECT_USE_MAX_WAIT : 0;
    const WmiNamespaceConnection wmi = ConnectWmiNamespace(L"\\\\.\\root\\WMI", connectFlags);
    if (wmi.services == nullptr) return FALSE;
    const std::unique_ptr<platform::WmiEnumerator> enumerator = ExecWql(*wmi.services, FailurePredictQuery(thresholds));
    if (enumerator == nullptr) return FALSE;
    // Instances of other drives, or with a missing or short VendorSpecific, are skipped. The first
    // usable instance decides the result, and running out of instances returns FALSE.
    while (const std::unique_ptr<platform::WmiObject> object = NextWmiObject(*enumerator)) {
        const std::wstring instanceName = platform::AsciiUpper(ReadWmiText(*object, L"InstanceName"));
        if (!FailurePredictInstanceMatches(instanceName, asi.PnpDeviceId)) continue;
        const auto vendorSpecific = ReadWmiProperty(*object, L"VendorSpecific");
        const auto block = vendorSpecific ? FailurePredictBlock(*vendorSpecific) : std::nullopt;
        if (!block) continue;
        if (thresholds) {
            std::copy(block->begin(), block->end(), asi.SmartReadThreshold);
            return CAtaSmart::FillSmartThreshold(asi);
        }
        std::copy(block->begin(), block->end(), asi.SmartReadData);
        return CAtaSmart::FillSmartData(asi);
    }
    return FALSE;
}

}  // namespace

const wchar_t* FailurePredictQuery(BOOL thresholds) {
    return thresholds ? L"SELECT * FROM MSStorageDriver_FailurePredictThresholds"
                      : L"SELECT * FROM MSStorageDriver_FailurePredictData";
}

bool FailurePredictInstanceMatches(std::wstring_view upperInstanceName, std::wstring_view pnpDeviceId) {
    if (pnpDeviceId.empty() || !upperInstanceName.starts_with(pnpDeviceId)) return false;
    // Only the end of the name or an underscore may follow the prefix: id X matches X and X_0 but
    // not X0.
    return upperInstanceName.size() == pnpDeviceId.size() || upperInstanceName[pnpDeviceId.size()] == L'_';
}

std::optional<std::span<const std::uint8_t, 512>> FailurePredictBlock(const WmiValue& vendorSpecific) {
    // Longer arrays are cut to their first 512 bytes, and the span points into vendorSpecific,
    // which must outlive it.
    if (!vendorSpecific.IsByteArray() || vendorSpecific.bytes.size() < 512) return std::nullopt;
    return std::span<const std::uint8_t, 512>(vendorSpecific.bytes.data(), 512);
}

BOOL CAtaSmart::GetSmartDataWmi(BOOL thresholds, ATA_SMART_INFO& asi) {
    // An empty id could match no instance, so the query is never run.
    if (asi.PnpDeviceId.empty()) return FALSE;
    try {
        return ReadFailurePredictBlock(thresholds, asi);
    } catch (const std::bad_alloc&) {
        // Every object obtained so far has been released on the way out.
        return FALSE;
    }
}

BOOL CAtaSmart::GetSmartThresholdWmi(ATA_SMART_INFO& asi) {
    // Threshold reads require Windows 5.1 or later; earlier versions fail without querying.
    if (!IsWindowsVersionOrGreater(5, 1, 0)) return FALSE;
    return GetSmartDataWmi(platform::TRUE, asi);
}

}  // namespace oculon
