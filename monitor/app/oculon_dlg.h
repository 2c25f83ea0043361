// The monitor's main window: an HTML dialog showing the monitor page, with the drive list and
// the progress bar over it. The page's window.external is the dialog's dispatch map; the
// dialog hosts the browser (no context menu, no F5 or Ctrl in the page, a drag on page content
// moves the window) and owns the SMART engine. The page bridge (page_bridge.cpp) answers the
// page's requests from the engine's drive records.
#pragma once

#include <span>
#include <string>
#include <string_view>

#include "engine/ata_smart.h"
#include "platform/html_dialog.h"

namespace oculon {

class COculonDlg : public platform::CDHtmlDialog, public platform::CDHtmlEventSink {
public:
    explicit COculonDlg(platform::CWnd* parent = nullptr);
    ~COculonDlg() override;

    static const platform::MessageMap* GetThisMessageMap();
    const platform::MessageMap* GetMessageMap() const override;
    static const platform::DispatchMap* GetThisDispatchMap();
    const platform::DispatchMap* GetDispatchMap() const override;
    std::span<const platform::DHtmlEventMapEntry> GetDHtmlEventMap() override;

    platform::BOOL OnInitDialog() override;
    platform::BOOL IsExternalDispatchSafe() override;
    platform::HRESULT ShowContextMenu(platform::DWORD menuId, platform::POINT* point, platform::IUnknown* commandTarget,
                                      platform::IDispatch* object) override;
    platform::HRESULT TranslateAccelerator(platform::MSG* message, const platform::GUID* commandGroup,
                                           platform::DWORD commandId) override;

    // The page's requests (window.external), each with the string the page passes.
    void init(const wchar_t* argument);
    void FillSmartInfo(const wchar_t* argument);
    void FillDiskStatus(const wchar_t* argument);
    void DoRefresh(const wchar_t* argument);

    // Select-start and drag-start on any element of the page.
    platform::HRESULT OnPageSelectStart(platform::IHTMLElement* element);

    // Calls the page's script function of that name with the strings as its arguments, in
    // order; TRUE when the call was made. Failures are silent.
    platform::BOOL InvokePageFunction(std::wstring_view name, std::span<const std::wstring> arguments);
    // What init does once discovery has run: the drive list from vars, the selection and, on
    // the first run, the status sheet of the first drive.
    void ShowDiscoveredDrives();

    void OnSysCommand(platform::UINT id, platform::LPARAM lParam);
    void OnDriveSelChange();
    void OnProgressCustomDraw(platform::NMHDR* header, platform::LRESULT* result);

    platform::HICON m_hIcon = nullptr;
    platform::CComboBox m_DiskCombo;
    platform::CProgressCtrl m_ProgressBar;
    int m_SelectedDisk = 0;
    int m_CurrentView = 0;
    CAtaSmart m_Ata;
    int m_Refreshing = 0;

protected:
    void DoDataExchange(platform::CDataExchange* pDX) override;
};

}  // namespace oculon
