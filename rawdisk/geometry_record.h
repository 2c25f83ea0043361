// The presence and geometry of physical drives 0 to 9, recorded under HKEY_CLASSES_ROOT\QmtGeometry.
#pragma once

#include <string>

#include "platform/types.h"

namespace trackio {

using platform::DWORD;
using platform::LONG;

// Replaces the record: deletes it, creates its keys and writes the values of drives 0, 1, ...
// until one cannot be opened or measured. Gives that drive's number, 1 when all ten answer,
// and 0 when a key cannot be created.
LONG ScanDiskGeometry();

// The product identification text of the drive's device descriptor. Gives 0, or the error of
// the open or query that failed; `model` is emptied first and set only on success.
DWORD QueryDiskModel(DWORD driveNumber, std::string& model);

// Creates or opens HKEY_CLASSES_ROOT\subKey and sets the string value there, stored without
// its terminating zero. Failures are not reported.
void SetGeometryValue(const char* subKey, const char* valueName, const std::string& data);

}  // namespace trackio
