// The C run time's file access test.
#pragma once

namespace platform {

// 0 when the file or folder exists (mode 0) or allows the access (2 write, 4 read, 6 both);
// -1 when it does not.
int _access(const char* path, int mode);

}  // namespace platform
