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

// The only application object.
extern COculonApp g_App;

}  // namespace oculon
