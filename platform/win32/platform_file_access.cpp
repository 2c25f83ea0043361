/*
 * Forwards the file access check to the C runtime's own _access.
 */
#include "platform/file_access.h"

#include <io.h>

namespace platform {

int _access(const char* path, int mode) { return ::_access(path, mode); }

}  // namespace platform
