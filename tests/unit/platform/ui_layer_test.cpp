// The window layer on the headless backend: dialogs, message routing, the queue, drawing.
#include "platform/ui/Ui.h"
#include "platform/ui/headless/HeadlessBackend.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

namespace {

// Each test gets a new fixture object, so it starts with an empty window list, message queue and
// answer script of its own. While a test runs, the headless backend stands in for the window
// system: tests put in clicks, keys, idle steps and message box answers through it, let the
// dialogs react, then read the outcome from its window records.
class UiLayer : public ::testing::Test {
protected:
    void SetUp() override { ui::SetBackend(&backend); }
    // The layer holds a plain pointer to a member of this fixture, so it is cleared before that
    // member dies. Dialogs local to a test body are gone by then, which means their destructors
    // still find the backend set.
    void TearDown() override { ui::SetBackend(nullptr); }

    ui::tcHeadlessBackend backend;
};

/// A dialog that records what reaches its handlers.
class tcProbeDialog : public CDialog {
public:
    // The template id given here is the one DoModal uses. Create takes its own id, so tests that
    // call it pass the same one again.
    explicit tcProbeDialog(UINT id = IDD_PATHS, CWnd* parent = nullptr) : CDialog(id, parent) {}

    std::vector<std::string> calls;
    CEdit edit;
    CButton next;

    using CDialog::EndDialog;

protected:
    // The probe is also created from templates that lack one or both of these controls, IDD_START
    // having no edit box for example. Binding a control that is absent must therefore not make
    // Create fail.
    void DoDataExchange(CDataExchange* exchange) override {
        DDX_Control(exchange, IDC_CD_PATH_EDIT, edit);
        DDX_Control(exchange, IDC_NEXT, next);
    }
    BOOL OnInitDialog() override {
        calls.push_back("init");
        return CDialog::OnInitDialog();
    }
    // Neither handler calls the base class, so the dialog stays open and one test can collect
    // several commands from it.
    void OnOK() override { calls.push_back("ok"); }
    void OnCancel() override { calls.push_back("cancel"); }
    BOOL OnCommand(WPARAM wParam, LPARAM lParam) override {
        // Next is answered here with TRUE, which marks the command as handled. Other commands go
        // on to the base class, which turns IDOK and IDCANCEL into OnOK and OnCancel.
        if (LOWORD(wParam) == IDC_NEXT) {
            calls.push_back("next");
            return TRUE;
        }
        return CDialog::OnCommand(wParam, lParam);
    }
};

TEST_F(UiLayer, CreateBuildsHiddenDialogWithBoundControlsFromTemplate) {
    tcProbeDialog dialog;
    ASSERT_TRUE(dialog.Create(IDD_PATHS));
    const ui::tcHeadlessWindow* record = backend.Find(dialog.m_hWnd);
    ASSERT_NE(record, nullptr);
    EXPECT_FALSE(record->IsVisible());
    EXPECT_EQ(record->text, "KOV: Halvenmoor Setup -- Select Paths");
    // Comparing the whole list also proves that OnInitDialog ran exactly once and that no command
    // arrived during creation.
    EXPECT_EQ(dialog.calls, std::vector<std::string>{"init"});
    ASSERT_NE(dialog.edit.m_hWnd, nullptr);
    EXPECT_EQ(dialog.edit.m_hWnd, backend.GetDlgItem(dialog.m_hWnd, IDC_CD_PATH_EDIT));

    dialog.edit.SetWindowText("d:\\");
    std::string text;
    dialog.edit.GetWindowText(text);
    EXPECT_EQ(text, "d:\\");
    char small[3];
    // The buffer has room for two characters and the terminator, so the three characters of "d:\"
    // are cut to "d:". The returned 2 does not count the terminator.
    EXPECT_EQ(dialog.edit.GetWindowText(small, sizeof small), 2);
    EXPECT_STREQ(small, "d:");
}

TEST_F(UiLayer, UnknownTemplateIsRefused) {
    tcProbeDialog dialog(999);
    EXPECT_FALSE(dialog.Create(999));
    // Without a template no loop is entered. The -1 is also what a modal loop gives when it ends
    // without EndDialog.
    EXPECT_EQ(dialog.DoModal(), -1);
}

TEST_F(UiLayer, ClicksKeysAndCloseBoxReachTheHandlers) {
    tcProbeDialog dialog;
    ASSERT_TRUE(dialog.Create(IDD_PATHS));
    // The four inputs only put messages in the queue; the handlers run in the dispatch loop below,
    // in the same order. The click and Enter each give "next", Escape and the close box each give
    // "cancel", and "init" comes earlier from Create itself.
    backend.Click(dialog.m_hWnd, IDC_NEXT);
    backend.PressKey(dialog.m_hWnd, VK_RETURN); // the default button is Next
    backend.PressKey(dialog.m_hWnd, VK_ESCAPE);
    backend.ClickCloseBox(dialog.m_hWnd);
    MSG msg;
    // PM_REMOVE takes each message out of the queue. With PM_NOREMOVE the same message would come
    // back and the loop would not end.
    while (PeekMessage(&msg, nullptr, 0, 0, PM_REMOVE)) {
        DispatchMessage(&msg);
    }
    EXPECT_EQ(dialog.calls, (std::vector<std::string>{"init", "next", "next", "cancel", "cancel"}));
}

TEST_F(UiLayer, EnterWithoutDefaultButtonIsOk) {
    tcProbeDialog dialog(IDD_BACKDROP);
    ASSERT_TRUE(dialog.Create(IDD_BACKDROP));
    // This template has no default button, so Enter falls back to IDOK, which reaches OnOK
    // although the dialog has no such button focused.
    backend.PressKey(dialog.m_hWnd, VK_RETURN);
    MSG msg;
    ASSERT_TRUE(PeekMessage(&msg, nullptr, 0, 0, PM_REMOVE));
    DispatchMessage(&msg);
    EXPECT_EQ(dialog.calls.back(), "ok");
}

/// The identifier of a dialog's focus control; 0 when the dialog itself has the focus.
int FocusId(const ui::tcHeadlessBackend& backend, HWND dialog) {
    const ui::tcHeadlessWindow* focus = backend.Find(backend.GetFocus(dialog));
    // A focus handle without a window record gives 0 too, so 0 does not tell "the dialog" from "no
    // focus at all".
    return focus != nullptr ? focus->Id() : 0;
}

TEST_F(UiLayer, FocusStartsOnTheFirstEditBoxElseTheDefaultButtonNeverOnAnotherButton) {
    // Focus and Enter are listed apart because they can differ: on IDD_PATHS the edit box has the
    // focus while Enter still means Next. IDD_INSTALLING has no edit box and no default button, so
    // the dialog keeps the focus and Enter gives IDOK rather than Cancel.
    const struct {
        int templateId;
        int focus; ///< 0: the dialog itself
        int enter; ///< the command Enter gives
    } cases[] = {
        {IDD_START, IDC_NEXT, IDC_NEXT},         // not About, the first button
        {IDD_OPTIONS, IDC_NEXT, IDC_NEXT},       // not the first check box
        {IDD_PATHS, IDC_CD_PATH_EDIT, IDC_NEXT}, // an edit box leaves Enter to Next
        {IDD_CONFIRM, IDC_NEXT, IDC_NEXT},       // not Back
        {IDD_INSTALLING, 0, IDOK},               // not Cancel, its only button
        {IDD_COMPLETED, IDOK, IDOK},
        {IDD_ABOUTBOX, IDOK, IDOK},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.templateId);
        tcProbeDialog dialog(static_cast<UINT>(c.templateId));
        ASSERT_TRUE(dialog.Create(static_cast<UINT>(c.templateId)));
        EXPECT_EQ(FocusId(backend, dialog.m_hWnd), c.focus);
        EXPECT_EQ(backend.EnterCommand(dialog.m_hWnd), c.enter);
        dialog.DestroyWindow();
    }
}

/// A dialog that puts the focus itself and answers FALSE, as a dialog that sets it must.
class tcOwnFocusDialog : public CDialog {
public:
    tcOwnFocusDialog() : CDialog(IDD_CONFIRM) {}

protected:
    BOOL OnInitDialog() override {
        // The base call comes first and its answer is dropped. Returning it would let the layer
        // place the focus itself, and on this template that means Next, as the table in the test
        // above shows.
        CDialog::OnInitDialog();
        GotoDlgCtrl(GetDlgItem(IDC_BACK));
        return FALSE;
    }
};

TEST_F(UiLayer, InitDialogAnsweringFalseKeepsTheFocusItPut) {
    tcOwnFocusDialog dialog;
    ASSERT_TRUE(dialog.Create(IDD_CONFIRM));
    EXPECT_EQ(FocusId(backend, dialog.m_hWnd), IDC_BACK);
}

TEST_F(UiLayer, EnterPressesTheFocusedPushButtonElseTheDefaultOne) {
    tcProbeDialog dialog(IDD_OPTIONS);
    ASSERT_TRUE(dialog.Create(IDD_OPTIONS));
    const HWND page = dialog.m_hWnd;
    // The rows share one dialog and build on each other, so their order matters. The fourth row
    // moves the focus from Cancel back to the dialog; without it Cancel would still take Enter in
    // the fifth. The fifth changes the button styles for good and so comes last.
    const struct {
        const char* what;
        std::function<void()> act;
        int enter;
    } cases[] = {
        {"a click focuses Back", [&] { backend.Click(page, IDC_BACK); }, IDC_BACK},
        {"a focused check box leaves Enter to Next", [&] { backend.Click(page, IDC_MODIFY_ZCFG); },
         IDC_NEXT},
        {"Cancel focused takes Enter itself", [&] { dialog.GetDlgItem(IDCANCEL)->SetFocus(); },
         IDCANCEL},
        {"the dialog itself focused: the default button", [&] { dialog.GotoDlgCtrl(nullptr); },
         IDC_NEXT},
        {"the default moved to Back",
         [&] {
             CWnd* next = dialog.GetDlgItem(IDC_NEXT);
             CWnd* back = dialog.GetDlgItem(IDC_BACK);
             // ModifyStyle takes the bits to remove first and the bits to add second. The style is
             // taken from Next before Back gets it, so there are never two default buttons.
             next->ModifyStyle(BS_DEFPUSHBUTTON, 0);
             back->ModifyStyle(0, BS_DEFPUSHBUTTON);
         },
         IDC_BACK},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        c.act();
        MSG msg;
        // A click posts a command of its own. It is thrown away undispatched, so that the next
        // message read is the one Enter produces.
        while (PeekMessage(&msg, nullptr, 0, 0, PM_REMOVE)) {
        }
        backend.PressKey(page, VK_RETURN);
        ASSERT_TRUE(PeekMessage(&msg, nullptr, 0, 0, PM_REMOVE));
        EXPECT_EQ(msg.message, static_cast<UINT>(WM_COMMAND));
        // A command message carries the control's id in the low word of wParam and the control's
        // window in lParam. Both are checked, so Enter must look just like a click on that button.
        EXPECT_EQ(LOWORD(msg.wParam), static_cast<unsigned>(c.enter));
        EXPECT_EQ(reinterpret_cast<HWND>(msg.lParam), backend.GetDlgItem(page, c.enter));
    }
}

/// A dialog whose Cancel asks first, as the wizard pages do.
class tcAskingDialog : public CDialog {
public:
    tcAskingDialog() : CDialog(IDD_PATHS) {}
    int asked = 0;
    // Public, so the test can call it directly. The answer is ignored and the dialog never closed,
    // which lets one page be asked again and again.
    void OnCancel() override {
        ++asked;
        MessageBox("Sure?", "Cancel Setup?", MB_YESNO);
    }
};

TEST_F(UiLayer, AfterAMessageBoxTheFocusComesBackButNeverToCancel) {
    tcAskingDialog dialog;
    ASSERT_TRUE(dialog.Create(IDD_PATHS));
    const HWND page = dialog.m_hWnd;
    const struct {
        const char* what;
        int focusBefore; ///< 0: the dialog itself
        int focusAfter;
    } cases[] = {
        {"the install box keeps it", IDC_INSTALL_PATH_EDIT, IDC_INSTALL_PATH_EDIT},
        {"Back keeps it", IDC_BACK, IDC_BACK},
        {"Cancel gives way to the first edit box", IDCANCEL, IDC_CD_PATH_EDIT},
        {"the dialog itself: the first edit box", 0, IDC_CD_PATH_EDIT},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        backend.messageBoxAnswers = {IDNO};
        // The box moves the focus on its own: the layer puts it back.
        backend.onMessageBox = [&](const ui::tcMessageBoxRecord&) {
            backend.SetFocus(backend.GetDlgItem(page, IDC_BROWSE_CD));
            return IDNO;
        };
        // A row's 0 stands for the dialog, so the page's own handle is focused instead of a
        // control's.
        backend.SetFocus(c.focusBefore != 0 ? backend.GetDlgItem(page, c.focusBefore) : page);
        dialog.OnCancel();
        EXPECT_EQ(FocusId(backend, page), c.focusAfter);
    }
    // A click on Cancel, No, then Enter: Next, not the question again.
    backend.onMessageBox = nullptr;
    backend.messageBoxAnswers = {IDNO};
    // The click gives Cancel the focus and queues its command; the question is asked only when the
    // loop dispatches it. Afterwards the focus is on the first edit box, which leaves Enter to
    // Next.
    backend.Click(page, IDCANCEL);
    MSG msg;
    while (PeekMessage(&msg, nullptr, 0, 0, PM_REMOVE)) {
        DispatchMessage(&msg);
    }
    EXPECT_EQ(backend.EnterCommand(page), IDC_NEXT);
    // Four direct calls from the table and one through the click.
    EXPECT_EQ(dialog.asked, 5);
}

TEST_F(UiLayer, PeekWithoutRemoveKeepsTheMessageAndPumpConsumesQuit) {
    CWinApp app;
    PostQuitMessage(0);
    MSG msg;
    EXPECT_TRUE(PeekMessage(&msg, nullptr, 0, 0, PM_NOREMOVE));
    EXPECT_EQ(msg.message, WM_QUIT);
    // A null message pointer is allowed when only the presence of a message matters. This second
    // look also shows that the first one left the quit request in place.
    EXPECT_TRUE(PeekMessage(nullptr, nullptr, 0, 0, PM_NOREMOVE));
    // PumpMessage answers FALSE for the quit request and removes it, so the queue is empty on the
    // next line.
    EXPECT_FALSE(app.PumpMessage());
    EXPECT_FALSE(PeekMessage(nullptr, nullptr, 0, 0, PM_NOREMOVE));
}

TEST_F(UiLayer, ModalLoopEndsOnEndDialogAndDestroysTheWindow) {
    tcProbeDialog dialog(IDD_ABOUTBOX);
    HWND seen = nullptr;
    // DoModal does not return until its loop ends, so what the test wants to do meanwhile is
    // handed over as an idle step that runs inside the loop.
    backend.idleSteps.push_back([&] {
        // The handle is copied here because DoModal clears m_hWnd before it returns. The backend
        // keeps the record of a destroyed window, so the copy can still be looked up.
        seen = dialog.m_hWnd;
        EXPECT_TRUE(backend.Find(seen)->IsVisible());
        dialog.EndDialog(42);
    });
    EXPECT_EQ(dialog.DoModal(), 42);
    EXPECT_EQ(dialog.m_hWnd, nullptr);
    EXPECT_TRUE(backend.Find(seen)->destroyed);
    EXPECT_FALSE(backend.ranDry);
}

TEST_F(UiLayer, QuitRequestEndsNestedModalLoopsOneAfterTheOther) {
    tcProbeDialog outer(IDD_BACKDROP);
    tcProbeDialog inner(IDD_ABOUTBOX);
    intptr_t innerResult = 0;
    // The outer loop runs this step, which queues a second step and enters the inner loop. That
    // loop runs the second step, meets the quit request, posts it again and returns -1; the outer
    // loop then ends on the repeated request.
    backend.idleSteps.push_back([&] {
        backend.idleSteps.push_back([] { PostQuitMessage(0); });
        innerResult = inner.DoModal();
    });
    EXPECT_EQ(outer.DoModal(), -1);
    EXPECT_EQ(innerResult, -1);
    EXPECT_FALSE(backend.ranDry); // the outer loop met the request posted again
    EXPECT_TRUE(backend.Queue().empty());
}

TEST_F(UiLayer, ModalLoopWithNothingToDoEndsAndSaysSo) {
    tcProbeDialog dialog(IDD_ABOUTBOX);
    EXPECT_EQ(dialog.DoModal(), -1);
    // Quit also gives -1, so this flag is what tells a loop that ran out of messages and steps
    // from one that was asked to stop. A test with a forgotten step thus fails instead of hanging.
    EXPECT_TRUE(backend.ranDry);
}

TEST_F(UiLayer, EndDialogOnModelessDialogHidesIt) {
    tcProbeDialog dialog;
    ASSERT_TRUE(dialog.Create(IDD_PATHS));
    dialog.ShowWindow(SW_SHOW);
    dialog.EndDialog(IDCANCEL);
    EXPECT_FALSE(dialog.IsWindowVisible());
    // A modeless dialog is only hidden: its window lives on until DestroyWindow is called.
    EXPECT_NE(dialog.m_hWnd, nullptr);
}

TEST_F(UiLayer, DestroyingOwnerDestroysOwnedDialogsAndReleasesTheirObjects) {
    tcProbeDialog owner(IDD_BACKDROP);
    ASSERT_TRUE(owner.Create(IDD_BACKDROP));
    tcProbeDialog page;
    ASSERT_TRUE(page.Create(IDD_PATHS, &owner));
    // The handle is saved first, since destroying the owner clears page.m_hWnd.
    HWND pageWindow = page.m_hWnd;
    EXPECT_TRUE(owner.DestroyWindow());
    EXPECT_EQ(page.m_hWnd, nullptr);
    // The release goes down to bound controls: the edit member lets go of its handle too, so no
    // object on the stack keeps the handle of a dead window.
    EXPECT_EQ(page.edit.m_hWnd, nullptr);
    EXPECT_TRUE(backend.Find(pageWindow)->destroyed);
    EXPECT_EQ(CWnd::FromHandle(nullptr), nullptr);
}

TEST_F(UiLayer, ControlStateMessages) {
    tcProbeDialog dialog(IDD_OPTIONS);
    ASSERT_TRUE(dialog.Create(IDD_OPTIONS));
    CButton box;
    ASSERT_TRUE(box.SubclassWindow(backend.GetDlgItem(dialog.m_hWnd, IDC_MODIFY_ZCFG)));
    box.SetCheck(BST_CHECKED);
    EXPECT_EQ(box.GetCheck(), 1);
    box.UnsubclassWindow();

    tcProbeDialog installing(IDD_INSTALLING);
    ASSERT_TRUE(installing.Create(IDD_INSTALLING));
    CProgressCtrl bar;
    ASSERT_TRUE(bar.SubclassWindow(backend.GetDlgItem(installing.m_hWnd, IDC_FILE_BAR)));
    bar.SetRange32(0, 540393000); // 32-bit limits are kept whole
    // SetPos returns the position before the call, 0 for a new bar. The value is far above 65535,
    // so passing it through a 16-bit half would show up in the next line.
    EXPECT_EQ(bar.SetPos(270000000), 0);
    EXPECT_EQ(bar.GetPos(), 270000000);
    // Both start at -1, a value the range does not contain, so the checks prove that GetRange
    // wrote each of them.
    int low = -1;
    int high = -1;
    bar.GetRange(low, high);
    EXPECT_EQ(low, 0);
    EXPECT_EQ(high, 540393000);
}

TEST_F(UiLayer, SystemMenuOnlyForWindowsThatHaveOne) {
    tcProbeDialog dialog(IDD_BACKDROP);
    ASSERT_TRUE(dialog.Create(IDD_BACKDROP));
    CMenu* menu = dialog.GetSystemMenu(FALSE);
    ASSERT_NE(menu, nullptr);
    EXPECT_TRUE(menu->AppendMenu(MF_SEPARATOR));
    EXPECT_TRUE(menu->AppendMenu(MF_STRING, 0x10, "&About"));
    // The recorded menu starts empty and the separator counts as an entry, which puts "&About" at
    // index 1.
    ASSERT_EQ(backend.Find(dialog.m_hWnd)->systemMenu.size(), 2u);
    EXPECT_EQ(backend.Find(dialog.m_hWnd)->systemMenu[1].text, "&About");

    CWnd* text = dialog.GetDlgItem(IDC_STATIC); // the title bitmap: a control, no menu
    ASSERT_NE(text, nullptr);
    EXPECT_EQ(text->GetSystemMenu(FALSE), nullptr);
}

TEST_F(UiLayer, MessageBoxesOfTheLayerAndOfWin32GoToTheBackend) {
    tcProbeDialog dialog;
    ASSERT_TRUE(dialog.Create(IDD_PATHS));
    // Only one answer is scripted. The first box uses it up; the second gets the default IDOK and
    // is recorded as not scripted.
    backend.messageBoxAnswers = {IDNO};
    EXPECT_EQ(dialog.MessageBox("Sure?", "Cancel Setup?", MB_ICONWARNING | MB_YESNO), IDNO);
    EXPECT_EQ(win32::MessageBoxA(nullptr, "No recorded errors.", nullptr, MB_OK), IDOK);
    ASSERT_EQ(backend.messageBoxes.size(), 2u);
    EXPECT_EQ(backend.messageBoxes[0].owner, dialog.m_hWnd);
    EXPECT_EQ(backend.messageBoxes[0].type, MB_ICONWARNING | MB_YESNO);
    // A null caption becomes "Error", as Win32 does it.
    EXPECT_EQ(backend.messageBoxes[1].caption, "Error");
    EXPECT_FALSE(backend.messageBoxes[1].scripted);
}

TEST_F(UiLayer, PaintRecordsTextWithTheContextState) {
    class tcPainter : public CDialog {
    public:
        tcPainter() : CDialog(IDD_BACKDROP) {}
        CFont font;
        CSize extent;

    protected:
        void OnPaint() override {
            CPaintDC dc(this);
            // Measured before SelectObject, so the dialog's template font counts and not the 8
            // point one: three characters of 14 pixels make 42, with a height of 29.
            extent = dc.GetTextExtent("abc"); // the template font: 18 points
            dc.SetBkMode(TRANSPARENT);
            dc.SelectObject(&font);
            dc.SetTextColor(RGB(192, 192, 192));
            dc.TextOut(5, 6, "Hello");
            dc.DrawIcon(1, 2, AfxGetApp()->LoadIcon(IDR_MAINFRAME));
        }
    };
    // The application object has to exist before the paint, because OnPaint loads its icon through
    // AfxGetApp.
    CWinApp app;
    tcPainter painter;
    // The size is in tenths of a point, so 80 means 8 points.
    ASSERT_TRUE(painter.font.CreatePointFont(80, "MS Sans Serif", nullptr));
    ASSERT_TRUE(painter.Create(IDD_BACKDROP));
    backend.Paint(painter.m_hWnd);
    EXPECT_EQ(painter.extent.cx, 3 * 14);
    EXPECT_EQ(painter.extent.cy, 29);
    const auto& ops = backend.Find(painter.m_hWnd)->lastPaint;
    // Only the text and the icon are recorded. Measuring and changing the context leave no entry,
    // but each entry carries the state that was current when it was drawn.
    ASSERT_EQ(ops.size(), 2u);
    EXPECT_EQ(ops[0].text, "Hello");
    EXPECT_EQ(ops[0].x, 5);
    EXPECT_EQ(ops[0].textColor, 0xC0C0C0u);
    EXPECT_EQ(ops[0].backMode, TRANSPARENT);
    EXPECT_EQ(ops[0].font.pointTenths, 80);
    EXPECT_EQ(ops[1].kind, ui::DrawKind::Icon);
    EXPECT_EQ(ops[1].iconId, IDR_MAINFRAME);
}

TEST_F(UiLayer, BackgroundColourComesFromTheCtlColorHandler) {
    class tcGreen : public CDialog {
    public:
        // The brush is a member because OnCtlColor hands out only its handle, which must stay
        // valid after the handler returns.
        tcGreen() : CDialog(IDD_BACKDROP) { brush.CreateSolidBrush(RGB(0, 64, 0)); }
        CBrush brush;

    protected:
        HBRUSH OnCtlColor(CDC* dc, CWnd* window, UINT kind) override {
            return kind == CTLCOLOR_DLG ? brush.GetSafeHandle()
                                        : CDialog::OnCtlColor(dc, window, kind);
        }
    };
    tcGreen dialog;
    ASSERT_TRUE(dialog.Create(IDD_BACKDROP));
    COLORREF colour = 0;
    ASSERT_TRUE(ui::QueryBackgroundColour(dialog.m_hWnd, nullptr, CTLCOLOR_DLG, colour));
    // A COLORREF keeps red in the lowest byte and green in the next, so green 64 (0x40) reads as
    // 0x4000.
    EXPECT_EQ(colour, 0x4000u);
    HWND title = backend.GetDlgItem(dialog.m_hWnd, IDC_STATIC);
    // For the title control the handler passes on to the base class, whose answer yields no
    // colour, so the query is refused.
    EXPECT_FALSE(ui::QueryBackgroundColour(dialog.m_hWnd, title, CTLCOLOR_STATIC, colour));
}

TEST_F(UiLayer, SystemCommandsMinimiseRestoreAndClose) {
    tcProbeDialog dialog(IDD_BACKDROP);
    ASSERT_TRUE(dialog.Create(IDD_BACKDROP));
    // Maximised first, so that restoring from the icon has to bring back that state and not the
    // normal size.
    dialog.ShowWindow(SW_SHOWMAXIMIZED);
    dialog.SendMessage(WM_SYSCOMMAND, SC_MINIMIZE);
    EXPECT_TRUE(dialog.IsIconic());
    dialog.SendMessage(WM_SYSCOMMAND, SC_RESTORE);
    EXPECT_FALSE(dialog.IsIconic());
    RECT rect;
    dialog.GetClientRect(&rect);
    EXPECT_EQ(rect.right, 1024); // maximised again
    // SendMessage calls the window at once, so the handler has run by the next line without a
    // message loop.
    dialog.SendMessage(WM_SYSCOMMAND, SC_CLOSE);
    EXPECT_EQ(dialog.calls.back(), "cancel");
}

TEST_F(UiLayer, ClientSizeOfADialogFollowsItsTemplateFont) {
    tcProbeDialog dialog;
    ASSERT_TRUE(dialog.Create(IDD_PATHS));
    RECT rect;
    dialog.GetClientRect(&rect);
    // Template sizes are dialog units: a quarter of the font's average character width across, an
    // eighth of its height down. With 6 by 13 pixels for this font, 321 by 199 units become 481 by
    // 323 pixels, fractions dropped.
    EXPECT_EQ(rect.right, 321 * 6 / 4);
    EXPECT_EQ(rect.bottom, 199 * 13 / 8);
}

// The folder browser: what the backend answers and what the two calls make of it.
struct BrowseCase {
    const char* name;
    ui::tcBrowseResult answer;
    bool chosen;
    // What the buffer holds after the first call. The path field below is what it holds after the
    // second, which is again the display name when the conversion fails.
    const char* displayName;
    BOOL hasPath;
    const char* path;
};

class UiBrowse : public UiLayer, public ::testing::WithParamInterface<BrowseCase> {};

TEST_P(UiBrowse, DisplayNameAndPath) {
    const BrowseCase& c = GetParam();
    backend.browseResults.push_back(c.answer);
    // The filler shows whether a call wrote to the buffer: a cancelled browse must leave it as it
    // is.
    char buffer[MAX_PATH] = "untouched";
    BROWSEINFOA info;
    info.pszDisplayName = buffer;
    info.lpszTitle = "Select CD Path";
    info.ulFlags = BIF_RETURNONLYFSDIRS | BIF_DONTGOBELOWDOMAIN;
    LPITEMIDLIST item = SHBrowseForFolderA(&info);
    ASSERT_EQ(item != nullptr, c.chosen);
    EXPECT_STREQ(buffer, c.displayName);
    if (item != nullptr) {
        // The path goes over the display name; a failed conversion leaves the name.
        EXPECT_EQ(SHGetPathFromIDListA(item, buffer), c.hasPath);
        EXPECT_STREQ(buffer, c.path);
        // The item list belongs to the caller, who frees it with the COM task allocator.
        CoTaskMemFree(item);
    }
    ASSERT_EQ(backend.browses.size(), 1u);
    EXPECT_EQ(backend.browses[0].title, "Select CD Path");
    // The two flags are 1 and 2, passed on together unchanged.
    EXPECT_EQ(backend.browses[0].flags, 3u);
}

const std::string LONG_NAME(300, 'x');
// MAX_PATH is 260 and includes the terminator, so 259 of the 300 characters remain. The cases
// below keep a pointer into this string, so it must live as long as the tests do.
const std::string CUT_NAME = LONG_NAME.substr(0, MAX_PATH - 1);

// The backend's answers use host or DOS paths, and the second call gives DOS ones: the host root
// "/" becomes "z:\". In PathTooLong the path has 303 characters, more than the buffer holds, so it
// is refused whole and "x" stays, whereas a long display name is cut to fit.
INSTANTIATE_TEST_SUITE_P(
    Answers, UiBrowse,
    ::testing::Values(
        BrowseCase{"Cancelled", {}, false, "untouched", FALSE, ""},
        BrowseCase{
            "DosFolder", {true, "games", true, "d:\\games"}, true, "games", TRUE, "d:\\games"},
        BrowseCase{"NoFileSystemFolder",
                   {true, "Printers", false, ""},
                   true,
                   "Printers",
                   FALSE,
                   "Printers"},
        BrowseCase{"HostRootIsDriveZ", {true, "/", true, "/"}, true, "/", TRUE, "z:\\"},
        BrowseCase{"PathTooLong", {true, "x", true, "c:\\" + LONG_NAME}, true, "x", FALSE, "x"},
        BrowseCase{"DisplayNameCut",
                   {true, LONG_NAME, false, ""},
                   true,
                   CUT_NAME.c_str(),
                   FALSE,
                   CUT_NAME.c_str()}),
    [](const ::testing::TestParamInfo<BrowseCase>& param) {
        // The name becomes part of the test's name, where GoogleTest accepts only letters, digits
        // and underscores, without duplicates.
        return std::string(param.param.name);
    });

// No backend is set and no window created: these controls keep their items in the objects
// themselves.
TEST(UiListControls, ItemsDataAndSelection) {
    CComboBox combo;
    EXPECT_EQ(combo.AddString("a"), 0);
    EXPECT_EQ(combo.AddString("b"), 1);
    combo.SetItemData(1, 77);
    EXPECT_EQ(combo.GetItemData(1), 77u);
    // An index past the end gives CB_ERR, which is -1 and turns into the largest value in the
    // unsigned return type.
    EXPECT_EQ(combo.GetItemData(5), static_cast<std::uintptr_t>(CB_ERR));
    EXPECT_EQ(combo.SetCurSel(1), 1);
    // Index -1 clears the selection. The call then returns CB_ERR although it did what was asked.
    EXPECT_EQ(combo.SetCurSel(-1), CB_ERR);
    EXPECT_EQ(combo.GetCurSel(), -1);

    CTreeCtrl tree;
    HTREEITEM first = tree.InsertItem("First");
    HTREEITEM second = tree.InsertItem("Second");
    HTREEITEM child = tree.InsertItem("Child", first);
    EXPECT_EQ(tree.GetRootItem(), first);
    EXPECT_EQ(tree.GetNextSiblingItem(first), second);
    // The child inserted last hangs under First, so it does not count as a sibling after Second.
    EXPECT_EQ(tree.GetNextSiblingItem(second), nullptr);
    EXPECT_EQ(tree.GetChildItem(first), child);
    EXPECT_EQ(tree.GetItemText(child), "Child");
}

} // namespace
