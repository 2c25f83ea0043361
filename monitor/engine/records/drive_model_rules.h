// Rules for particular drive models and firmware revisions that the record builder applies
// to an ATA drive's record.
#pragma once

#include "engine/drive_record.h"

namespace oculon {

// The factor of the raw temperature: 0.5 for the one ADATA firmware that reports twice the
// degrees, 1.0 for every other drive.
double TemperatureMultiplierOf(const ATA_SMART_INFO& asi);

// A Maxtor model whose power-on counter runs in minutes.
bool IsMaxtorMinuteCounter(const ATA_SMART_INFO& asi);

// Model and firmware whose S.M.A.R.T. data cannot be rated.
bool HasUnreliableSmartFirmware(const ATA_SMART_INFO& asi);

// Intel drives whose hours still count from the Intel offset: the offset is taken off.
void RemoveIntelPowerOnOffset(ATA_SMART_INFO& asi);

}  // namespace oculon
