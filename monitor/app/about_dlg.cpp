/*
 * Builds the About box from its dialog template; its message map adds no entries of its own, so
 * every lookup falls through to CDialogEx's map.
 */
#include "about_dlg.h"

#include "res/resource.h"

namespace oculon {

using namespace platform;

CAboutDlg::CAboutDlg() : CDialogEx(IDD_ABOUTBOX) {}

CAboutDlg::~CAboutDlg() = default;

const MessageMap* CAboutDlg::GetThisMessageMap() {
    static const MessageMap map{&CDialogEx::GetThisMessageMap, {}};
    return &map;
}

const MessageMap* CAboutDlg::GetMessageMap() const { return GetThisMessageMap(); }

}  // namespace oculon
