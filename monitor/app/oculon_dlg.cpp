/*
 * Sets up the main window's host side through three maps. The message map routes the system menu,
 * drive-list selection and progress drawing. The dispatch map exposes the page's four
 * window.external requests. The DHTML event map sends select-start and drag-start on every tag to
 * OnPageSelectStart. OnInitDialog hands the page its external dispatch and sets the first view and
 * the progress range that the page bridge's handlers then use.
 */
#include "oculon_dlg.h"

#include <array>
#include <string>

#include "about_dlg.h"
#include "platform/app.h"
#include "res/resource.h"

namespace oculon {

using namespace platform;

COculonDlg::COculonDlg(CWnd* parent) : CDHtmlDialog(IDD_OCULON_DIALOG, IDR_HTML_OCULON_DIALOG, parent) {
    // The icon is loaded only when an application object exists; otherwise m_hIcon stays null.
    if (CWinApp* app = AfxGetApp()) m_hIcon = app->LoadIcon(IDR_MAINFRAME);
}

COculonDlg::~COculonDlg() = default;

const MessageMap* COculonDlg::GetThisMessageMap() {
    static const MessageMapEntry entries[] = {
        MapSysCommand(&COculonDlg::OnSysCommand),
        MapControlNotification(CBN_SELCHANGE, IDC_DRIVE_LIST, &COculonDlg::OnDriveSelChange),
        MapNotify(NM_CUSTOMDRAW, IDC_PROGRESS, &COculonDlg::OnProgressCustomDraw),
    };
    static const MessageMap map{&CDHtmlDialog::GetThisMessageMap, entries};
    return &map;
}

const MessageMap* COculonDlg::GetMessageMap() const { return GetThisMessageMap(); }

const DispatchMap* COculonDlg::GetThisDispatchMap() {
    static const DispatchMapEntry entries[] = {
        MapDispatchFunction(L"init", &COculonDlg::init),
        MapDispatchFunction(L"FillSmartInfo", &COculonDlg::FillSmartInfo),
        MapDispatchFunction(L"FillDiskStatus", &COculonDlg::FillDiskStatus),
        MapDispatchFunction(L"DoRefresh", &COculonDlg::DoRefresh),
    };
    static const DispatchMap map{&CDHtmlDialog::GetThisDispatchMap, entries};
    return &map;
}

const DispatchMap* COculonDlg::GetDispatchMap() const { return GetThisDispatchMap(); }

std::span<const DHtmlEventMapEntry> COculonDlg::GetDHtmlEventMap() {
    static const auto entries = [] {
        // The array holds two events for every tag name, so each index written while filling it
        // stays in bounds.
        std::array<DHtmlEventMapEntry, 2 * kDHtmlAllTags.size()> list{};
        std::size_t next = 0;
        for (const DISPID event : {DISPID_HTMLELEMENTEVENTS_ONSELECTSTART, DISPID_HTMLELEMENTEVENTS_ONDRAGSTART}) {
            for (const wchar_t* tag : kDHtmlAllTags) list[next++] = MapDHtmlTagEvent<&COculonDlg::OnPageSelectStart>(event, tag);
        }
        return list;
    }();
    return entries;
}

void COculonDlg::DoDataExchange(CDataExchange* pDX) {
    CDHtmlDialog::DoDataExchange(pDX);
    DDX_Control(pDX, IDC_DRIVE_LIST, m_DiskCombo);
    DDX_Control(pDX, IDC_PROGRESS, m_ProgressBar);
}

BOOL COculonDlg::OnInitDialog() {
    CDHtmlDialog::OnInitDialog();

    if (CMenu* systemMenu = GetSystemMenu(FALSE)) {
        std::wstring aboutMenu;
        LoadString(IDS_ABOUTBOX, aboutMenu);
        // The About item and its separator are added only when the string resource loads, so a
        // missing string leaves the system menu unchanged.
        if (!aboutMenu.empty()) {
            systemMenu->AppendMenu(MF_SEPARATOR);
            systemMenu->AppendMenu(MF_STRING, IDM_ABOUTBOX, aboutMenu.c_str());
        }
    }

    SetIcon(m_hIcon, TRUE);
    SetIcon(m_hIcon, FALSE);

    // From here on, the page's window.external calls resolve through this dialog's dispatch map.
    EnableAutomation();
    SetExternalDispatch(GetIDispatch());

    // View 1 is the disk-status view, so a drive-list change before any page request sends the
    // status sheet.
    m_SelectedDisk = 0;
    m_CurrentView = 1;

    m_ProgressBar.SetRange(0, 100);
    m_ProgressBar.SetPos(5);
    // The bar is stepped through every position from 0 to 100 and left full; the page's init later
    // sets it back to 15.
    for (int position = 0; position <= 100; ++position) m_ProgressBar.SetPos(position);
    return TRUE;
}

BOOL COculonDlg::IsExternalDispatchSafe() { return TRUE; }

HRESULT COculonDlg::ShowContextMenu(DWORD, POINT*, IUnknown*, IDispatch*) { return S_OK; }

HRESULT COculonDlg::TranslateAccelerator(MSG* message, const GUID* commandGroup, DWORD commandId) {
    // F5 and Ctrl key presses are swallowed before the browser sees them; every other message gets
    // the base handling.
    if (message != nullptr && message->message == WM_KEYDOWN &&
        (message->wParam == VK_F5 || message->wParam == VK_CONTROL)) {
        return S_OK;
    }
    return CDHtmlDialog::TranslateAccelerator(message, commandGroup, commandId);
}

// Text that is edited may be selected; anything else turns the press into a move of the window.
HRESULT COculonDlg::OnPageSelectStart(IHTMLElement* element) {
    VARIANT_BOOL textEdit = VARIANT_FALSE;
    if (element != nullptr && SUCCEEDED(element->get_isTextEdit(&textEdit)) && textEdit == VARIANT_TRUE) return S_OK;
    SendMessage(WM_NCLBUTTONDOWN, HTCAPTION, 0);
    return S_FALSE;
}

void COculonDlg::OnSysCommand(UINT id, LPARAM lParam) {
    // The low four bits of a system command id are reserved, so they are masked off before the
    // comparison with the About item's id.
    if ((id & 0xFFF0) == IDM_ABOUTBOX) {
        CAboutDlg about;
        about.DoModal();
    } else {
        CDHtmlDialog::OnSysCommand(id, lParam);
    }
}

void COculonDlg::OnProgressCustomDraw(NMHDR*, LRESULT* result) { *result = CDRF_DODEFAULT; }

}  // namespace oculon
