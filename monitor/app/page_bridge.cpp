// The page bridge: the page's requests (window.external) run discovery and fill the drive
// list, and the answers go to the page's script functions as strings. Everything runs on the
// UI thread, inside the browser's call of a request or the drive list's selection change.
// A failure of the standard library (an index out of range, memory exhaustion) ends the
// handler silently; what the page was sent before stays.
#include <exception>
#include <string>
#include <vector>

#include "oculon_dlg.h"
#include "page_cells.h"

namespace oculon {

using namespace platform;

namespace {

constexpr int kViewDiskStatus = 1;
constexpr int kViewSmartInfo = 2;

}  // namespace

BOOL COculonDlg::InvokePageFunction(std::wstring_view name, std::span<const std::wstring> arguments) {
    try {
        return CallPageFunction(name, arguments) == S_OK ? TRUE : FALSE;
    } catch (const std::exception&) {
        return FALSE;
    }
}

void COculonDlg::init(const wchar_t*) {
    try {
        m_ProgressBar.SetPos(15);
        try {
            m_Ata.Init(1, 0, 0, 0, 1, 0);
        } catch (const std::exception&) {
            return;
        }
        m_ProgressBar.SetPos(20);
        ShowDiscoveredDrives();
    } catch (const std::exception&) {
    }
}

void COculonDlg::ShowDiscoveredDrives() {
    // No drive: a refresh keeps the old list and page.
    if (m_Ata.vars.empty()) return;

    if (m_Refreshing) m_DiskCombo.ResetContent();
    for (const ATA_SMART_INFO& drive : m_Ata.vars) m_DiskCombo.AddString(drive.Model.c_str());
    m_ProgressBar.SetPos(30);

    if (!m_Refreshing) {
        m_DiskCombo.SetCurSel(0);
        m_SelectedDisk = 0;
    } else {
        if (m_DiskCombo.GetCount() < m_SelectedDisk + 1) m_SelectedDisk = 0;
        m_DiskCombo.SetCurSel(m_SelectedDisk);
        return;  // the refresh repeats the current view
    }

    const std::vector<std::wstring> status =
        DiskStatusArguments(m_Ata.vars.at(static_cast<std::size_t>(m_SelectedDisk)), m_Ata.GetDiskStatus(m_SelectedDisk));
    m_ProgressBar.SetPos(40);
    InvokePageFunction(L"CToJSDiskStatus", status);
    m_ProgressBar.SetPos(60);
    m_ProgressBar.ShowWindow(SW_HIDE);
}

void COculonDlg::FillDiskStatus(const wchar_t*) {
    try {
        if (m_Ata.vars.empty()) return;
        m_CurrentView = kViewDiskStatus;
        const std::vector<std::wstring> status = DiskStatusArguments(
            m_Ata.vars.at(static_cast<std::size_t>(m_SelectedDisk)), m_Ata.GetDiskStatus(m_SelectedDisk));
        InvokePageFunction(L"CToJSDiskStatus", status);
    } catch (const std::exception&) {
    }
}

void COculonDlg::FillSmartInfo(const wchar_t*) {
    try {
        if (m_Ata.vars.empty()) return;
        m_CurrentView = kViewSmartInfo;
        InvokePageFunction(L"CToJSSmartInfo", SmartInfoArguments(m_Ata.vars.at(static_cast<std::size_t>(m_SelectedDisk))));
    } catch (const std::exception&) {
    }
}

void COculonDlg::DoRefresh(const wchar_t*) {
    try {
        m_Refreshing = 1;
        init(L"");
        OnDriveSelChange();
        m_Refreshing = 0;
    } catch (const std::exception&) {
        m_Refreshing = 0;
    }
}

void COculonDlg::OnDriveSelChange() {
    try {
        m_SelectedDisk = m_DiskCombo.GetCurSel();
        if (m_CurrentView == kViewDiskStatus) FillDiskStatus(L"");
        if (m_CurrentView == kViewSmartInfo) FillSmartInfo(L"");
    } catch (const std::exception&) {
    }
}

}  // namespace oculon
