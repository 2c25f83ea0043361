// What the main dialog sends to the page for one drive record: the eight strings of the status
// sheet and the layout flag and cells of the attribute table. Pure functions of the record.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "engine/drive_record.h"

namespace oculon {

inline constexpr int kAtaTableRows = 17;
inline constexpr int kNvmeTableRows = 15;

// The unsigned number of six bytes, b0 the lowest.
std::uint64_t MakeRawValue48(BYTE b0, BYTE b1, BYTE b2, BYTE b3, BYTE b4, BYTE b5);

// The page's name of an ATA attribute id; empty for an id the table does not name.
const wchar_t* AtaAttributeName(BYTE id);
// The page's name of row 1 to 15 of the NVMe table (the pseudo attribute of that id); empty
// outside those rows.
const wchar_t* NvmeAttributeName(int row);

// CToJSDiskStatus's arguments: temperature, status code, model, serial number, firmware,
// interface, "current | maximum" transfer mode, drive letters.
std::vector<std::wstring> DiskStatusArguments(const ATA_SMART_INFO& asi, std::uint32_t status);

// CToJSSmartInfo's arguments: "1" and 15 rows of id, name and raw value for an NVMe record;
// "2" and 17 rows of id, name, current, worst, threshold and raw value for any other, named by
// the attribute ids, or by the NVMe rows for an NVMe record of another interface. Row r shows
// the entry at position r - 1, whatever the record's attribute count.
std::vector<std::wstring> SmartInfoArguments(const ATA_SMART_INFO& asi);

}  // namespace oculon
