/*
 * Holds the one application object AfxGetApp returns and reads strings from the program's
 * string-table resources.
 */
#include "platform/app.h"

#include "backend.h"
#include "dialog_template.h"
#include "platform/resources.h"

namespace platform {
namespace {

// The newest CWinApp constructed; a destructor clears it only when it still points at that object.
CWinApp* theApp = nullptr;

}  // namespace

CWinApp::CWinApp(const wchar_t*) { theApp = this; }

CWinApp::~CWinApp() {
    if (theApp == this) theApp = nullptr;
}

int CWinApp::ExitInstance() { return 0; }

HICON CWinApp::LoadIcon(UINT id) const { return backend::LoadIcon(id); }

CWinApp* AfxGetApp() { return theApp; }

BOOL LoadString(UINT id, std::wstring& text) {
    // Blocks hold 16 strings and are numbered from 1: id 35 is block 3, position 3.
    const auto found = ui::StringFromTableBlock(LoadResourceData(L"STRING", static_cast<int>(id / 16 + 1)), id);
    if (!found) return FALSE;
    text = *found;
    return TRUE;
}

const CRuntimeClass CMFCVisualManager::classCMFCVisualManager{"CMFCVisualManager"};
const CRuntimeClass CMFCVisualManagerWindows::classCMFCVisualManagerWindows{"CMFCVisualManagerWindows"};

void CMFCVisualManager::SetDefaultManager(const CRuntimeClass*) {}

void ControlBarCleanUp() {}

}  // namespace platform
