// The Win32 backend on real windows: the templates in dialog units, input as the layer's
// messages, the focus and the default button, painting and image files, boxes, modality and
// destruction.
#include "win32_support.h"

#include <gtest/gtest.h>

#include <process.h>

#include <cstring>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace gui {
namespace {

namespace w = gui::win32;

using Win32Templates = tcWin32Test;

/// SS_PATHELLIPSIS: a static text of one line shortened in the middle.
constexpr std::uint32_t PATH_ELLIPSIS = 0x8000;

// Gives the window class a control of each kind must report. Pictures are statics and group boxes
// are buttons in Win32, so several kinds share a class and the name alone does not tell them
// apart.
std::string ClassFor(ControlKind kind) {
    switch (kind) {
    case ControlKind::Text:
    case ControlKind::Bitmap:
    case ControlKind::Icon:
        return "Static";
    case ControlKind::GroupBox:
    case ControlKind::PushButton:
    case ControlKind::CheckBox:
        return "Button";
    case ControlKind::Edit:
        return "Edit";
    case ControlKind::Progress:
        return "msctls_progress32";
    }
    // Reached only for a value outside the listed kinds. The empty name equals no window's class,
    // so the comparison fails there.
    return {};
}

TEST_F(Win32Templates, EveryTemplateIsLaidOutInTheDialogManagersUnits) {
    for (const DialogTemplate& dialog : AllDialogTemplates()) {
        SCOPED_TRACE(dialog.caption);
        const HWND handle = Backend().CreateDialogWindow(dialog, nullptr);
        ASSERT_NE(handle, nullptr);
        EXPECT_EQ(w::WindowText(N(handle)), dialog.caption);
        // The template's size is that of the client area; caption and border come on top of it, so
        // the outer window is not compared.
        const w::tcExtent client = w::ClientSize(N(handle));
        EXPECT_EQ((w::tcBox{0, 0, client.cx, client.cy}),
                  w::DialogUnitsToPixels(N(handle), 0, 0, dialog.cx, dialog.cy));
        EXPECT_FALSE(w::IsVisible(N(handle))) << "created hidden";

        // Kept apart from the handle, which no longer leads to a window after the destruction
        // below.
        const w::tWindow real = N(handle);
        const std::vector<w::tWindow> children = w::ChildWindows(real);
        // The loop walks the children and the template's controls by one index, so the counts must
        // agree before it starts; the same order in both is part of what is tested.
        ASSERT_EQ(children.size(), dialog.controls.size());
        for (size_t i = 0; i < children.size(); ++i) {
            const ControlTemplate& control = dialog.controls[i];
            SCOPED_TRACE("control " + std::to_string(i) + " " + std::string(control.text));
            w::tWindow child = children[i];
            EXPECT_EQ(w::ClassName(child), ClassFor(control.kind));
            // IDC_STATIC is the common identifier for controls nobody addresses, and several in a
            // dialog may carry it, so a lookup by it could not name this one.
            if (control.id != IDC_STATIC) {
                EXPECT_EQ(N(Backend().GetDlgItem(handle, control.id)), child);
            }
            // The dialog manager converts the place and the size each on its own.
            const w::tcBox place = w::DialogUnitsToPixels(real, control.x, control.y, 0, 0);
            // With base units of 6 by 13, an x of 5 and a width of 5 are 7.5 pixels each. Rounded
            // up separately they end at 16, whereas converting the sum of 10 would give 15, one
            // pixel off.
            const w::tcBox size = w::DialogUnitsToPixels(real, 0, 0, control.cx, control.cy);
            const w::tcBox units = {place.left, place.top, place.left + size.right,
                                    place.top + size.bottom};
            const w::tcBox box = w::ControlArea(child);
            if (const ImageResource* image = FindImageResource(control.imageId)) {
                // A picture has the size of its picture and of its sunken edge.
                const int edge = (control.style & SS_SUNKEN) != 0 ? 2 : 0;
                // An icon is always taken as 32 by 32; a bitmap brings its own size. The edge adds
                // 2 in each direction, one pixel for either side, so a sunken picture of 480 by 64
                // takes 482 by 66.
                const int cx = image->isIcon ? 32 : image->width;
                const int cy = image->isIcon ? 32 : image->height;
                EXPECT_EQ(box, (w::tcBox{units.left, units.top, units.left + cx + edge,
                                         units.top + cy + edge}));
            } else {
                EXPECT_EQ(box, units);
                // The text is compared only for controls without a picture.
                EXPECT_EQ(w::WindowText(child), control.text);
            }
            // Only this one bit is compared, as a live window may carry style bits the template
            // does not name.
            EXPECT_EQ(w::GetStyle(child) & WS_TABSTOP, control.style & WS_TABSTOP);
        }
        Backend().DestroyWindow(handle);
        EXPECT_FALSE(w::IsWindow(real));
        // Both sides have to forget the window: the system's one is gone and the layer's handle
        // leads nowhere.
        EXPECT_EQ(N(handle), nullptr);
    }
}

TEST_F(Win32Templates, ThePagesKeepTheDialogUnitsTheyWereLaidOutFor) {
    // At 96 dots an inch the classic dialog face of 8 points has base units of 6 x 13 pixels: a
    // page is then as wide as its banner, whose picture has its size in pixels. A host face of
    // other metrics would make the page wider than the banner (or clip it).
    if (w::ScreenDpi() != 96) {
        // The expected pixels hold only at this density, and the skip ends the test before any
        // dialog is made.
        GTEST_SKIP() << "the screen has " << w::ScreenDpi() << " dots an inch";
    }
    for (const DialogTemplate& dialog : AllDialogTemplates()) {
        if (dialog.fontFace != "MS Sans Serif") {
            continue;
        }
        SCOPED_TRACE(dialog.caption);
        const HWND handle = Backend().CreateDialogWindow(dialog, nullptr);
        ASSERT_NE(handle, nullptr);
        // Four units across and eight down make exactly one base unit, so the box shows the base
        // units directly, without rounding.
        EXPECT_EQ(w::DialogUnitsToPixels(N(handle), 0, 0, 4, 8), (w::tcBox{0, 0, 6, 13}));
        const ControlTemplate& first = dialog.controls.front();
        // The width is compared only for pages that open with the banner; the others are checked
        // for their base units alone.
        if (first.imageId == IDB_BANNER) {
            const w::tcBox banner = w::ControlArea(N(Backend().GetDlgItem(handle, first.id)));
            EXPECT_EQ(banner.right - banner.left, w::ClientSize(N(handle)).cx);
        }
        Backend().DestroyWindow(handle);
    }
}

// Measures each text in its live control, so a font other than the one the templates were laid out
// for shows up as a text that needs more room than its box.
TEST_F(Win32Templates, EveryStaticTextFitsItsBox) {
    for (const DialogTemplate& dialog : AllDialogTemplates()) {
        SCOPED_TRACE(dialog.caption);
        const HWND handle = Backend().CreateDialogWindow(dialog, nullptr);
        ASSERT_NE(handle, nullptr);
        const std::vector<w::tWindow> children = w::ChildWindows(N(handle));
        for (size_t i = 0; i < children.size(); ++i) {
            // The children and the template's controls run in step, so the index picks the kind.
            // Only texts are measured.
            if (dialog.controls[i].kind != ControlKind::Text) {
                continue;
            }
            SCOPED_TRACE(dialog.controls[i].text);
            const w::tcBox needs = w::TextNeeds(children[i]);
            const w::tcExtent box = w::ClientSize(children[i]);
            EXPECT_LE(needs.right, box.cx);
            EXPECT_LE(needs.bottom, box.cy);
            // A text shortened to fit would hide that its box is too small, so the style must not
            // be there.
            EXPECT_EQ(w::GetStyle(children[i]) & PATH_ELLIPSIS, 0u);
        }
        Backend().DestroyWindow(handle);
    }
}

/// A page shown and active, its controls by identifier.
class Win32Input : public tcWin32Test {
public:
    // Looks the control up anew at each call, so it is of use only after page has been set.
    HWND Item(int id) const { return Backend().GetDlgItem(page, id); }
    // Null until a test opens a page. A test that builds its own dialogs leaves it null and
    // TearDown then has nothing to destroy.
    HWND page = nullptr;

protected:
    // Showing and activating a window brings messages of its own. They are pumped and the queue is
    // drained, so that the first message a test reads afterwards was caused by its own input. A
    // failed assertion leaves only this function.
    void Open(int templateId) {
        page = Backend().CreateDialogWindow(*FindDialogTemplate(templateId), nullptr);
        ASSERT_NE(page, nullptr);
        Backend().ShowWindow(page, SW_SHOW);
        w::Pump(100);
        DrainQueue();
    }
    // Runs after a failed assertion as well, so no page is left over for the next test. The page
    // goes first, while the base class has not yet torn anything down.
    void TearDown() override {
        if (page != nullptr) {
            Backend().DestroyWindow(page);
        }
        tcWin32Test::TearDown();
    }
};

// Each case makes one real input and compares the message that comes out of the queue. The message
// is read and not dispatched, so no case changes the page for the next one.
TEST_F(Win32Input, ClicksKeysAndTheCloseBoxBecomeTheLayersMessages) {
    Open(IDD_PATHS);
    struct tcCase {
        const char* what;
        int focus; ///< control given the focus first, 0 for none
        std::function<void(Win32Input&)> act;
        UINT message;
        WPARAM wParam;
    };
    // MAKEWPARAM puts the control's identifier in the low word and the notification in the high
    // one. BN_CLICKED is 0, so a click's wParam is equal to the bare identifier. A key that
    // presses a button has to give the same message as a mouse click on it.
    const std::vector<tcCase> cases = {
        {"a click on Next", 0, [](Win32Input& t) { w::Click(N(t.Item(IDC_NEXT))); }, WM_COMMAND,
         MAKEWPARAM(IDC_NEXT, BN_CLICKED)},
        {"a click on Back", 0, [](Win32Input& t) { w::Click(N(t.Item(IDC_BACK))); }, WM_COMMAND,
         MAKEWPARAM(IDC_BACK, BN_CLICKED)},
        {"Enter in an edit box: the default button", IDC_CD_PATH_EDIT,
         [](Win32Input&) { w::PressKey(w::FocusWindow(), VK_RETURN); }, WM_COMMAND,
         MAKEWPARAM(IDC_NEXT, BN_CLICKED)},
        {"Enter on a focused push button: that button", IDC_BACK,
         [](Win32Input&) { w::PressKey(w::FocusWindow(), VK_RETURN); }, WM_COMMAND,
         MAKEWPARAM(IDC_BACK, BN_CLICKED)},
        {"Escape: Cancel", IDC_INSTALL_PATH_EDIT,
         [](Win32Input&) { w::PressKey(w::FocusWindow(), VK_ESCAPE); }, WM_COMMAND,
         MAKEWPARAM(IDCANCEL, BN_CLICKED)},
        {"the close box", 0, [](Win32Input& t) { w::PostSysCommand(N(t.page), SC_CLOSE); },
         WM_SYSCOMMAND, SC_CLOSE},
    };
    for (const tcCase& c : cases) {
        SCOPED_TRACE(c.what);
        // Enter means something else in an edit box than on a push button, so the key cases set
        // the focus and make sure it has arrived before they press.
        if (c.focus != 0) {
            Backend().SetFocus(Item(c.focus));
            w::Pump(50);
            ASSERT_EQ(L(w::FocusWindow()), Item(c.focus));
        }
        c.act(*this);
        const std::optional<MSG> message = NextMessage();
        ASSERT_TRUE(message.has_value()) << "nothing reached the queue";
        EXPECT_EQ(message->hwnd, page);
        EXPECT_EQ(message->message, c.message);
        EXPECT_EQ(message->wParam, c.wParam);
        if (c.message == WM_COMMAND) {
            // The low word gives the identifier back, and lParam must be the handle of that same
            // control. The close box belongs to no control, so its message is left out of this
            // check.
            EXPECT_EQ(message->lParam, reinterpret_cast<LPARAM>(Item(LOWORD(c.wParam))));
        }
        // Waits briefly for a second message, since an input that was reported twice would
        // otherwise go unnoticed and spoil the next case.
        EXPECT_FALSE(NextMessage(50).has_value()) << "one input, one message";
    }
}

// The message is taken from the queue but never dispatched, so the tick found afterwards was made
// by the control itself and not by a handler of the program.
TEST_F(Win32Input, ACheckBoxTicksItselfAndReportsTheClick) {
    Open(IDD_OPTIONS);
    const HWND box = Item(IDC_MODIFY_ZCFG);
    EXPECT_EQ(Backend().SendControlMessage(box, BM_GETCHECK, 0, 0), LRESULT{BST_UNCHECKED});
    w::Click(N(box));
    const std::optional<MSG> message = NextMessage();
    ASSERT_TRUE(message.has_value());
    EXPECT_EQ(message->wParam, MAKEWPARAM(IDC_MODIFY_ZCFG, BN_CLICKED));
    EXPECT_EQ(Backend().SendControlMessage(box, BM_GETCHECK, 0, 0), LRESULT{BST_CHECKED});
    // Setting the state by message must work in the other direction too and take the tick away
    // again.
    Backend().SendControlMessage(box, BM_SETCHECK, BST_UNCHECKED, 0);
    EXPECT_EQ(Backend().SendControlMessage(box, BM_GETCHECK, 0, 0), LRESULT{BST_UNCHECKED});
}

// Covers the focus in both states of the page: while hidden it can only be remembered, and on
// showing it has to become the real keyboard focus.
TEST_F(Win32Input, AFocusSetWhileHiddenIsTheKeyboardsWhenShownAndMovesTheDefaultLook) {
    page = Backend().CreateDialogWindow(*FindDialogTemplate(IDD_PATHS), nullptr);
    ASSERT_NE(page, nullptr);
    Backend().SetFocus(Item(IDC_BACK));
    // Asks for the focus of this page, which has an answer although the page is hidden and cannot
    // have the keyboard.
    EXPECT_EQ(Backend().GetFocus(page), Item(IDC_BACK));
    Backend().ShowWindow(page, SW_SHOW);
    w::Pump(100);
    EXPECT_EQ(L(w::ActiveWindow()), page);
    EXPECT_EQ(L(w::FocusWindow()), Item(IDC_BACK));
    // The focused push button is drawn as the default, the template's default is not.
    EXPECT_NE(w::GetStyle(N(Item(IDC_BACK))) & BS_DEFPUSHBUTTON, 0u);
    EXPECT_EQ(w::GetStyle(N(Item(IDC_NEXT))) & BS_DEFPUSHBUTTON, 0u);

    // An edit box cannot look like the default button, so with the focus there the look goes back
    // to Next, the button Enter would press.
    Backend().SetFocus(Item(IDC_INSTALL_PATH_EDIT));
    w::Pump(50);
    EXPECT_EQ(L(w::FocusWindow()), Item(IDC_INSTALL_PATH_EDIT));
    EXPECT_EQ(Backend().GetFocus(page), Item(IDC_INSTALL_PATH_EDIT));
    EXPECT_NE(w::GetStyle(N(Item(IDC_NEXT))) & BS_DEFPUSHBUTTON, 0u);
    EXPECT_EQ(w::GetStyle(N(Item(IDC_BACK))) & BS_DEFPUSHBUTTON, 0u);

    // The dialog itself: no control has the focus.
    Backend().SetFocus(page);
    w::Pump(50);
    EXPECT_EQ(Backend().GetFocus(page), nullptr);
}

TEST_F(Win32Input, TheSystemMenuTakesTheAppendedItemAndTheFrameTheIcon) {
    Open(IDD_BACKDROP);
    // Windows uses the low four bits of a system command for itself, so an own command needs them
    // to be zero, as in 0x0010, and must lie below the system's commands, which start at 0xF000.
    constexpr UINT ABOUT_ID = 0x0010;
    EXPECT_TRUE(Backend().AppendSystemMenuItem(page, MF_SEPARATOR, 0, ""));
    EXPECT_TRUE(Backend().AppendSystemMenuItem(page, MF_STRING, ABOUT_ID, "&About HMinstall..."));
    EXPECT_EQ(w::SystemMenuItem(N(page), ABOUT_ID), "&About HMinstall...");
    // The command is posted as the menu would send it, and must come out of the queue with the
    // identifier unchanged.
    w::PostSysCommand(N(page), ABOUT_ID);
    const std::optional<MSG> message = NextMessage();
    ASSERT_TRUE(message.has_value());
    EXPECT_EQ(message->message, WM_SYSCOMMAND);
    EXPECT_EQ(message->wParam, ABOUT_ID);

    const HICON icon = ui::LoadIconResource(IDR_MAINFRAME);
    ASSERT_NE(icon, nullptr);
    // WM_SETICON answers the icon that was set before. The first call finds none and answers 0;
    // the second, with the same icon, must answer what the first one set.
    EXPECT_EQ(
        Backend().SendControlMessage(page, WM_SETICON, ICON_BIG, reinterpret_cast<LPARAM>(icon)),
        0);
    EXPECT_EQ(
        Backend().SendControlMessage(page, WM_SETICON, ICON_BIG, reinterpret_cast<LPARAM>(icon)),
        reinterpret_cast<LRESULT>(icon))
        << "answers the icon before";
    // The frame must have an icon of its own as well; the answers above could come from a
    // remembered handle alone.
    EXPECT_NE(w::FrameIcon(N(page), true), nullptr);
}

TEST_F(Win32Input, ProgressBarsKeepTheirRangeAndPosition) {
    Open(IDD_INSTALLING);
    const HWND bar = Item(IDC_FILE_BAR);
    // For this message the low end goes in wParam and the high end in lParam, so the range is 0 to
    // 1562.
    Backend().SendControlMessage(bar, PBM_SETRANGE32, 0, 1562);
    // PBM_SETPOS answers the position it replaces: 0 for the fresh bar, then 700 when 800 is set.
    // Only PBM_GETPOS answers the present one.
    EXPECT_EQ(Backend().SendControlMessage(bar, PBM_SETPOS, 700, 0), 0);
    EXPECT_EQ(Backend().SendControlMessage(bar, PBM_SETPOS, 800, 0), 700);
    EXPECT_EQ(Backend().SendControlMessage(bar, PBM_GETPOS, 0, 0), 800);
    // TRUE asks for the low end of the range and FALSE for the high end.
    EXPECT_EQ(Backend().SendControlMessage(bar, PBM_GETRANGE, TRUE, 0), 0);
    EXPECT_EQ(Backend().SendControlMessage(bar, PBM_GETRANGE, FALSE, 0), 1562);
    // Messages that are no control state answer 0 and reach no control.
    EXPECT_EQ(Backend().SendControlMessage(bar, WM_CTLCOLORSTATIC, 0, 0), 0);
}

// The control may change its font or cut the text for display, but the window text must stay what
// the program set. The cases run on one control in turn, so each also shows that the state left by
// the one before is undone.
TEST_F(Win32Input, ATextTooLongForItsLineIsNarrowedOrShortenedInTheMiddleAndStaysWhole) {
    Open(IDD_INSTALLING);
    const HWND caption = Item(IDC_FILE_CAPTION); // one line
    const w::tWindow real = N(caption);
    // Taken from the dialog before any text is set; a control with another font handle has been
    // given the narrower face.
    void* const dialogFont = w::Font(N(page));
    const int width = w::ClientSize(real).cx;
    // A file name in the dialog's font at a share of the box's width.
    const auto nameOfWidth = [width](double share) {
        std::string text = "Copying c:\\halven\\vault2\\";
        // Adds one letter at a time and measures with the file name already attached, so the
        // finished text is the first to reach the wanted share. It overshoots by less than one
        // letter: in a box 200 pixels wide, a share of 0.9 gives a text of 180 pixels or slightly
        // more.
        while (ui::GetBackend().GetTextExtent({"MS Sans Serif", 80}, text + "\\hal00001.dat").cx <
               width * share) {
            text += 'x';
        }
        return text + "\\hal00001.dat";
    };
    struct tcCase {
        const char* what;
        std::string text;
        bool narrowed;
        bool shortened;
    };
    // The shares lie on both sides of each limit: 0.9 needs no help, 1.1 fits with the narrower
    // font, and 1.6 is too long even for that and is cut in the middle as well. The short last
    // text must bring back the dialog's font and drop the ellipsis.
    const tcCase cases[] = {
        {"fits", nameOfWidth(0.9), false, false},
        {"fits narrowed", nameOfWidth(1.1), true, false},
        {"fits nowhere", nameOfWidth(1.6), true, true},
        {"fits again", "File", false, false},
    };
    for (const tcCase& c : cases) {
        SCOPED_TRACE(c.what);
        Backend().SetWindowText(caption, c.text);
        EXPECT_EQ(w::WindowText(real), c.text) << "the window text stays whole";
        EXPECT_EQ(w::Font(real) != dialogFont, c.narrowed);
        EXPECT_EQ((w::GetStyle(real) & PATH_ELLIPSIS) != 0, c.shortened);
        // A shortened text needs more room than it has by definition, so only the others are
        // measured against the width.
        if (!c.shortened) {
            EXPECT_LE(w::TextNeeds(real).right, width);
        } else {
            w::Repaint(N(page));
            SaveScreenshot("text-shortened");
        }
    }
}

/// A dialog in the backdrop's colour that writes a line of text in its paint.
class CPaintedDlg : public CDialog {
public:
    static constexpr COLORREF SURFACE = RGB(0, 64, 0);
    static constexpr COLORREF INK = RGB(255, 255, 0);
    // The brush is made before the window exists, so the first question for the surface's colour
    // already finds it.
    CPaintedDlg() : CDialog(IDD_BACKDROP) { brush.CreateSolidBrush(SURFACE); }
    // Shows that OnPaint was really called; without it a missing text could not be told from a
    // missing paint.
    int paints = 0;

protected:
    void OnPaint() override {
        // The paint context covers the whole function: it begins the paint here and ends it when
        // it goes out of scope.
        CPaintDC dc(this);
        ++paints;
        // Without the transparent mode each letter would be drawn on a box of the background
        // colour and cover the surface.
        dc.SetBkMode(TRANSPARENT);
        dc.SetTextColor(INK);
        dc.TextOut(10, 60, "WWWWWWWW");
    }
    // Only the dialog's own surface gets the brush; for its controls the base class decides. The
    // brush stays with the dialog, because the caller uses the handle after this function has
    // returned.
    HBRUSH OnCtlColor(CDC* dc, CWnd* window, UINT kind) override {
        return kind == CTLCOLOR_DLG ? brush.GetSafeHandle() : CDialog::OnCtlColor(dc, window, kind);
    }

private:
    CBrush brush;
};

TEST_F(Win32Input, TheSurfaceTakesTheLayersColourAndThePaintItsText) {
    CPaintedDlg dialog;
    ASSERT_TRUE(dialog.Create(IDD_BACKDROP));
    dialog.ShowWindow(SW_SHOW);
    w::Repaint(N(dialog.m_hWnd));
    w::Pump(100);
    EXPECT_GT(dialog.paints, 0);
    RECT client;
    dialog.GetClientRect(&client);
    // Four pixels in from the lower right corner, far from the text written at 10, 60.
    EXPECT_EQ(w::PixelAt(N(dialog.m_hWnd), client.right - 4, client.bottom - 4),
              CPaintedDlg::SURFACE);

    const SIZE extent = ui::GetBackend().GetTextExtent(dialog.GetWindowFont(), "WWWWWWWW");
    EXPECT_GT(extent.cx, 0);
    int inked = 0;
    // Counts the pixels of exactly the ink's colour in the box the layer measured, which starts
    // where OnPaint puts the text.
    for (int y = 60; y < 60 + extent.cy; ++y) {
        for (int x = 10; x < 10 + extent.cx; ++x) {
            inked += w::PixelAt(N(dialog.m_hWnd), x, y) == CPaintedDlg::INK ? 1 : 0;
        }
    }
    // Asks for more than one inked pixel per column on average. Letters drawn elsewhere or at
    // another size would leave much of the box empty.
    EXPECT_GT(inked, extent.cx) << "the text was drawn where the layer measured it";

    // The title picture lies on the surface: its corner is the surface, its middle is gold.
    const HWND title = dialog.GetDlgItem(IDC_STATIC)->m_hWnd;
    const w::tcBox box = w::ControlArea(N(title));
    EXPECT_EQ(w::PixelAt(N(dialog.m_hWnd), box.right - 1, box.top), CPaintedDlg::SURFACE);
    dialog.DestroyWindow();
}

TEST_F(Win32Input, AnImageFileInTheImageFolderStandsInForTheDrawnPicture) {
    // The process number in the name keeps test runs at the same time out of each other's folder.
    const std::filesystem::path folder =
        std::filesystem::temp_directory_path() / ("hmimages" + std::to_string(::_getpid()));
    std::filesystem::create_directories(folder);
    constexpr COLORREF RED = RGB(255, 0, 0);
    // Half the banner's size: the file is scaled to the picture.
    ASSERT_TRUE(
        w::WriteSolidPng((folder / (std::to_string(IDB_BANNER) + ".png")).string(), 240, 32, RED));
    const std::string variable(IMAGE_FOLDER_VARIABLE);
    // Set before the page is opened, so that the variable is there when the page's pictures are
    // made.
    ASSERT_EQ(_putenv_s(variable.c_str(), folder.string().c_str()), 0);
    Open(IDD_START);
    w::Repaint(N(page));
    const ImageResource& banner = *FindImageResource(IDB_BANNER);
    // Inside the sunken edge, across the whole picture.
    int red = 0;
    // Starts at 2 to stay clear of the edge and samples every sixteenth pixel along the middle
    // row, so a file that was not stretched to the full width leaves samples of another colour.
    for (int x = 2; x < banner.width; x += 16) {
        red += w::PixelAt(N(page), x, banner.height / 2) == RED ? 1 : 0;
    }
    // The number of samples the loop takes, rounded up. The file is half the banner's size, so the
    // banner is 480 wide: (480 - 2 + 15) / 16 = 30, and all 30 must be red.
    EXPECT_EQ(red, (banner.width - 2 + 15) / 16);
    // An empty value removes the variable from the environment, so later tests see the drawn
    // pictures again.
    _putenv_s(variable.c_str(), "");
    std::error_code ignored;
    // The error code keeps remove_all from throwing, so a file that is still held cannot fail the
    // test.
    std::filesystem::remove_all(folder, ignored);
}

TEST_F(Win32Input, AMessageBoxAnswersTheButtonClickedAndGivesTheOwnerBackItsKeyboard) {
    Open(IDD_START);
    struct tcCase {
        UINT type;
        int click;
    };
    for (const tcCase c :
         {tcCase{MB_YESNO | MB_ICONQUESTION, IDNO}, tcCase{MB_YESNO | MB_ICONWARNING, IDYES},
          tcCase{MB_OKCANCEL, IDCANCEL}, tcCase{MB_OK | MB_ICONERROR, IDOK}}) {
        SCOPED_TRACE(c.click);
        std::string shownText;
        // The message box does not return until it is answered, so the click has to come from a
        // tick that runs while it is open. Ticks before the box appears find nothing and do
        // nothing.
        w::StartTicking(20, [&] {
            if (w::tWindow box = w::FindMessageBox("Question")) {
                shownText = w::MessageBoxText(box);
                w::Click(w::DialogItem(box, c.click));
            }
        });
        // The answer must be the identifier of the button clicked, which differs from case to
        // case, so a fixed answer could not pass.
        EXPECT_EQ(Backend().MessageBox(page, "Go on?", "Question", c.type), c.click);
        w::StopTicking();
        EXPECT_EQ(shownText, "Go on?");
        w::Pump(50);
        EXPECT_EQ(L(w::ActiveWindow()), page);
        // A modal box disables its owner; if it stayed disabled, the page would take no more
        // input.
        EXPECT_TRUE(w::IsEnabled(N(page)));
    }
}

// No owner is passed, yet the shown page must become the owner and be disabled while the dialog is
// up. That is what makes the dialog modal here.
TEST_F(Win32Input, ADialogWithoutOwnerOverShownWindowsIsModalUntilItGoes) {
    Open(IDD_START);
    const HWND about = Backend().CreateDialogWindow(*FindDialogTemplate(IDD_ABOUTBOX), nullptr);
    ASSERT_NE(about, nullptr);
    Backend().ShowWindow(about, SW_SHOW);
    w::Pump(50);
    EXPECT_EQ(L(w::Owner(N(about))), page);
    EXPECT_FALSE(w::IsEnabled(N(page)));
    EXPECT_EQ(L(w::ActiveWindow()), about);
    // Takes the modal state back: the page must be enabled and active again without any call from
    // the test.
    Backend().DestroyWindow(about);
    w::Pump(50);
    EXPECT_TRUE(w::IsEnabled(N(page)));
    EXPECT_EQ(L(w::ActiveWindow()), page);
}

// The Start page is created with the backdrop as its owner, since Windows hides owned windows with
// a minimised owner and shows them again with a restored one.
TEST_F(Win32Input, MinimiseAndRestoreFromTheSystemMenuTakeTheOwnedPagesAlong) {
    CDialog backdrop(IDD_BACKDROP);
    CDialog startPage(IDD_START);
    ASSERT_TRUE(backdrop.Create(IDD_BACKDROP));
    ASSERT_TRUE(startPage.Create(IDD_START, &backdrop));
    backdrop.ShowWindow(SW_SHOWMAXIMIZED);
    startPage.ShowWindow(SW_SHOWNORMAL);
    w::Pump(100);
    // The layer's default processing turns the commands into show states of the backend.
    for (const UINT command : {SC_MINIMIZE, SC_RESTORE}) {
        SCOPED_TRACE(command);
        // Posting only puts the command into the queue. The window changes when the message is
        // dispatched below, so both the report and the handling of it are covered.
        w::PostSysCommand(N(backdrop.m_hWnd), command);
        const std::optional<MSG> message = NextMessage();
        ASSERT_TRUE(message.has_value());
        ASSERT_EQ(message->message, WM_SYSCOMMAND);
        ::DispatchMessage(&*message);
        w::Pump(100);
        const bool minimised = command == SC_MINIMIZE;
        EXPECT_EQ(backdrop.IsIconic() != FALSE, minimised);
        EXPECT_EQ(w::IsVisible(N(startPage.m_hWnd)), !minimised) << "the owned page goes along";
    }
    RECT client;
    backdrop.GetClientRect(&client);
    EXPECT_GT(client.right, startPage.GetTemplate()->cx) << "maximised again";
    backdrop.DestroyWindow();
}

// The backdrop alone is destroyed. The page it owns and a button on that page have to follow, in
// the system and in the objects that stand for them.
TEST_F(Win32Input, DestroyingAWindowTakesItsOwnedWindowsAndControlsWithIt) {
    CDialog backdrop(IDD_BACKDROP);
    CDialog startPage(IDD_START);
    ASSERT_TRUE(backdrop.Create(IDD_BACKDROP));
    ASSERT_TRUE(startPage.Create(IDD_START, &backdrop));
    CButton next;
    // Ties the object to the live button, so that it hears the button's messages and can be seen
    // to lose its window.
    ASSERT_TRUE(next.SubclassWindow(startPage.GetDlgItem(IDC_NEXT)->m_hWnd));
    // The windows and the handle are noted now, because the objects' own handles are null after
    // the destruction and nothing could be asked with them.
    const w::tWindow pageWindow = N(startPage.m_hWnd);
    const w::tWindow nextWindow = N(next.m_hWnd);
    const HWND pageHandle = startPage.m_hWnd;
    EXPECT_EQ(L(w::Owner(pageWindow)), backdrop.m_hWnd);

    backdrop.DestroyWindow();
    EXPECT_EQ(startPage.m_hWnd, nullptr) << "the owned page heard WM_DESTROY";
    EXPECT_EQ(next.m_hWnd, nullptr) << "its control heard WM_DESTROY";
    EXPECT_FALSE(w::IsWindow(pageWindow));
    EXPECT_FALSE(w::IsWindow(nextWindow));
    // A stale handle must be answered with null and not lead to a window that is gone.
    EXPECT_EQ(Backend().GetDlgItem(pageHandle, IDC_NEXT), nullptr) << "a handle it forgot";
}

TEST_F(Win32Input, TheFolderBrowserAnswersNothingOnCancelAndTheSelectedFolderOnOk) {
    Open(IDD_PATHS);
    for (const int click : {IDCANCEL, IDOK}) {
        SCOPED_TRACE(click);
        bool clicked = false;
        // The browser blocks its caller like a message box, so a tick has to answer it. The box is
        // found by whatever caption it shows, as the test does not know the caption beforehand.
        w::StartTicking(50, [&] {
            const std::string caption = w::AnyMessageBoxCaption();
            if (w::tWindow browser = caption.empty() ? nullptr : w::FindMessageBox(caption)) {
                clicked = true;
                w::Click(w::DialogItem(browser, click));
            }
        });
        // Filled with a known word, so that a cancelled browser can be seen to leave the buffer
        // alone. The buffer has MAX_PATH characters, the size the browser requires.
        char name[MAX_PATH] = "unchanged";
        BROWSEINFOA info;
        info.hwndOwner = page;
        info.pszDisplayName = name;
        info.lpszTitle = "Select CD Path";
        info.ulFlags = BIF_RETURNONLYFSDIRS;
        // Comes back only after the click: null for Cancel, otherwise an item list that belongs to
        // the caller.
        LPITEMIDLIST chosen = SHBrowseForFolderA(&info);
        w::StopTicking();
        EXPECT_TRUE(clicked) << "no browser was shown";
        if (click == IDCANCEL) {
            EXPECT_EQ(chosen, nullptr);
            EXPECT_STREQ(name, "unchanged");
        } else {
            ASSERT_NE(chosen, nullptr);
            EXPECT_STRNE(name, "unchanged") << "the chosen folder's display name";
            EXPECT_GT(std::strlen(name), 0u);
        }
        // Gives the item list back in both rounds; after Cancel the pointer is null, which this
        // call accepts.
        CoTaskMemFree(chosen);
        w::Pump(50);
        EXPECT_EQ(L(w::ActiveWindow()), page);
    }
}

} // namespace
} // namespace gui
