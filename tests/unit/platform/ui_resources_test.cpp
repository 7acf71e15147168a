// The dialog templates, the string table and the picture resources as the wizard expects them.
#include "resources/Resources.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// One wizard page as it should look: its caption and the buttons of its bottom row. Sizes, font,
// style and banner are the same on all of these pages, so they stand in the test body and not in
// the rows.
struct PageCase {
    int id;
    const char* caption;
    std::vector<int> buttons; ///< the push buttons in template order
    int defaultButton;        ///< 0: none
};

class PageTemplates : public ::testing::TestWithParam<PageCase> {};

TEST_P(PageTemplates, FrameBannerAndButtonRow) {
    const PageCase& c = GetParam();
    const DialogTemplate* page = FindDialogTemplate(c.id);
    // An assertion and not an expectation, because the lines below read through the pointer.
    ASSERT_NE(page, nullptr);
    EXPECT_EQ(page->caption, c.caption);
    EXPECT_EQ(page->cx, 321);
    EXPECT_EQ(page->cy, 199);
    EXPECT_EQ(page->fontFace, "MS Sans Serif");
    EXPECT_EQ(page->fontPoints, 8);
    // The whole style is compared, so an extra bit such as WS_VISIBLE or a minimise box fails as
    // well.
    EXPECT_EQ(page->style, WS_POPUP | WS_CAPTION | WS_SYSMENU | DS_CENTER | DS_MODALFRAME);

    // The banner must be the first control in the template, and it spans the full page width of
    // 321 units.
    const ControlTemplate& banner = page->controls.front();
    EXPECT_EQ(banner.kind, ControlKind::Bitmap);
    EXPECT_EQ(banner.imageId, IDB_BANNER);
    EXPECT_EQ(banner.x, 0);
    EXPECT_EQ(banner.y, 0);
    EXPECT_EQ(banner.cx, 321);
    EXPECT_EQ(banner.cy, 41);
    EXPECT_EQ(banner.style & SS_SUNKEN, SS_SUNKEN);

    std::vector<int> buttons;
    int defaultButton = 0;
    for (const ControlTemplate& control : page->controls) {
        // The height 178 marks the bottom row. It keeps out the Browse buttons of IDD_PATHS, which
        // are push buttons too but sit at 84 and 123.
        if (control.kind != ControlKind::PushButton || control.y != 178) {
            continue;
        }
        buttons.push_back(control.id);
        EXPECT_EQ(control.cx, 50);
        EXPECT_EQ(control.cy, 14);
        // This bit test relies on the kind check above: the style values of check boxes use the
        // same low bits, so an automatic check box would pass for a default button.
        if (control.style & BS_DEFPUSHBUTTON) {
            // The variable is still 0 at the first default button found, so only a second one
            // fails here.
            EXPECT_EQ(defaultButton, 0) << "two default buttons";
            defaultButton = control.id;
        }
        // Back covers 155 to 205 and Next starts right there. Next ends at 255, and Cancel follows
        // after a gap of 8, ending at 313, again 8 short of the page edge. Ok shares Cancel's
        // place, as no page listed below has both.
        switch (control.id) {
        case IDC_BACK:
            EXPECT_EQ(control.text, "< &Back");
            EXPECT_EQ(control.x, 155);
            break;
        case IDC_NEXT:
            EXPECT_EQ(control.text, "&Next >");
            EXPECT_EQ(control.x, 205);
            break;
        case IDC_CANCEL_BUTTON:
            EXPECT_EQ(control.text, "Cancel");
            EXPECT_EQ(control.x, 263);
            break;
        case IDC_ABOUT:
            EXPECT_EQ(control.text, "&About");
            EXPECT_EQ(control.x, 16);
            break;
        case IDC_OK_BUTTON:
            EXPECT_EQ(control.text, "&Ok");
            EXPECT_EQ(control.x, 263);
            break;
        // A button that is not known here fails the test instead of slipping through unchecked.
        default:
            ADD_FAILURE() << "unexpected button " << control.id;
        }
    }
    // Order and number count, not just presence: the list is in template order.
    EXPECT_EQ(buttons, c.buttons);
    EXPECT_EQ(defaultButton, c.defaultButton);
}

// The plain numbers 1 and 2 are the standard ids IDOK and IDCANCEL. IDD_INSTALLING expects 0, no
// default button, so Enter cannot press Cancel by default while files are being copied.
INSTANTIATE_TEST_SUITE_P(
    Pages, PageTemplates,
    ::testing::Values(
        PageCase{IDD_START, "KOV: Halvenmoor Setup -- Start", {IDC_ABOUT, IDC_NEXT, 2}, IDC_NEXT},
        PageCase{
            IDD_OPTIONS, "KOV: Halvenmoor Setup -- Choose Options", {4, IDC_NEXT, 2}, IDC_NEXT},
        PageCase{IDD_PATHS, "KOV: Halvenmoor Setup -- Select Paths", {4, IDC_NEXT, 2}, IDC_NEXT},
        PageCase{IDD_CONFIRM, "KOV: Halvenmoor Setup -- Start Install", {4, IDC_NEXT, 2}, IDC_NEXT},
        PageCase{IDD_INSTALLING, "KOV: Halvenmoor Setup -- Installing...", {2}, 0},
        PageCase{IDD_COMPLETED, "KOV: Halvenmoor Setup -- Completed", {1}, 1}));

// One control, found by dialog and id together, since ids repeat between dialogs: 1013 is a check
// box on IDD_OPTIONS and a Browse button on IDD_PATHS. Place and size are in dialog units.
struct ControlCase {
    int dialog;
    int id;
    ControlKind kind;
    const char* text;
    int x, y, cx, cy;
};

class TemplateControls : public ::testing::TestWithParam<ControlCase> {};

TEST_P(TemplateControls, KindTextAndPlace) {
    const ControlCase& c = GetParam();
    const DialogTemplate* dialog = FindDialogTemplate(c.dialog);
    ASSERT_NE(dialog, nullptr);
    const ControlTemplate* control = FindControlTemplate(*dialog, c.id);
    // A missing control ends the case here, before the pointer is read.
    ASSERT_NE(control, nullptr);
    EXPECT_EQ(control->kind, c.kind);
    EXPECT_EQ(control->text, c.text);
    EXPECT_EQ(control->x, c.x);
    EXPECT_EQ(control->y, c.y);
    EXPECT_EQ(control->cx, c.cx);
    EXPECT_EQ(control->cy, c.cy);
}

using K = ControlKind;

// Some rows depend on each other: each path box starts at 24 and is 230 wide, so its Browse button
// at 254 touches it. Moving or widening one means changing the other.
INSTANTIATE_TEST_SUITE_P(
    Controls, TemplateControls,
    ::testing::Values(
        ControlCase{IDD_START, 1000, K::Text, "Welcome to the Halvenmoor Installer for Windows.",
                    16, 48, 289, 64},
        ControlCase{IDD_OPTIONS, 1000, K::Text, "Select the installation options below.", 16, 48,
                    289, 12},
        ControlCase{IDD_OPTIONS, 1011, K::CheckBox, "Modify the Z.CFG file", 33, 62, 122, 10},
        ControlCase{IDD_OPTIONS, 1013, K::CheckBox, "Add shortcut to desktop", 33, 83, 122, 10},
        ControlCase{IDD_OPTIONS, 1015, K::CheckBox, "Install the v2.13 patch", 33, 104, 122, 10},
        ControlCase{IDD_OPTIONS, 1014, K::CheckBox, "Install to play without the CD", 33, 125, 122,
                    10},
        ControlCase{IDD_OPTIONS, 1016, K::CheckBox, "Run Sound Setup", 33, 146, 122, 10},
        ControlCase{IDD_PATHS, 1000, K::Text,
                    "Select the source CD and destination path where you wish to install "
                    "Halvenmoor.  To select a different directory, enter the path or click "
                    "Browse and choose the folder.",
                    16, 48, 289, 19},
        ControlCase{IDD_PATHS, 1010, K::GroupBox, "CD Path", 16, 73, 288, 32},
        ControlCase{IDD_PATHS, 1009, K::Edit, "", 24, 84, 230, 12},
        ControlCase{IDD_PATHS, 1013, K::PushButton, "&Browse...", 254, 84, 44, 12},
        ControlCase{IDD_PATHS, 1004, K::GroupBox, "Installation Path", 16, 111, 288, 32},
        ControlCase{IDD_PATHS, 1003, K::Edit, "", 24, 123, 230, 12},
        ControlCase{IDD_PATHS, 1014, K::PushButton, "&Browse...", 254, 123, 44, 12},
        ControlCase{IDD_CONFIRM, 1001, K::Text, "...", 34, 64, 271, 10},
        ControlCase{IDD_INSTALLING, 1001, K::Text, "...", 34, 64, 271, 10},
        ControlCase{IDD_INSTALLING, 1008, K::Text, "File", 16, 104, 255, 8},
        ControlCase{IDD_INSTALLING, 1007, K::Progress, "", 33, 115, 254, 13},
        ControlCase{IDD_INSTALLING, 1006, K::Text, "All Files", 16, 134, 45, 8},
        ControlCase{IDD_INSTALLING, 1005, K::Progress, "", 33, 144, 254, 13},
        ControlCase{IDD_COMPLETED, 1000, K::Text, "Completed installation.", 16, 48, 289, 76},
        ControlCase{IDD_ABOUTBOX, 1, K::PushButton, "OK", 178, 7, 50, 14},
        ControlCase{IDD_BACKDROP, IDC_STATIC, K::Bitmap, "", 7, 7, 109, 13}));

TEST(OtherResources, BackdropAboutStringAndPictures) {
    const DialogTemplate* backdrop = FindDialogTemplate(IDD_BACKDROP);
    ASSERT_NE(backdrop, nullptr);
    EXPECT_EQ(backdrop->caption, "KOV : Halvenmor Setup");
    EXPECT_EQ(backdrop->cx, 160);
    EXPECT_EQ(backdrop->cy, 96);
    EXPECT_EQ(backdrop->fontFace, "Arial");
    EXPECT_EQ(backdrop->fontPoints, 18);
    // Only this bit is checked, so other style bits of the backdrop may change without failing the
    // test.
    EXPECT_EQ(backdrop->style & WS_MINIMIZEBOX, WS_MINIMIZEBOX);
    EXPECT_EQ(backdrop->controls.front().imageId, IDB_TITLE);

    const DialogTemplate* about = FindDialogTemplate(IDD_ABOUTBOX);
    ASSERT_NE(about, nullptr);
    EXPECT_EQ(about->caption, "About HMInstall");
    EXPECT_EQ(about->cx, 235);
    EXPECT_EQ(about->cy, 82);
    EXPECT_EQ(about->controls.front().kind, ControlKind::Icon);
    // The about box's texts are reached by position, so inserting or moving a control in that
    // template shifts these indexes.
    EXPECT_EQ(about->controls[1].text, "HMInstall Version 1.0, January 2003");
    EXPECT_NE(about->controls[4].text.find("2003"), std::string_view::npos);

    EXPECT_EQ(FindStringResource(IDS_ABOUTBOX), "&About HMinstall...");
    // An unknown string id gives an empty text and no error, whereas an unknown dialog id gives a
    // null pointer, as the check of 135 below shows.
    EXPECT_EQ(FindStringResource(12345), "");

    ASSERT_NE(FindImageResource(IDR_MAINFRAME), nullptr);
    EXPECT_TRUE(FindImageResource(IDR_MAINFRAME)->isIcon);
    // Picture sizes are in pixels, unlike the banner control's 321 by 41, which are dialog units.
    EXPECT_EQ(FindImageResource(IDB_BANNER)->width, 480);
    EXPECT_EQ(FindImageResource(IDB_BANNER)->height, 64);
    EXPECT_EQ(FindImageResource(IDB_TITLE)->width, 382);
    EXPECT_EQ(FindImageResource(IDB_TITLE)->height, 44);
    EXPECT_EQ(FindDialogTemplate(135), nullptr);

    std::vector<int> ids;
    for (const DialogTemplate& dialog : AllDialogTemplates()) {
        ids.push_back(dialog.id);
        // No template may ask to be visible: a created dialog has to stay hidden until ShowWindow
        // is called.
        EXPECT_EQ(dialog.style & WS_VISIBLE, 0u) << dialog.id;
    }
    // The list is exact and in order, so a template added or removed has to be entered here as
    // well.
    EXPECT_EQ(ids, (std::vector<int>{100, 133, 136, 137, 138, 139, 140, 141}));
}

} // namespace
