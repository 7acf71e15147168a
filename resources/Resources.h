// The user interface's resources as data: dialog templates, the string table, bitmaps and icon.
#pragma once

#include <cstdint>
#include <span>
#include <string_view>

// Resource identifiers. Control identifiers are per template, so one number may carry two names.
inline constexpr int IDD_ABOUTBOX = 100;
inline constexpr int IDS_ABOUTBOX = 101;
inline constexpr int IDR_MAINFRAME = 128; ///< the application icon (32 x 32 and 16 x 16)
inline constexpr int IDB_BANNER = 132;    ///< page banner, 480 x 64, 256 colours
inline constexpr int IDD_BACKDROP = 133;
inline constexpr int IDB_TITLE = 134; ///< backdrop title, 382 x 44, 256 colours
inline constexpr int IDD_START = 136;
inline constexpr int IDD_OPTIONS = 137;
inline constexpr int IDD_PATHS = 138;
inline constexpr int IDD_CONFIRM = 139;
inline constexpr int IDD_INSTALLING = 140;
inline constexpr int IDD_COMPLETED = 141;

inline constexpr int IDC_STATIC = -1;       ///< a control nobody addresses
inline constexpr int IDC_OK_BUTTON = 1;     ///< the OK button (IDOK)
inline constexpr int IDC_CANCEL_BUTTON = 2; ///< the Cancel button (IDCANCEL)
inline constexpr int IDC_ABOUT = 3;
inline constexpr int IDC_BACK = 4;
inline constexpr int IDC_TEXT = 1000;
inline constexpr int IDC_INSTALL_PATH_TEXT = 1001;
inline constexpr int IDC_INSTALL_PATH_EDIT = 1003;
inline constexpr int IDC_INSTALL_PATH_GROUP = 1004;
inline constexpr int IDC_ALL_FILES_BAR = 1005;
inline constexpr int IDC_ALL_FILES_LABEL = 1006;
inline constexpr int IDC_FILE_BAR = 1007;
inline constexpr int IDC_FILE_CAPTION = 1008;
inline constexpr int IDC_CD_PATH_EDIT = 1009;
inline constexpr int IDC_CD_PATH_GROUP = 1010;
inline constexpr int IDC_MODIFY_ZCFG = 1011;
inline constexpr int IDC_NEXT = 1012;
inline constexpr int IDC_DESKTOP_SHORTCUT = 1013;
inline constexpr int IDC_BROWSE_CD = 1013;
inline constexpr int IDC_PLAY_WITHOUT_CD = 1014;
inline constexpr int IDC_BROWSE_INSTALL = 1014;
inline constexpr int IDC_INSTALL_PATCH = 1015;
inline constexpr int IDC_RUN_SOUND_SETUP = 1016;

// Window and control styles, with the values the templates were written with.
inline constexpr uint32_t WS_POPUP = 0x80000000;
inline constexpr uint32_t WS_VISIBLE = 0x10000000;
inline constexpr uint32_t WS_CAPTION = 0x00C00000;
inline constexpr uint32_t WS_BORDER = 0x00800000;
inline constexpr uint32_t WS_SYSMENU = 0x00080000;
inline constexpr uint32_t WS_MINIMIZEBOX = 0x00020000;
inline constexpr uint32_t WS_TABSTOP = 0x00010000;
inline constexpr uint32_t DS_MODALFRAME = 0x0080;
inline constexpr uint32_t DS_CENTER = 0x0800;
inline constexpr uint32_t BS_DEFPUSHBUTTON = 0x0001;
inline constexpr uint32_t BS_AUTOCHECKBOX = 0x0003;
inline constexpr uint32_t ES_AUTOHSCROLL = 0x0080;
inline constexpr uint32_t SS_SUNKEN = 0x1000;

/// What a template control is; the backend builds the matching widget.
enum class ControlKind : uint8_t {
    Text,       ///< static text, left aligned
    Bitmap,     ///< static picture of a bitmap resource
    Icon,       ///< static picture of an icon resource
    GroupBox,   ///< a frame with a caption
    PushButton, ///< a push button; BS_DEFPUSHBUTTON in its style makes it the default
    CheckBox,   ///< an automatic check box
    Edit,       ///< a single-line edit box
    Progress,   ///< a progress bar
};

/// One control of a dialog template. Positions and sizes are in dialog units.
struct ControlTemplate {
    int id;                ///< control identifier, IDC_STATIC when nobody addresses it
    ControlKind kind;      ///< widget to build
    std::string_view text; ///< initial text (empty for pictures, edits and bars)
    int x, y, cx, cy;      ///< placement in dialog units
    uint32_t style;        ///< WS_, BS_, ES_ and SS_ bits
    int imageId;           ///< bitmap or icon resource for pictures, else 0
};

/// One dialog template: the frame and its controls in tab order.
struct DialogTemplate {
    int id;                                    ///< resource identifier (IDD_...)
    std::string_view caption;                  ///< title bar text
    int cx, cy;                                ///< client size in dialog units
    std::string_view fontFace;                 ///< template font; sets the dialog units
    int fontPoints;                            ///< template font size in points
    uint32_t style;                            ///< WS_ and DS_ bits; never WS_VISIBLE here
    std::span<const ControlTemplate> controls; ///< in creation (tab) order
};

/// The drawing a window backend makes of a picture where no image file stands in for it.
enum class ImageArt : uint8_t {
    Emblem, ///< a shield bearing one letter (the icon)
    Banner, ///< hills under a sky, the title at the left, a subtitle in the lower right corner
    Title,  ///< the title alone on a transparent ground
};

/// Picture resources: size in pixels; an icon also has a 16 x 16 image.
struct ImageResource {
    int id;                    ///< IDB_... or IDR_MAINFRAME
    bool isIcon;               ///< icon (true) or bitmap (false)
    int width;                 ///< pixels of the largest image
    int height;                ///< pixels of the largest image
    int colours;               ///< palette size
    ImageArt art;              ///< how it is drawn without an image file
    std::string_view title;    ///< Banner, Title: the large text; Emblem: its letter
    std::string_view subtitle; ///< Banner: the small text; empty for the others
};

/// The environment variable naming a folder of image files ("<id>.png") that replace the
/// drawn pictures.
inline constexpr std::string_view IMAGE_FOLDER_VARIABLE = "HMINSTALL_IMAGE_DIR";

/// The template with that identifier, or null when there is none.
const DialogTemplate* FindDialogTemplate(int id);

/// Every dialog template, in identifier order.
std::span<const DialogTemplate> AllDialogTemplates();

/// The string table entry with that identifier; empty when there is none.
std::string_view FindStringResource(int id);

/// The bitmap or icon with that identifier, or null when there is none.
const ImageResource* FindImageResource(int id);

/// The control with that identifier in a template, or null (the first one when several share it).
const ControlTemplate* FindControlTemplate(const DialogTemplate& dialog, int id);
