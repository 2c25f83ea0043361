// The class library's dialogs: made from a dialog template of the program's resources, run
// modally (or modeless), with data exchange binding control objects to the template's controls.
#pragma once

#include "platform/message_box.h"
#include "platform/window.h"

namespace platform {

class CDataExchange {
public:
    explicit CDataExchange(CWnd* dialog) : m_pDlgWnd(dialog) {}

    CWnd* m_pDlgWnd;
};

// Binds the control object to the dialog's control of that id (once).
void DDX_Control(CDataExchange* pDX, int id, CWnd& control);

class CDialog : public CWnd {
public:
    explicit CDialog(UINT templateId, CWnd* parent = nullptr);
    ~CDialog() override;

    // Creates the dialog, runs it until EndDialog and destroys it: the EndDialog result, or -1
    // when the dialog cannot be created.
    virtual INT_PTR DoModal();
    // Creates the dialog without waiting; DestroyWindow ends it.
    BOOL Create(UINT templateId, CWnd* parent = nullptr);
    void EndDialog(int result);

    BOOL UpdateData(BOOL saveAndValidate = TRUE);
    virtual BOOL OnInitDialog();

    LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override;

    static const MessageMap* GetThisMessageMap();
    const MessageMap* GetMessageMap() const override;

protected:
    virtual void DoDataExchange(CDataExchange* pDX);
    virtual void OnOK();
    virtual void OnCancel();

    UINT m_nIDHelp;  // the template id
    CWnd* m_pParentWnd;

private:
    HWND CreateFromTemplate(UINT templateId, CWnd* parent);

    bool modal_ = false;
};

// The class library's dialog with visual-manager drawing; the same dialog here.
class CDialogEx : public CDialog {
public:
    using CDialog::CDialog;

    static const MessageMap* GetThisMessageMap();
    const MessageMap* GetMessageMap() const override;
};

}  // namespace platform
