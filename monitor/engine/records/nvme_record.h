// The interpretation of an NVMe drive's Identify Controller data and health log, as plain
// functions of the bytes; CAtaSmart::AddDiskNVMe builds its record with them. They read no
// device and are the entry points for fuzzing the NVMe interpretation.
#pragma once

#include <cstdint>
#include <span>
#include <string>

#include "engine/drive_record.h"

namespace oculon {

// One identify text field: the bytes up to the first zero byte within the field, as ANSI
// text, without trailing white space.
std::wstring ReadNvmeIdentifyText(std::span<const std::uint8_t> field);

// From the 4096 bytes of Identify Controller data: IdentifyDevice, the serial number, model
// and firmware texts, ModelSerial, and the trim and write cache flags.
void ApplyNvmeIdentify(ATA_SMART_INFO& record, std::span<const std::uint8_t, 4096> identify);

// "NVM Express 1.0/1.1" for a version whose major number is 0, else "NVM Express %d.%d".
std::wstring NvmeVersionText(std::span<const std::uint8_t, 4096> identify);

// The values of the health log in SmartReadData: temperature, life, host reads and writes,
// power cycles, power-on hours and the 15 pseudo attributes.
void ApplyNvmeHealthLog(ATA_SMART_INFO& record);

}  // namespace oculon
