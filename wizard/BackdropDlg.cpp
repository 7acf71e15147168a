// The backdrop: page ownership and chain, the notice lines, the About item, cancel routing.
#include "wizard/BackdropDlg.h"

#include "wizard/WizardTexts.h"

#include <initializer_list>

// The extent must be measured in the font that draws the line. With a 1024 by 768 client, an
// extent of 300 by 16 and a bottom margin of 10, the corner is x = 1024 - 300 - 50 = 674 and y =
// 768 - 16 - 10 = 742.
POINT NoticeLinePosition(const RECT& client, SIZE extent, int bottomMargin) {
    return {client.right - extent.cx - NOTICE_RIGHT_MARGIN,
            client.bottom - extent.cy - bottomMargin};
}

CBackdropDlg::CBackdropDlg(CWnd* parent) : CDialog(IDD_BACKDROP, parent) {
    startPage.nextPage = &optionsPage;
    optionsPage.prevPage = &startPage;
    optionsPage.nextPage = &pathsPage;
    pathsPage.prevPage = &optionsPage;
    pathsPage.nextPage = &confirmPage;
    confirmPage.prevPage = &pathsPage;
    confirmPage.nextPage = &installingPage;
    installingPage.prevPage = &confirmPage;
    installingPage.nextPage = &completedPage;
    completedPage.prevPage = &installingPage;

    // The pages borrow pointers into this object, so they all edit one settings record and must
    // not outlive the backdrop.
    optionsPage.settings = &settings;
    pathsPage.settings = &settings;
    confirmPage.settings = &settings;
    installingPage.settings = &settings;
    completedPage.settings = &settings;
    // The Completed page takes its closing text from the Installing page once the run has ended.
    completedPage.installing = &installingPage;

    backgroundBrush.CreateSolidBrush(BACKDROP_COLOUR);
    noticeFont.CreatePointFont(80, "MS Sans Serif", nullptr);
    if (CWinApp* app = AfxGetApp()) {
        icon = app->LoadIcon(IDR_MAINFRAME);
    }
}

CWizardPage* CBackdropDlg::PageOf(UINT templateId) {
    // A page left out of this list cannot be found by its template, so a new page has to be added
    // here too.
    for (CWizardPage* page : std::initializer_list<CWizardPage*>{
             &startPage, &optionsPage, &pathsPage, &confirmPage, &installingPage, &completedPage}) {
        if (page->GetTemplateId() == templateId) {
            return page;
        }
    }
    return nullptr;
}

void CBackdropDlg::DoDataExchange(CDataExchange* exchange) {
    CDialog::DoDataExchange(exchange);
}

BOOL CBackdropDlg::OnInitDialog() {
    CDialog::OnInitDialog();

    // FALSE asks for this window's own modifiable copy of the system menu, so the About item
    // appears in no other window.
    if (CMenu* menu = GetSystemMenu(FALSE)) {
        const std::string_view aboutText = FindStringResource(IDS_ABOUTBOX);
        if (!aboutText.empty()) {
            const std::string item(aboutText);
            menu->AppendMenu(MF_SEPARATOR);
            menu->AppendMenu(MF_STRING, IDM_ABOUTBOX, item.c_str());
        }
    }

    SendMessage(WM_SETICON, ICON_BIG, reinterpret_cast<LPARAM>(icon));
    SendMessage(WM_SETICON, ICON_SMALL, reinterpret_cast<LPARAM>(icon));

    ShowWindow(SW_SHOWMAXIMIZED);

    // All pages are created up front because entering a page writes to its controls, which must
    // exist by then.
    startPage.Create(IDD_START, this);
    optionsPage.Create(IDD_OPTIONS, this);
    pathsPage.Create(IDD_PATHS, this);
    confirmPage.Create(IDD_CONFIRM, this);
    installingPage.Create(IDD_INSTALLING, this);
    completedPage.Create(IDD_COMPLETED, this);

    startPage.ShowWindow(SW_SHOWNORMAL);
    g_activePage = &startPage;
    return FALSE;
}

void CBackdropDlg::OnOK() {
    OnCancel();
}

void CBackdropDlg::OnCancel() {
    // While the install runs the Start Install page is still the active page; the cancel is the
    // Installing page's, so that it stops the sequence instead of ending the program under it.
    if (installingPage.installing) {
        installingPage.OnCancel();
        return;
    }
    if (g_activePage != nullptr) {
        g_activePage->OnCancel();
        return;
    }
    // Any answer but No quits, including the 0 of a box that could not be shown.
    if (MessageBox(CANCEL_QUESTION, CANCEL_TITLE, MB_ICONWARNING | MB_YESNO) != IDNO) {
        PostQuitMessage(0);
    }
}

void CBackdropDlg::DrawNoticeLine(CDC& dc, const RECT& client, const char* text, int bottomMargin) {
    // The font is selected before the text is measured, as the right alignment depends on the
    // measured width.
    dc.SelectObject(&noticeFont);
    const POINT at = NoticeLinePosition(client, dc.GetTextExtent(text), bottomMargin);
    // The shadow goes first, two pixels right and down, so that the notice itself lies on top.
    dc.SetTextColor(NOTICE_SHADOW_COLOUR);
    dc.TextOut(at.x + NOTICE_SHADOW_OFFSET, at.y + NOTICE_SHADOW_OFFSET, text);
    dc.SetTextColor(NOTICE_COLOUR);
    dc.TextOut(at.x, at.y, text);
}

void CBackdropDlg::OnPaint() {
    // The paint DC is built even when minimised, since it validates the window; without that
    // WM_PAINT would keep coming.
    CPaintDC dc(this);
    RECT client;
    GetClientRect(&client);
    if (IsIconic()) {
        SendMessage(WM_ICONERASEBKGND, reinterpret_cast<WPARAM>(dc.GetSafeHdc()), 0);
        const int x = (client.Width() - GetSystemMetrics(SM_CXICON) + 1) / 2;
        const int y = (client.Height() - GetSystemMetrics(SM_CYICON) + 1) / 2;
        dc.DrawIcon(x, y, icon);
        return;
    }
    dc.SetBkColor(BACKDROP_COLOUR);
    // With an opaque background the notice's text cell would cover the shadow drawn just before
    // it.
    dc.SetBkMode(TRANSPARENT);
    DrawNoticeLine(dc, client, TRADEMARK_NOTICE, TRADEMARK_BOTTOM_MARGIN);
    DrawNoticeLine(dc, client, DISCLAIMER_NOTICE, DISCLAIMER_BOTTOM_MARGIN);
}

void CBackdropDlg::OnSysCommand(UINT id, LPARAM lParam) {
    // Windows uses the low four bits of a system command itself, so they are masked off: 0x0013
    // still matches 0x0010.
    if ((id & 0xFFF0) == IDM_ABOUTBOX) {
        CAboutDlg about;
        about.DoModal();
        return;
    }
    CDialog::OnSysCommand(id, lParam);
}

HBRUSH CBackdropDlg::OnCtlColor(CDC* dc, CWnd* window, UINT ctlColor) {
    if (ctlColor == CTLCOLOR_DLG) {
        // The brush stays owned by the dialog, which must keep it alive while the window can be
        // painted.
        return backgroundBrush.GetSafeHandle();
    }
    return CDialog::OnCtlColor(dc, window, ctlColor);
}
