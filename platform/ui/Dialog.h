// Dialogs of the window layer: modal and modeless dialogs built from resource templates.
#pragma once

#include "platform/ui/Window.h"

class CDialog;

/// The direction of one data exchange between a dialog and its member controls.
class CDataExchange {
public:
    CDataExchange(CDialog* dialog, BOOL saveAndValidate)
        : m_bSaveAndValidate(saveAndValidate), m_pDlgWnd(dialog) {}
    BOOL m_bSaveAndValidate; ///< TRUE: controls to members; FALSE: members to controls
    CDialog* m_pDlgWnd;      ///< the dialog whose controls are exchanged
};

/// Binds control (once) to the dialog's control with that identifier. A missing control leaves
/// the object unbound; its operations then do nothing.
void DDX_Control(CDataExchange* exchange, int id, CWnd& control);

/// A dialog from a resource template: run modally with DoModal, or created modeless with Create.
class CDialog : public CWnd {
public:
    /// A dialog of template templateId, owned by parent (may be null).
    explicit CDialog(UINT templateId, CWnd* parent = nullptr);

    /// Creates the dialog, runs OnInitDialog, shows it, and dispatches messages until EndDialog
    /// or a quit request ends the loop; the window is destroyed before it returns. Answers the
    /// EndDialog result, or -1 when a quit request ended the loop or the window
    /// could not be created. A quit request met by a nested modal loop is posted again, so
    /// every enclosing loop ends too.
    virtual intptr_t DoModal();

    /// Creates the dialog hidden and modeless, owned by parent (the constructor's parent when
    /// null), and runs OnInitDialog. FALSE when the template is unknown or the window exists.
    virtual BOOL Create(UINT templateId, CWnd* parent = nullptr);

    /// Ends a modal loop of this dialog with result after the current message; a modeless
    /// dialog is hidden.
    void EndDialog(int result);

    /// Runs DoDataExchange in the given direction.
    BOOL UpdateData(BOOL saveAndValidate = TRUE);

    /// Where the focus starts, so that Enter means the default button: the first edit box that
    /// takes Tab, else the default push button (BS_DEFPUSHBUTTON); null (the dialog itself) when
    /// there is neither. Never another push button, such as Back or Cancel.
    CWnd* GetInitialFocus() const;
    /// Gives the focus to a control of this dialog; null gives it to the dialog itself.
    void GotoDlgCtrl(CWnd* control);

    /// The template the dialog was built from (null before Create/DoModal or when unknown).
    const DialogTemplate* GetTemplate() const { return m_template; }
    UINT GetTemplateId() const { return m_templateId; }

    ui::tcFontSpec GetWindowFont() const override;

    /// Enter: UpdateData(TRUE), then EndDialog(IDOK).
    virtual void OnOK();
    /// Escape and the close box: EndDialog(IDCANCEL).
    virtual void OnCancel();

protected:
    virtual void DoDataExchange(CDataExchange* exchange);
    /// Binds the member controls (UpdateData(FALSE)); TRUE lets the dialog manager set the focus
    /// (GetInitialFocus), FALSE leaves it where the handler put it.
    virtual BOOL OnInitDialog();
    /// The control that had the focus before the box gets it back, unless it was Cancel (or
    /// nothing): then the initial focus, so that Enter after a box never asks to cancel.
    void RestoreFocus(HWND hadFocus) override;

    /// IDOK and IDCANCEL clicks call OnOK and OnCancel; other commands go to the application.
    BOOL OnCommand(WPARAM wParam, LPARAM lParam) override;
    /// The close box is Cancel.
    void OnClose() override;
    LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override;

    CWnd* m_pParentWnd;

private:
    bool CreateFromTemplate(CWnd* parent);

    UINT m_templateId;
    const DialogTemplate* m_template = nullptr;
    bool m_inModalLoop = false;
    bool m_endRequested = false;
    int m_modalResult = -1;
};
