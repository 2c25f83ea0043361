/*
 * Turns one drive record into the strings the page shows: the eight values of the status sheet,
 * and a layout flag followed by the attribute table's cells. Attribute names come from two tables.
 * ATA names are looked up by attribute id, because a drive orders its attributes its own way. NVMe
 * names are taken by row, because the health log's pseudo attributes always sit at rows 1 to 15.
 * Ids and raw values become decimal text through MakeRawValue48.
 */
#include "page_cells.h"

#include <array>

namespace oculon {
namespace {

// One row of the ATA name table; lookups scan the table for the id.
struct AttributeName {
    BYTE id;
    const wchar_t* name;
};

// By id: a drive lists its attributes in an order of its own, and leaves rows unused.
constexpr std::array<AttributeName, kAtaTableRows> kAtaNames = {{
    {1, L"Raw Read Error Rate"},
    {3, L"Spin Up Time"},
    {4, L"Start Stop Count"},
    {5, L"Reallocated Sector Count"},
    {7, L"Seek Error Rate"},
    {9, L"Power On Hours"},
    {10, L"Spin Retry Count"},
    {11, L"Calibration Retry Count"},
    {12, L"Power Cycle Count"},
    {192, L"Power-Off Retract Count"},
    {193, L"Load Cycle Count"},
    {194, L"Temperature Celsius"},
    {196, L"Reallocated Event Count"},
    {197, L"Current Pending Sector Count"},
    {198, L"Offline Uncorrectable"},
    {199, L"UDMA CRC Error Count"},
    {200, L"Multi Zone Error Rate"},
}};

// By row: an NVMe record holds its pseudo attributes 1 to 15 in that order.
constexpr std::array<const wchar_t*, kNvmeTableRows> kNvmeNames = {
    L"Critical Warning",
    L"Composite Temperature",
    L"Available Spare",
    L"Available Spare Threshold",
    L"Percentage Used",
    L"Data Units Read",
    L"Data Units Written",
    L"Host Read Commands",
    L"Host Write Commands",
    L"Controller Busy Time",
    L"Power Cycles",
    L"Power On Hours",
    L"Unsafe Shutdowns",
    L"Media and Data Integrity Errors",
    L"Number of Error Information Log Entries",
};

// The id goes through MakeRawValue48 with the other bytes zero, so a BYTE id of 194 prints as
// "194" and not as a character.
std::wstring IdCell(const SMART_ATTRIBUTE& attribute) {
    return std::to_wstring(MakeRawValue48(attribute.Id, 0, 0, 0, 0, 0));
}

// The six raw bytes are read lowest first: bytes 0x10 0x27 0 0 0 0 give 0x2710, shown as "10000".
std::wstring RawCell(const SMART_ATTRIBUTE& attribute) {
    const BYTE* raw = attribute.RawValue;
    return std::to_wstring(MakeRawValue48(raw[0], raw[1], raw[2], raw[3], raw[4], raw[5]));
}

}  // namespace

// Each byte is widened to 64 bits before shifting, so the shifts by 32 and 40 do not overflow an
// int; the result is always below 2^48.
std::uint64_t MakeRawValue48(BYTE b0, BYTE b1, BYTE b2, BYTE b3, BYTE b4, BYTE b5) {
    return std::uint64_t{b0} | std::uint64_t{b1} << 8 | std::uint64_t{b2} << 16 | std::uint64_t{b3} << 24 |
           std::uint64_t{b4} << 32 | std::uint64_t{b5} << 40;
}

// The first table entry with a matching id wins; an id the table lacks, such as 2 or the 0 of an
// unused row, gets an empty name.
const wchar_t* AtaAttributeName(BYTE id) {
    for (const AttributeName& entry : kAtaNames) {
        if (entry.id == id) return entry.name;
    }
    return L"";
}

// Rows count from 1, so row 15 reads kNvmeNames[14]; row 0 or row 16 gets an empty name instead of
// being read out of bounds.
const wchar_t* NvmeAttributeName(int row) {
    if (row < 1 || row > kNvmeTableRows) return L"";
    return kNvmeNames[static_cast<std::size_t>(row - 1)];
}

// The page reads these by position, so the order must match the status sheet's; the two transfer
// modes share one string.
std::vector<std::wstring> DiskStatusArguments(const ATA_SMART_INFO& asi, std::uint32_t status) {
    return {
        std::to_wstring(asi.Temperature),
        std::to_wstring(status),
        asi.Model,
        asi.SerialNumber,
        asi.FirmwareRev,
        asi.Interface,
        asi.CurrentTransferMode + L" | " + asi.MaxTransferMode,
        asi.DriveMap,
    };
}

std::vector<std::wstring> SmartInfoArguments(const ATA_SMART_INFO& asi) {
    std::vector<std::wstring> arguments;
    if (asi.InterfaceType == INTERFACE_TYPE_NVME) {
        // Flag "1" plus three cells for each of the 15 rows makes 46 strings.
        arguments.reserve(1 + 3 * kNvmeTableRows);
        arguments.emplace_back(L"1");
        for (int row = 1; row <= kNvmeTableRows; ++row) {
            // The first 15 entries are read by position, whatever the record's attribute count.
            const SMART_ATTRIBUTE& attribute = asi.Attribute[row - 1];
            arguments.push_back(IdCell(attribute));
            arguments.emplace_back(NvmeAttributeName(row));
            arguments.push_back(RawCell(attribute));
        }
        return arguments;
    }
    // Flag "2" plus six cells for each of the 17 rows makes 103 strings.
    arguments.reserve(1 + 6 * kAtaTableRows);
    arguments.emplace_back(L"2");
    for (int row = 1; row <= kAtaTableRows; ++row) {
        const SMART_ATTRIBUTE& attribute = asi.Attribute[row - 1];
        arguments.push_back(IdCell(attribute));
        // An NVMe drive behind a USB bridge keeps the bridge's layout, but its entries are still
        // the health log's, in the log's order.
        arguments.emplace_back(asi.IsNVMeRecord ? NvmeAttributeName(row) : AtaAttributeName(attribute.Id));
        arguments.push_back(std::to_wstring(attribute.CurrentValue));
        arguments.push_back(std::to_wstring(attribute.WorstValue));
        // The threshold comes from the same position as the attribute and is not matched by id.
        arguments.push_back(std::to_wstring(asi.Threshold[row - 1].ThresholdValue));
        arguments.push_back(RawCell(attribute));
    }
    return arguments;
}

}  // namespace oculon
