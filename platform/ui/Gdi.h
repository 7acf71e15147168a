// Drawing objects of the window layer: brushes, fonts, icons and device contexts.
#pragma once

#include "platform/ui/Backend.h"
#include "platform/ui/WinTypes.h"

#include <string_view>

class CWnd;

/// A solid brush. The handle lives until DeleteObject or the destructor.
class CBrush {
public:
    CBrush() = default;
    ~CBrush();
    CBrush(const CBrush&) = delete;
    CBrush& operator=(const CBrush&) = delete;

    /// Creates the brush (replacing a previous one). FALSE only when one already exists.
    BOOL CreateSolidBrush(COLORREF colour);
    /// Releases the handle; TRUE when there was one.
    BOOL DeleteObject();
    HBRUSH GetSafeHandle() const { return m_hObject; }
    operator HBRUSH() const { return m_hObject; }

private:
    HBRUSH m_hObject = nullptr;
};

/// A font. The handle lives until DeleteObject or the destructor.
class CFont {
public:
    CFont() = default;
    ~CFont();
    CFont(const CFont&) = delete;
    CFont& operator=(const CFont&) = delete;

    /// Creates a font of pointTenths tenths of a point in the face; the device (may be null,
    /// the screen) is not used. FALSE only when one already exists.
    BOOL CreatePointFont(int pointTenths, const char* face, void* device);
    /// Releases the handle; TRUE when there was one.
    BOOL DeleteObject();
    HFONT GetSafeHandle() const { return m_hObject; }
    operator HFONT() const { return m_hObject; }

private:
    HFONT m_hObject = nullptr;
};

namespace ui {
/// The colour of a brush handle; false for null or a deleted brush.
bool GetBrushColour(HBRUSH brush, COLORREF& colour);
/// The face and size of a font handle; false for null or a deleted font.
bool GetFontSpec(HFONT font, tcFontSpec& fontSpec);
/// The icon handle of an icon resource (the same handle for every call), or null when the
/// resource is not an icon. Icon handles are never freed.
HICON LoadIconResource(int id);
/// The resource identifier of an icon handle, or 0.
int GetIconResourceId(HICON icon);
} // namespace ui

/// GetSystemMetrics: SM_CXICON and SM_CYICON are 32; any other index answers 0.
int GetSystemMetrics(int index);

/// A device context for drawing on one window. It keeps the text colour, the background colour
/// and mode and the selected font; drawing calls go to the backend with that state.
class CDC {
public:
    /// A context for the window (its template font selected).
    explicit CDC(CWnd* window);
    virtual ~CDC() = default;
    CDC(const CDC&) = delete;
    CDC& operator=(const CDC&) = delete;

    /// The handle that stands for this context in messages (WM_ICONERASEBKGND, WM_CTLCOLOR*).
    HDC GetSafeHdc() { return reinterpret_cast<HDC>(this); }
    /// The context a handle of GetSafeHdc stands for.
    static CDC* FromHandle(HDC dc) { return reinterpret_cast<CDC*>(dc); }

    /// Each answers the previous value.
    COLORREF SetBkColor(COLORREF colour);
    int SetBkMode(int mode);
    COLORREF SetTextColor(COLORREF colour);
    /// Selects the font (null or a font without handle leaves the selection) and answers the
    /// previously selected font object, which may be null (the window's own font).
    CFont* SelectObject(CFont* font);

    /// Extent of one line in the selected font, as GetTextExtentPoint32A measures it.
    CSize GetTextExtent(std::string_view text) const;
    BOOL TextOut(int x, int y, std::string_view text);
    BOOL DrawIcon(int x, int y, HICON icon);
    /// Fills the background behind a minimised window's icon.
    void EraseIconBackground();

    COLORREF GetTextColor() const { return m_textColor; }
    COLORREF GetBkColor() const { return m_backColor; }
    int GetBkMode() const { return m_backMode; }

protected:
    HWND m_hWnd = nullptr;

private:
    ui::tcFontSpec CurrentFont() const;

    COLORREF m_textColor = RGB(0, 0, 0);
    COLORREF m_backColor = RGB(255, 255, 255);
    int m_backMode = OPAQUE;
    CFont* m_font = nullptr;
    ui::tcFontSpec m_windowFont;
};

/// The context of one WM_PAINT: begins the paint on construction and ends it on destruction.
class CPaintDC : public CDC {
public:
    explicit CPaintDC(CWnd* window);
    ~CPaintDC() override;
};
