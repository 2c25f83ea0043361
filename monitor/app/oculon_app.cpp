/*
 * Starts the monitor by registering the common controls, setting up the shell and visual managers,
 * and running the main dialog modally. Once the dialog closes it tears those down and returns
 * FALSE, so the application ends with the dialog.
 */
#include "oculon_app.h"

#include <memory>
#include <new>

#include "oculon_dlg.h"

namespace oculon {

using namespace platform;

COculonApp g_App;

COculonApp::COculonApp() { m_dwRestartManagerSupportFlags = AFX_RESTART_MANAGER_SUPPORT_RESTART; }

const MessageMap* COculonApp::GetThisMessageMap() {
    static const MessageMapEntry entries[] = {
        MapCommand(ID_HELP, &CWinApp::OnHelp),
    };
    static const MessageMap map{&CWinApp::GetThisMessageMap, entries};
    return &map;
}

const MessageMap* COculonApp::GetMessageMap() const { return GetThisMessageMap(); }

BOOL COculonApp::InitInstance() {
    INITCOMMONCONTROLSEX controls{};
    controls.dwSize = sizeof(controls);
    controls.dwICC = ICC_WIN95_CLASSES;
    InitCommonControlsEx(&controls);

    CWinApp::InitInstance();
    AfxEnableControlContainer();

    std::unique_ptr<CShellManager> shellManager(new (std::nothrow) CShellManager);
    CMFCVisualManager::SetDefaultManager(RUNTIME_CLASS(CMFCVisualManagerWindows));
    SetRegistryKey(L"Local AppWizard-Generated Applications");

    COculonDlg dialog;
    // The main window pointer refers to a local dialog, so it is reset to null once DoModal
    // returns and before that dialog is destroyed.
    m_pMainWnd = &dialog;
    dialog.DoModal();

    shellManager.reset();
    ControlBarCleanUp();
    m_pMainWnd = nullptr;
    return FALSE;
}

}  // namespace oculon
