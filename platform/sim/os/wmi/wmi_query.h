// The answer of the machine's WMI to one query over what its repository holds now.
#pragma once

#include <string_view>
#include <vector>

#include "sim/os/wmi_repository.h"

namespace sim::wmi {

struct QueryAnswer {
    platform::HRESULT result = platform::WBEM_S_NO_ERROR;
    std::vector<WmiObjectData> objects;  // in the repository's order
};

// Whether the namespace ("root\cimv2") exists: one of Windows' own, or one that holds objects.
bool NamespaceExists(const WmiContents& contents, std::wstring_view nameSpace);

// A query in `language` on one namespace: the objects of a select (only the named properties
// of a select list) or the objects associated with one object, each once.
QueryAnswer RunQuery(const WmiContents& contents, std::wstring_view nameSpace, std::wstring_view language,
                     std::wstring_view query);

}  // namespace sim::wmi
