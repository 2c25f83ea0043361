// Power-on time: drive makers count attribute 0x09 in different units; the unit is chosen
// from the drive's identity and converts the raw count into hours.
#pragma once

#include <string>

namespace oculon {

enum PowerOnUnit : int {
    POWER_ON_UNIT_NONE = 0,
    POWER_ON_UNIT_HOURS = 1,
    POWER_ON_UNIT_MINUTES = 2,
    POWER_ON_UNIT_HALF_MINUTES = 3,
    POWER_ON_UNIT_SECONDS = 4,
    POWER_ON_UNIT_TEN_MINUTES = 5,
    POWER_ON_UNIT_HOURS_OFFSET = 6,  // hours counted from 894803, already taken off the raw count
};

// Hours of a raw power-on count (read as an unsigned 32-bit number) in the given unit; any
// unit outside the table converts as hours.
int ConvertPowerOnHours(int raw, int unit);

// The unit of the power-on counter of a drive, from its model, firmware, highest ATA major
// version and transfer mode class.
int GetPowerOnTimeUnit(std::wstring model, std::wstring firmware, int ataMajorVersion, int transferMode);

}  // namespace oculon
