// Handles, message records and the constants of the window layer, with their classic values.
#pragma once

#include "platform/system.h"
#include "platform/win32.h"
#include "resources/Resources.h"

#include <cstdint>

// The kernel's types and the message-box constants are shared with platform/system.h.
using win32::BOOL;
using win32::DWORD;
using win32::FALSE;
using win32::HWND;
using win32::IDCANCEL;
using win32::IDNO;
using win32::IDOK;
using win32::IDYES;
using win32::MAX_PATH;
using win32::MB_ICONERROR;
using win32::MB_ICONINFORMATION;
using win32::MB_ICONMASK;
using win32::MB_ICONQUESTION;
using win32::MB_ICONWARNING;
using win32::MB_OK;
using win32::MB_OKCANCEL;
using win32::MB_TYPEMASK;
using win32::MB_YESNO;
using win32::TRUE;
using win32::UINT;

using WPARAM = uintptr_t;
using LPARAM = intptr_t;
using LRESULT = intptr_t;
using COLORREF = uint32_t;

// Opaque handles. The layer and the backend hand them out; nobody looks inside.
struct HICON__;
// These structs are declared but not defined here. Their distinct types make the compiler reject a
// font passed where a brush is expected.
struct HBRUSH__;
struct HFONT__;
struct HDC__;
using HICON = HICON__*;
using HBRUSH = HBRUSH__*;
using HFONT = HFONT__*;
using HDC = HDC__*;

// Red sits in the lowest byte: RGB(255, 128, 0) is 0x000080FF. Components are masked to eight
// bits, so 256 becomes 0.
constexpr COLORREF RGB(unsigned r, unsigned g, unsigned b) {
    return (r & 0xFF) | ((g & 0xFF) << 8) | ((b & 0xFF) << 16);
}

struct POINT {
    int x = 0;
    int y = 0;
};

struct SIZE {
    int cx = 0;
    int cy = 0;
};

struct RECT {
    int left = 0;
    int top = 0;
    int right = 0;
    int bottom = 0;
    // The right edge is exclusive: left 10 and right 110 give 100. Swapped edges give a negative
    // width.
    int Width() const { return right - left; }
    int Height() const { return bottom - top; }
};
using CRect = RECT;
using CSize = SIZE;

/// One queued message.
struct MSG {
    // CWnd::PostMessage fills this record by position, so the order of the fields must stay.
    HWND hwnd = nullptr;
    UINT message = 0;
    WPARAM wParam = 0;
    LPARAM lParam = 0;
};

// MAKEWPARAM(5, 1) is 0x00010005. Both halves are cut to 16 bits, and the high one is widened
// before the shift so that the shift works on an unsigned value of pointer width.
constexpr WPARAM MAKEWPARAM(unsigned low, unsigned high) {
    return (low & 0xFFFF) | (static_cast<WPARAM>(high & 0xFFFF) << 16);
}
constexpr unsigned LOWORD(uintptr_t v) {
    return static_cast<unsigned>(v & 0xFFFF);
}
// Reverses MAKEWPARAM for the upper half: 0x00010005 gives 1. Bits above the lowest 32 are
// dropped.
constexpr unsigned HIWORD(uintptr_t v) {
    return static_cast<unsigned>((v >> 16) & 0xFFFF);
}

// Messages.
inline constexpr UINT WM_NULL = 0x0000;
inline constexpr UINT WM_DESTROY = 0x0002;
inline constexpr UINT WM_SETTEXT = 0x000C;
// wParam holds the buffer size including the terminator, lParam the buffer.
inline constexpr UINT WM_GETTEXT = 0x000D;
inline constexpr UINT WM_PAINT = 0x000F;
inline constexpr UINT WM_CLOSE = 0x0010;
inline constexpr UINT WM_QUIT = 0x0012;
// wParam carries the device context handle; the default handling paints through it.
inline constexpr UINT WM_ICONERASEBKGND = 0x0027;
inline constexpr UINT WM_SETICON = 0x0080;
inline constexpr UINT WM_INITDIALOG = 0x0110;
inline constexpr UINT WM_COMMAND = 0x0111;
inline constexpr UINT WM_SYSCOMMAND = 0x0112;
// The seven WM_CTLCOLOR values from here to WM_CTLCOLORSTATIC must stay contiguous, because CWnd
// tests them as a range.
inline constexpr UINT WM_CTLCOLORMSGBOX = 0x0132;
inline constexpr UINT WM_CTLCOLOREDIT = 0x0133;
inline constexpr UINT WM_CTLCOLORLISTBOX = 0x0134;
inline constexpr UINT WM_CTLCOLORBTN = 0x0135;
inline constexpr UINT WM_CTLCOLORDLG = 0x0136;
inline constexpr UINT WM_CTLCOLORSCROLLBAR = 0x0137;
inline constexpr UINT WM_CTLCOLORSTATIC = 0x0138;
inline constexpr UINT WM_USER = 0x0400;
inline constexpr UINT BM_GETCHECK = 0x00F0;
inline constexpr UINT BM_SETCHECK = 0x00F1;
inline constexpr UINT PBM_SETPOS = WM_USER + 2;
inline constexpr UINT PBM_SETRANGE32 = WM_USER + 6;
inline constexpr UINT PBM_GETRANGE = WM_USER + 7; ///< wParam TRUE: low limit, FALSE: high limit
inline constexpr UINT PBM_GETPOS = WM_USER + 8;

// Being zero, a click leaves the high word of WM_COMMAND's wParam empty, so MAKEWPARAM(5,
// BN_CLICKED) is simply 5.
inline constexpr UINT BN_CLICKED = 0;
inline constexpr WPARAM ICON_SMALL = 0;
inline constexpr WPARAM ICON_BIG = 1;
inline constexpr WPARAM BST_UNCHECKED = 0;
inline constexpr WPARAM BST_CHECKED = 1;

// The nCtlColor kinds of OnCtlColor, in the order of the WM_CTLCOLOR messages.
inline constexpr UINT CTLCOLOR_MSGBOX = 0;
// Each kind is its message minus WM_CTLCOLORMSGBOX; here 0x0133 - 0x0132 is 1. Renumbering one
// side alone would hand OnCtlColor the wrong kind.
inline constexpr UINT CTLCOLOR_EDIT = 1;
inline constexpr UINT CTLCOLOR_LISTBOX = 2;
inline constexpr UINT CTLCOLOR_BTN = 3;
inline constexpr UINT CTLCOLOR_DLG = 4;
inline constexpr UINT CTLCOLOR_SCROLLBAR = 5;
inline constexpr UINT CTLCOLOR_STATIC = 6;

// System commands.
inline constexpr UINT SC_MINIMIZE = 0xF020;
// The low four bits of these commands are zero, which lets DefWindowProc mask them off before
// comparing.
inline constexpr UINT SC_CLOSE = 0xF060;
inline constexpr UINT SC_RESTORE = 0xF120;

// Menu item flags.
inline constexpr UINT MF_STRING = 0x0000;
inline constexpr UINT MF_SEPARATOR = 0x0800;

// ShowWindow commands.
inline constexpr int SW_HIDE = 0;
inline constexpr int SW_SHOWNORMAL = 1;
inline constexpr int SW_SHOWMINIMIZED = 2;
inline constexpr int SW_SHOWMAXIMIZED = 3;
inline constexpr int SW_SHOW = 5;
inline constexpr int SW_MINIMIZE = 6;
inline constexpr int SW_RESTORE = 9;

// Background modes and metrics.
inline constexpr int TRANSPARENT = 1;
// The mode a new CDC starts with.
inline constexpr int OPAQUE = 2;
inline constexpr int SM_CXICON = 11;
inline constexpr int SM_CYICON = 12;

// PeekMessage options.
inline constexpr UINT PM_NOREMOVE = 0x0000;
inline constexpr UINT PM_REMOVE = 0x0001;

// Keys the dialog manager turns into commands.
inline constexpr UINT VK_RETURN = 0x0D;
inline constexpr UINT VK_ESCAPE = 0x1B;
