// The About box: the application icon, the program's name and version, the legal notice.
#pragma once

#include "platform/dialog.h"

namespace oculon {

class CAboutDlg : public platform::CDialogEx {
public:
    CAboutDlg();
    ~CAboutDlg() override;

    static const platform::MessageMap* GetThisMessageMap();
    const platform::MessageMap* GetMessageMap() const override;
};

}  // namespace oculon
