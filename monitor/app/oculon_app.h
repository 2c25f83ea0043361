// The monitor's application object: it runs the main dialog modally and ends with it.
#pragma once

#include "platform/app.h"

namespace oculon {

class COculonApp : public platform::CWinApp {
public:
    COculonApp();

    static const platform::MessageMap* GetThisMessageMap();
    const platform::MessageMap* GetMessageMap() const override;
    platform::BOOL InitInstance() override;
};

// A global, so that it exists before the class library's entry point, which looks it up.
extern COculonApp g_App;

}  // namespace oculon
