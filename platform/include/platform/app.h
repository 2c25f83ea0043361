// The class library's application object and program start.
#pragma once

#include <string>

#include "platform/window.h"

namespace platform {

inline constexpr DWORD AFX_RESTART_MANAGER_SUPPORT_RESTART = 0x01;

class CWinApp : public CCmdTarget {
public:
    // The one application object registers itself; the class library derives its name.
    explicit CWinApp(const wchar_t* appName = nullptr);
    ~CWinApp() override;

    // Start-up of the program: FALSE ends it at once, TRUE runs the message loop.
    virtual BOOL InitInstance();
    virtual int ExitInstance();

    // A shared icon of the program's resources, null when there is none.
    HICON LoadIcon(UINT id) const;
    // Names the registry key of the program's settings; the program keeps none there.
    void SetRegistryKey(const wchar_t*) {}
    // Help for the program: it carries no help file, so there is none to open.
    void OnHelp() {}

    CWnd* m_pMainWnd = nullptr;
    DWORD m_dwRestartManagerSupportFlags = 0;
};

// The application object, null before it is constructed.
CWinApp* AfxGetApp();

// The class library's entry: InitInstance of the application object, then its message loop
// when InitInstance asked for one, then ExitInstance. Returns the process's exit code.
int AfxWinMain();

// A string of the program's string table; FALSE when there is none.
BOOL LoadString(UINT id, std::wstring& text);

// Common controls and control hosting.
inline constexpr DWORD ICC_WIN95_CLASSES = 0x000000FF;

struct INITCOMMONCONTROLSEX {
    DWORD dwSize;
    DWORD dwICC;
};

BOOL InitCommonControlsEx(const INITCOMMONCONTROLSEX* controls);
void AfxEnableControlContainer();

// The class library's shell namespace helper. The program creates one and uses none of it.
class CShellManager {};

// Visual managers draw the class library's control bars; a window of plain dialogs has none,
// so the choice of manager changes nothing that is drawn.
struct CRuntimeClass {
    const char* m_lpszClassName;
};

#define RUNTIME_CLASS(class_name) (&class_name::class##class_name)

class CMFCVisualManager {
public:
    static void SetDefaultManager(const CRuntimeClass* managerClass);
    static const CRuntimeClass classCMFCVisualManager;
};

class CMFCVisualManagerWindows : public CMFCVisualManager {
public:
    static const CRuntimeClass classCMFCVisualManagerWindows;
};

// Frees what the class library's control bars keep; nothing here.
void ControlBarCleanUp();

}  // namespace platform
