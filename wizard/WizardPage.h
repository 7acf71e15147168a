// The wizard page base class: the page chain, Next, Back and Cancel, and the three page hooks.
#pragma once

#include "platform/ui/Ui.h"

/// One page of the wizard. The backdrop owns every page, links prevPage and nextPage, and
/// creates the page windows; a page differs from the others only in its controls and hooks.
class CWizardPage : public CDialog {
public:
    /// A page of template templateId, without parent until the backdrop creates its window.
    explicit CWizardPage(UINT templateId);

    CWizardPage* prevPage = nullptr; ///< the page Back shows; null for the Start page
    CWizardPage* nextPage = nullptr; ///< the page Next shows; null for the Completed page

    /// Prepares the page when Next reaches it (after the previous page was hidden). True: the
    /// caller shows this page and makes it the active page; false: the caller shows nothing.
    virtual bool EnterPage();
    /// Copies the controls into the settings when the page is left, before anything else. The
    /// answer is not used by any caller.
    virtual bool SavePage();
    /// Decides whether Next may leave the page (after SavePage). False keeps the page.
    virtual bool ValidatePage();

    /// Next (command 1012): SavePage, ValidatePage, hide this page, EnterPage of the next page,
    /// then show it and make it the active page; stops where a step refuses.
    void OnNext();
    /// Back (command 4): SavePage, then hide this page and show the previous page as the active
    /// page, without its EnterPage.
    void OnBack();
    /// Shows the page with the focus on its initial control (GetInitialFocus), so that Enter
    /// presses the default button.
    void ShowPage();

    /// Asks before cancelling; on any answer but No closes the page and posts the quit request.
    void OnCancel() override;
    /// Enter on a page without a default button does nothing: a page is left only through its
    /// buttons, and closing it would leave no window to go on with.
    void OnOK() override;

protected:
    void DoDataExchange(CDataExchange* exchange) override;
    BOOL OnInitDialog() override;
    BOOL OnCommand(WPARAM wParam, LPARAM lParam) override;
};

/// The page shown. Null until the backdrop shows the Start page; afterwards changed only by
/// Next and Back, never set back to null. During the installation it stays on the (hidden)
/// Confirm page.
extern CWizardPage* g_activePage;
