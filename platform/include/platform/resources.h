// Resources of the running program: the .rc file in the Windows build, the embedded
// resources of the host build.
#pragma once

#include <span>

namespace platform {

// The bytes of the resource of this type and numeric id, empty when there is none.
std::span<const unsigned char> LoadResourceData(const wchar_t* type, int id);

}  // namespace platform
