// The backdrop: the maximised window behind the pages, which owns the pages and the settings.
#pragma once

#include "engine/InstallSettings.h"
#include "wizard/InstallPages.h"
#include "wizard/PathsPage.h"
#include "wizard/SimplePages.h"

/// System-menu command of the About item.
inline constexpr UINT IDM_ABOUTBOX = 0x0010;

/// Gap between the notice lines and the right edge, and their heights above the bottom edge.
inline constexpr int NOTICE_RIGHT_MARGIN = 50;
inline constexpr int TRADEMARK_BOTTOM_MARGIN = 10;
inline constexpr int DISCLAIMER_BOTTOM_MARGIN = 30;
inline constexpr int NOTICE_SHADOW_OFFSET = 2;
inline constexpr COLORREF BACKDROP_COLOUR = RGB(0, 64, 0);
inline constexpr COLORREF NOTICE_COLOUR = RGB(192, 192, 192);
inline constexpr COLORREF NOTICE_SHADOW_COLOUR = RGB(0, 0, 0);

/// Where one notice line is drawn: its top left corner for a client rectangle and its extent.
POINT NoticeLinePosition(const RECT& client, SIZE extent, int bottomMargin);

/// The backdrop (template 133): a dark green surface over the screen with the title bitmap
/// and two notice lines, owner of the six pages and the install settings.
class CBackdropDlg : public CDialog {
public:
    /// Builds the pages, sets the settings' defaults, links the page chain and gives the pages
    /// the settings; creates the brush and the font and loads the icon.
    explicit CBackdropDlg(CWnd* parent = nullptr);

    CStartPage startPage;
    COptionsPage optionsPage;
    CPathsPage pathsPage;
    CConfirmPage confirmPage;
    CInstallingPage installingPage;
    CCompletedPage completedPage;
    InstallSettings settings;
    HICON icon = nullptr;
    CBrush backgroundBrush;
    CFont noticeFont;

    /// The page made from the dialog template templateId, or null for none of the six.
    CWizardPage* PageOf(UINT templateId);

    /// Enter on the backdrop is Escape.
    void OnOK() override;
    /// Hands Cancel to the Installing page while the install runs, else to the active page;
    /// with none, asks and posts the quit request.
    void OnCancel() override;

protected:
    void DoDataExchange(CDataExchange* exchange) override;
    /// Adds the About item, sets the icons, maximises the backdrop, creates the six pages,
    /// shows the Start page as the active page. FALSE: the focus is not placed.
    BOOL OnInitDialog() override;
    /// The icon when minimised, else the two notice lines with their shadows.
    void OnPaint() override;
    /// The About item runs the About box; other commands get the default processing.
    void OnSysCommand(UINT id, LPARAM lParam) override;
    /// The dark green brush for the dialog surface, the base colours for everything else.
    HBRUSH OnCtlColor(CDC* dc, CWnd* window, UINT ctlColor) override;

private:
    void DrawNoticeLine(CDC& dc, const RECT& client, const char* text, int bottomMargin);
};
