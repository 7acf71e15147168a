// The dialog templates, string table and picture resources of the installer.
#include "resources/Resources.h"

#include <algorithm>
#include <array>

namespace {

using K = ControlKind;

// Holds the installer's dialogs, strings and pictures as constant tables and looks entries up by
// identifier. The page arrays repeat shared controls such as BANNER and NEXT, and DIALOGS refers
// to those arrays through spans, so they need static storage and must be defined before it. The
// lookups search from the front and return a pointer or view into the tables, which callers must
// not free. A missing identifier gives null, or an empty text for strings.
constexpr uint32_t PAGE_STYLE = WS_POPUP | WS_CAPTION | WS_SYSMENU | DS_CENTER | DS_MODALFRAME;
constexpr uint32_t EDIT_STYLE = ES_AUTOHSCROLL | WS_BORDER | WS_TABSTOP;
constexpr uint32_t BUTTON_STYLE = WS_TABSTOP;
// No template holds more than one control with this style: NEXT on the pages that have it,
// otherwise the OK button. The backdrop and the installing page have none.
constexpr uint32_t DEFAULT_BUTTON_STYLE = WS_TABSTOP | BS_DEFPUSHBUTTON;
// The button type is a number in the low bits, not a set of flags: BS_AUTOCHECKBOX is 3, and 3 &
// BS_DEFPUSHBUTTON is 1. Look at the control's kind before testing for a default button.
constexpr uint32_t CHECK_STYLE = WS_TABSTOP | BS_AUTOCHECKBOX;

// Every page starts with the sunken banner and shares the button row at y = 178.
constexpr ControlTemplate BANNER{IDC_STATIC, K::Bitmap, "", 0, 0, 321, 41, SS_SUNKEN, IDB_BANNER};
// The row is laid out for a page 321 units wide: Back runs from 155 to 205, where Next begins
// without a gap; Next ends at 255, and Cancel takes 263 to 313, which leaves 8 units at the right
// edge.
constexpr ControlTemplate BACK{IDC_BACK, K::PushButton, "< &Back", 155, 178, 50,
                               14,       BUTTON_STYLE,  0};
constexpr ControlTemplate NEXT{IDC_NEXT, K::PushButton,        "&Next >", 205, 178, 50,
                               14,       DEFAULT_BUTTON_STYLE, 0};
constexpr ControlTemplate CANCEL{
    IDC_CANCEL_BUTTON, K::PushButton, "Cancel", 263, 178, 50, 14, BUTTON_STYLE, 0};

// The icon and the texts share IDC_STATIC, so a lookup by that identifier gives the icon, the
// first of them; only the OK button can be singled out.
constexpr std::array ABOUT_CONTROLS{
    ControlTemplate{IDC_STATIC, K::Icon, "", 11, 17, 20, 20, 0, IDR_MAINFRAME},
    ControlTemplate{IDC_STATIC, K::Text, "HMInstall Version 1.0, January 2003", 40, 10, 119, 8, 0,
                    0},
    ControlTemplate{IDC_STATIC, K::Text, "Written by the HMInstall team", 40, 25, 169, 8, 0, 0},
    ControlTemplate{IDC_STATIC, K::Text, "with thanks to every Halvenmoor player", 61, 37, 159, 8,
                    0, 0},
    ControlTemplate{IDC_STATIC, K::Text, "Copyright (C) 2003 the HMInstall team", 40, 51, 119, 8, 0,
                    0},
    ControlTemplate{IDC_OK_BUTTON, K::PushButton, "OK", 178, 7, 50, 14, DEFAULT_BUTTON_STYLE, 0},
};

// These units come from the backdrop's own 18-point Arial, so the same numbers cover more pixels
// here than on a page.
constexpr std::array BACKDROP_CONTROLS{
    ControlTemplate{IDC_STATIC, K::Bitmap, "", 7, 7, 109, 13, 0, IDB_TITLE},
};

// The welcome text has IDC_TEXT instead of IDC_STATIC, so that FindControlTemplate can tell it
// from the banner.
constexpr std::array START_CONTROLS{
    BANNER,
    ControlTemplate{IDC_TEXT, K::Text, "Welcome to the Halvenmoor Installer for Windows.", 16, 48,
                    289, 64, 0, 0},
    ControlTemplate{IDC_ABOUT, K::PushButton, "&About", 16, 178, 50, 14, BUTTON_STYLE, 0},
    NEXT,
    CANCEL,
};

// The check boxes stand 21 units apart, at y = 62, 83, 104, 125 and 146. The last ends at 156,
// clear of the button row at 178. Their order here is the tab order and does not follow the
// identifiers.
constexpr std::array OPTIONS_CONTROLS{
    BANNER,
    ControlTemplate{IDC_TEXT, K::Text, "Select the installation options below.", 16, 48, 289, 12, 0,
                    0},
    ControlTemplate{IDC_MODIFY_ZCFG, K::CheckBox, "Modify the Z.CFG file", 33, 62, 122, 10,
                    CHECK_STYLE, 0},
    ControlTemplate{IDC_DESKTOP_SHORTCUT, K::CheckBox, "Add shortcut to desktop", 33, 83, 122, 10,
                    CHECK_STYLE, 0},
    ControlTemplate{IDC_INSTALL_PATCH, K::CheckBox, "Install the v2.13 patch", 33, 104, 122, 10,
                    CHECK_STYLE, 0},
    ControlTemplate{IDC_PLAY_WITHOUT_CD, K::CheckBox, "Install to play without the CD", 33, 125,
                    122, 10, CHECK_STYLE, 0},
    ControlTemplate{IDC_RUN_SOUND_SETUP, K::CheckBox, "Run Sound Setup", 33, 146, 122, 10,
                    CHECK_STYLE, 0},
    BACK,
    NEXT,
    CANCEL,
};

// The two Browse buttons have the numbers 1013 and 1014, which on the options page mean the
// desktop shortcut and playing without the CD, so a control number means nothing without its
// template. Each edit runs from x = 24 to 254, where its button begins; the button ends at 298,
// inside the group frame that ends at 304.
constexpr std::array PATHS_CONTROLS{
    BANNER,
    ControlTemplate{IDC_TEXT, K::Text,
                    "Select the source CD and destination path where you wish to install "
                    "Halvenmoor.  To select a different directory, enter the path or click Browse "
                    "and choose the folder.",
                    16, 48, 289, 19, 0, 0},
    ControlTemplate{IDC_CD_PATH_GROUP, K::GroupBox, "CD Path", 16, 73, 288, 32, 0, 0},
    ControlTemplate{IDC_CD_PATH_EDIT, K::Edit, "", 24, 84, 230, 12, EDIT_STYLE, 0},
    ControlTemplate{IDC_BROWSE_CD, K::PushButton, "&Browse...", 254, 84, 44, 12, BUTTON_STYLE, 0},
    ControlTemplate{IDC_INSTALL_PATH_GROUP, K::GroupBox, "Installation Path", 16, 111, 288, 32, 0,
                    0},
    ControlTemplate{IDC_INSTALL_PATH_EDIT, K::Edit, "", 24, 123, 230, 12, EDIT_STYLE, 0},
    ControlTemplate{IDC_BROWSE_INSTALL, K::PushButton, "&Browse...", 254, 123, 44, 12, BUTTON_STYLE,
                    0},
    BACK,
    NEXT,
    CANCEL,
};

// The "..." line has an identifier of its own so that it can be addressed. INSTALLING_CONTROLS
// uses the same identifier and placement, which keeps the line in one spot from page to page.
constexpr std::array CONFIRM_CONTROLS{
    BANNER,
    ControlTemplate{IDC_STATIC, K::Text, "You are now ready to install Halvenmoor to", 16, 48, 289,
                    10, 0, 0},
    ControlTemplate{IDC_INSTALL_PATH_TEXT, K::Text, "...", 34, 64, 271, 10, 0, 0},
    ControlTemplate{IDC_STATIC, K::Text,
                    "Press the Next button to continue or the Back button to change the "
                    "installation options.",
                    16, 80, 289, 10, 0, 0},
    BACK,
    NEXT,
    CANCEL,
};

// Cancel is the one button here, at its usual place; without Back and Next the page offers no
// other way to leave it by button.
constexpr std::array INSTALLING_CONTROLS{
    BANNER,
    ControlTemplate{IDC_STATIC, K::Text, "Now installing Halvenmoor to", 16, 48, 289, 10, 0, 0},
    ControlTemplate{IDC_INSTALL_PATH_TEXT, K::Text, "...", 34, 64, 271, 10, 0, 0},
    ControlTemplate{IDC_STATIC, K::Text, "Press the Cancel button to abort the installation.", 16,
                    80, 289, 10, 0, 0},
    ControlTemplate{IDC_FILE_CAPTION, K::Text, "File", 16, 104, 255, 8, 0, 0},
    ControlTemplate{IDC_FILE_BAR, K::Progress, "", 33, 115, 254, 13, WS_BORDER, 0},
    ControlTemplate{IDC_ALL_FILES_LABEL, K::Text, "All Files", 16, 134, 45, 8, 0, 0},
    ControlTemplate{IDC_ALL_FILES_BAR, K::Progress, "", 33, 144, 254, 13, WS_BORDER, 0},
    CANCEL,
};

// The Ok button takes the place that Cancel has on the other pages.
constexpr std::array COMPLETED_CONTROLS{
    BANNER,
    ControlTemplate{IDC_TEXT, K::Text, "Completed installation.", 16, 48, 289, 76, 0, 0},
    ControlTemplate{IDC_OK_BUTTON, K::PushButton, "&Ok", 263, 178, 50, 14, DEFAULT_BUTTON_STYLE, 0},
};

// Dialog units are derived from the font, so another face or size would rescale the controls and
// the frame of each page that uses it.
constexpr std::string_view PAGE_FONT = "MS Sans Serif";

// Keep the rows in ascending identifier order (100, 133, 136 to 141): AllDialogTemplates hands out
// this array as it stands. A new control array has no effect until a row here refers to it.
const std::array DIALOGS{
    DialogTemplate{IDD_ABOUTBOX, "About HMInstall", 235, 82, PAGE_FONT, 8,
                   WS_POPUP | WS_CAPTION | WS_SYSMENU | DS_MODALFRAME, ABOUT_CONTROLS},
    DialogTemplate{IDD_BACKDROP, "KOV : Halvenmor Setup", 160, 96, "Arial", 18,
                   WS_POPUP | WS_CAPTION | WS_SYSMENU | WS_MINIMIZEBOX | DS_CENTER | DS_MODALFRAME,
                   BACKDROP_CONTROLS},
    DialogTemplate{IDD_START, "KOV: Halvenmoor Setup -- Start", 321, 199, PAGE_FONT, 8, PAGE_STYLE,
                   START_CONTROLS},
    DialogTemplate{IDD_OPTIONS, "KOV: Halvenmoor Setup -- Choose Options", 321, 199, PAGE_FONT, 8,
                   PAGE_STYLE, OPTIONS_CONTROLS},
    DialogTemplate{IDD_PATHS, "KOV: Halvenmoor Setup -- Select Paths", 321, 199, PAGE_FONT, 8,
                   PAGE_STYLE, PATHS_CONTROLS},
    DialogTemplate{IDD_CONFIRM, "KOV: Halvenmoor Setup -- Start Install", 321, 199, PAGE_FONT, 8,
                   PAGE_STYLE, CONFIRM_CONTROLS},
    DialogTemplate{IDD_INSTALLING, "KOV: Halvenmoor Setup -- Installing...", 321, 199, PAGE_FONT, 8,
                   PAGE_STYLE, INSTALLING_CONTROLS},
    DialogTemplate{IDD_COMPLETED, "KOV: Halvenmoor Setup -- Completed", 321, 199, PAGE_FONT, 8,
                   PAGE_STYLE, COMPLETED_CONTROLS},
};

struct StringResource {
    int id;
    std::string_view text;
};

constexpr std::array STRINGS{
    StringResource{IDS_ABOUTBOX, "&About HMinstall..."},
};

// Sizes are in pixels, unlike the dialog units of the controls that show the pictures. An imageId
// used in a control above needs a row here, or FindImageResource answers null for it.
constexpr std::array IMAGES{
    ImageResource{IDR_MAINFRAME, true, 32, 32, 16, ImageArt::Emblem, "H", ""},
    ImageResource{IDB_BANNER, false, 480, 64, 256, ImageArt::Banner, "Halvenmoor Setup",
                  "Installer for Windows"},
    ImageResource{IDB_TITLE, false, 382, 44, 256, ImageArt::Title, "Halvenmoor Setup", ""},
};

} // namespace

const DialogTemplate* FindDialogTemplate(int id) {
    auto it = std::find_if(DIALOGS.begin(), DIALOGS.end(),
                           [id](const DialogTemplate& d) { return d.id == id; });
    // Turns the iterator into a plain pointer; it stays valid while the program runs, because the
    // table is never changed.
    return it == DIALOGS.end() ? nullptr : &*it;
}

std::span<const DialogTemplate> AllDialogTemplates() {
    return DIALOGS;
}

std::string_view FindStringResource(int id) {
    for (const StringResource& s : STRINGS) {
        if (s.id == id) {
            return s.text;
        }
    }
    // A caller cannot tell this from an entry whose text is empty, so such an entry should not be
    // added.
    return {};
}

const ImageResource* FindImageResource(int id) {
    auto it = std::find_if(IMAGES.begin(), IMAGES.end(),
                           [id](const ImageResource& r) { return r.id == id; });
    return it == IMAGES.end() ? nullptr : &*it;
}

// The result points into the array behind the dialog's span, not into the dialog object, so it
// outlives a copied DialogTemplate. With IDC_STATIC the wizard pages give their banner.
const ControlTemplate* FindControlTemplate(const DialogTemplate& dialog, int id) {
    auto it = std::find_if(dialog.controls.begin(), dialog.controls.end(),
                           [id](const ControlTemplate& c) { return c.id == id; });
    return it == dialog.controls.end() ? nullptr : &*it;
}
