/*
 * Dialog objects built from resource templates, modal or modeless. DoModal marks the object modal,
 * creates the window, runs the backend's modal loop until EndDialog ends it, then destroys the
 * window; a modeless dialog made by Create is only hidden by EndDialog. Messages go to the class's
 * message map first (OK and Cancel here), unhandled commands then go to the application object,
 * and the rest to the window system's default handling.
 */
#include "platform/dialog.h"

#include "platform/app.h"

#include "backend.h"

namespace platform {

void DDX_Control(CDataExchange* pDX, int id, CWnd& control) {
    // Binds only once: a control already attached, or an exchange with no dialog, is left alone.
    if (control.m_hWnd != nullptr || pDX->m_pDlgWnd == nullptr) return;
    control.Attach(backend::GetDlgItem(pDX->m_pDlgWnd->m_hWnd, id));
}

CDialog::CDialog(UINT templateId, CWnd* parent) : m_nIDHelp(templateId), m_pParentWnd(parent) {}

CDialog::~CDialog() {
    if (m_hWnd != nullptr) DestroyWindow();
}

const MessageMap* CDialog::GetThisMessageMap() {
    static const MessageMapEntry entries[] = {
        MapCommand(IDOK, &CDialog::OnOK),
        MapCommand(IDCANCEL, &CDialog::OnCancel),
    };
    static const MessageMap map{&CWnd::GetThisMessageMap, entries};
    return &map;
}

const MessageMap* CDialog::GetMessageMap() const { return GetThisMessageMap(); }

HWND CDialog::CreateFromTemplate(UINT templateId, CWnd* parent) {
    // A dialog whose window already exists is not created again; DoModal then returns -1.
    if (m_hWnd != nullptr) return nullptr;
    return backend::CreateDialogWindow(*this, templateId, parent ? parent->m_hWnd : nullptr);
}

// A modal dialog without a parent of its own is owned by the program's main window.
INT_PTR CDialog::DoModal() {
    CWnd* owner = m_pParentWnd;
    if (owner == nullptr) {
        CWinApp* app = AfxGetApp();
        // The main window is skipped when it is this dialog or has no window yet.
        if (app != nullptr && app->m_pMainWnd != this && app->m_pMainWnd != nullptr && app->m_pMainWnd->m_hWnd != nullptr) {
            owner = app->m_pMainWnd;
        }
    }
    modal_ = true;
    HWND window = CreateFromTemplate(m_nIDHelp, owner);
    INT_PTR result = -1;
    if (window != nullptr) {
        result = backend::RunModalLoop(window);
        // Destroys the window only when it is still attached after the loop.
        if (m_hWnd != nullptr) DestroyWindow();
    }
    modal_ = false;
    return result;
}

BOOL CDialog::Create(UINT templateId, CWnd* parent) {
    m_nIDHelp = templateId;
    m_pParentWnd = parent;
    return CreateFromTemplate(templateId, parent) != nullptr;
}

void CDialog::EndDialog(int result) {
    if (m_hWnd == nullptr) return;
    if (modal_) {
        backend::EndModalLoop(m_hWnd, result);
    } else {
        ShowWindow(SW_HIDE);
    }
}

// Binding controls is the only exchange here, the same in both directions.
BOOL CDialog::UpdateData(BOOL) {
    CDataExchange exchange(this);
    DoDataExchange(&exchange);
    return TRUE;
}

BOOL CDialog::OnInitDialog() {
    UpdateData(FALSE);
    return TRUE;
}

LRESULT CDialog::WindowProc(UINT message, WPARAM wParam, LPARAM lParam) {
    // WM_INITDIALOG goes straight to OnInitDialog, whose result becomes the message's result.
    if (message == WM_INITDIALOG) return OnInitDialog();
    LRESULT result = 0;
    if (OnWndMsg(message, wParam, lParam, &result)) return result;
    // Commands the dialog does not take go on to the application object.
    if (message == WM_COMMAND) {
        CWinApp* app = AfxGetApp();
        if (app != nullptr && app->OnCmdMsg(LOWORD(wParam), HIWORD(wParam))) return 0;
    }
    return DefWindowProc(message, wParam, lParam);
}

void CDialog::DoDataExchange(CDataExchange*) {}

void CDialog::OnOK() {
    UpdateData(TRUE);
    EndDialog(IDOK);
}

void CDialog::OnCancel() { EndDialog(IDCANCEL); }

const MessageMap* CDialogEx::GetThisMessageMap() {
    static const MessageMap map{&CDialog::GetThisMessageMap, {}};
    return &map;
}

const MessageMap* CDialogEx::GetMessageMap() const { return GetThisMessageMap(); }

}  // namespace platform
