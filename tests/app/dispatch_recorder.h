// A dialog that records each automation call its dispatch map runs, with the call's argument.
#pragma once

#include "platform/window.h"

#include <string>
#include <utility>
#include <vector>

namespace testsupport {

template <class Dialog>
class RecordsDispatch : public Dialog {
public:
    using Dialog::Dialog;

    platform::HRESULT InvokeDispatch(platform::DISPID id, const wchar_t* argument) override {
        const std::wstring name = this->GetDispatchName(id);
        const platform::HRESULT result = Dialog::InvokeDispatch(id, argument);
        if (result == platform::S_OK) calls.emplace_back(name, argument ? argument : L"");
        return result;
    }

    std::vector<std::pair<std::wstring, std::wstring>> calls;
};

}  // namespace testsupport
