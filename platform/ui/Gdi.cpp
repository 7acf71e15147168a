// Brushes, fonts, icons and device contexts over the backend's drawing calls.
#include "platform/ui/Gdi.h"

#include "platform/ui/Window.h"

#include <map>
#include <memory>
#include <set>

namespace {

// Gives brushes, fonts and icons a record on the heap whose address serves as the handle, and
// lists each record's address in one process-wide set. Lookup functions test the address against
// that set before they read the record, so a handle whose record is gone is refused without being
// dereferenced. A device context holds colours, mode and font as plain state; a drawing call
// copies what it needs into a tcDrawOp and hands it to the backend. A context without a window
// handle draws nothing.
struct tcBrushRecord {
    COLORREF colour;
};

struct tcFontRecord {
    ui::tcFontSpec fontSpec;
};

struct tcIconRecord {
    int id;
};

// Live handles; a deleted handle is no longer found, whatever it points at.
std::set<const void*>& LiveObjects() {
    // Allocated once and not freed, so that brushes and fonts with static lifetime can still
    // remove themselves while the program shuts down.
    static auto* live = new std::set<const void*>;
    return *live;
}

} // namespace

CBrush::~CBrush() {
    DeleteObject();
}

// An existing brush is kept and the call refused, so a caller who wants another colour must call
// DeleteObject first.
BOOL CBrush::CreateSolidBrush(COLORREF colour) {
    if (m_hObject != nullptr) {
        return FALSE;
    }
    auto* record = new tcBrushRecord{colour};
    LiveObjects().insert(record);
    m_hObject = reinterpret_cast<HBRUSH>(record);
    return TRUE;
}

// The address leaves the live set before the record is freed, so copies of the handle held
// elsewhere fail in GetBrushColour. Clearing m_hObject makes a second call, such as the
// destructor's, answer FALSE and do nothing.
BOOL CBrush::DeleteObject() {
    if (m_hObject == nullptr) {
        return FALSE;
    }
    auto* record = reinterpret_cast<tcBrushRecord*>(m_hObject);
    LiveObjects().erase(record);
    delete record;
    m_hObject = nullptr;
    return TRUE;
}

CFont::~CFont() {
    DeleteObject();
}

BOOL CFont::CreatePointFont(int pointTenths, const char* face, void* /*device*/) {
    if (m_hObject != nullptr) {
        return FALSE;
    }
    // The inner braces fill tcFontSpec by position, face first and then size, so its field order
    // matters here. A null face is stored as an empty name; a size of 85 means 8.5 points.
    auto* record = new tcFontRecord{{face != nullptr ? face : "", pointTenths}};
    LiveObjects().insert(record);
    m_hObject = reinterpret_cast<HFONT>(record);
    return TRUE;
}

BOOL CFont::DeleteObject() {
    if (m_hObject == nullptr) {
        return FALSE;
    }
    auto* record = reinterpret_cast<tcFontRecord*>(m_hObject);
    LiveObjects().erase(record);
    delete record;
    m_hObject = nullptr;
    return TRUE;
}

namespace ui {

bool GetBrushColour(HBRUSH brush, COLORREF& colour) {
    auto* record = reinterpret_cast<const tcBrushRecord*>(brush);
    // The lookup compares addresses and reads nothing through the pointer. On failure the caller's
    // colour stays as it was.
    if (record == nullptr || LiveObjects().count(record) == 0) {
        return false;
    }
    colour = record->colour;
    return true;
}

bool GetFontSpec(HFONT font, tcFontSpec& fontSpec) {
    auto* record = reinterpret_cast<const tcFontRecord*>(font);
    if (record == nullptr || LiveObjects().count(record) == 0) {
        return false;
    }
    fontSpec = record->fontSpec;
    return true;
}

HICON LoadIconResource(int id) {
    static auto* icons = new std::map<int, std::unique_ptr<tcIconRecord>>;
    const ImageResource* image = FindImageResource(id);
    if (image == nullptr || !image->isIcon) {
        return nullptr;
    }
    // The map owns the record on the heap, so its address stays the same while other icons are
    // added. The resource is checked first, so an id that is no icon gets no slot.
    std::unique_ptr<tcIconRecord>& slot = (*icons)[id];
    if (!slot) {
        slot = std::make_unique<tcIconRecord>(tcIconRecord{id});
        LiveObjects().insert(slot.get());
    }
    return reinterpret_cast<HICON>(slot.get());
}

// Zero doubles as the failure answer, and DrawIcon relies on it to reject null and unknown
// handles.
int GetIconResourceId(HICON icon) {
    auto* record = reinterpret_cast<const tcIconRecord*>(icon);
    if (record == nullptr || LiveObjects().count(record) == 0) {
        return 0;
    }
    return record->id;
}

} // namespace ui

int GetSystemMetrics(int index) {
    switch (index) {
    case SM_CXICON:
    case SM_CYICON:
        return 32;
    default:
        return 0;
    }
}

// Handle and font are copied here, so a later change of the window's font does not reach this
// context. A null window leaves the handle null.
CDC::CDC(CWnd* window)
    : m_hWnd(window != nullptr ? window->m_hWnd : nullptr),
      m_windowFont(window != nullptr ? window->GetWindowFont() : ui::tcFontSpec{}) {}

COLORREF CDC::SetBkColor(COLORREF colour) {
    COLORREF previous = m_backColor;
    m_backColor = colour;
    return previous;
}

int CDC::SetBkMode(int mode) {
    int previous = m_backMode;
    m_backMode = mode;
    return previous;
}

COLORREF CDC::SetTextColor(COLORREF colour) {
    COLORREF previous = m_textColor;
    m_textColor = colour;
    return previous;
}

CFont* CDC::SelectObject(CFont* font) {
    CFont* previous = m_font;
    if (font != nullptr && font->GetSafeHandle() != nullptr) {
        // Keeps a pointer, not a copy: the CFont object must outlive its use in this context.
        m_font = font;
    }
    return previous;
}

ui::tcFontSpec CDC::CurrentFont() const {
    ui::tcFontSpec fontSpec;
    // The handle is looked up again on every call, so a font whose handle was deleted after
    // selection falls back to the window's font.
    if (m_font != nullptr && ui::GetFontSpec(m_font->GetSafeHandle(), fontSpec)) {
        return fontSpec;
    }
    return m_windowFont;
}

CSize CDC::GetTextExtent(std::string_view text) const {
    return ui::GetBackend().GetTextExtent(CurrentFont(), text);
}

BOOL CDC::TextOut(int x, int y, std::string_view text) {
    if (m_hWnd == nullptr) {
        return FALSE;
    }
    ui::tcDrawOp op;
    op.kind = ui::DrawKind::Text;
    op.x = x;
    op.y = y;
    op.text = std::string(text);
    op.textColor = m_textColor;
    op.backColor = m_backColor;
    op.backMode = m_backMode;
    // Resolved through CurrentFont, as in GetTextExtent, so measured and drawn text use the same
    // font.
    op.font = CurrentFont();
    ui::GetBackend().Draw(m_hWnd, op);
    return TRUE;
}

BOOL CDC::DrawIcon(int x, int y, HICON icon) {
    int id = ui::GetIconResourceId(icon);
    if (m_hWnd == nullptr || id == 0) {
        return FALSE;
    }
    ui::tcDrawOp op;
    op.kind = ui::DrawKind::Icon;
    op.x = x;
    op.y = y;
    op.iconId = id;
    ui::GetBackend().Draw(m_hWnd, op);
    return TRUE;
}

void CDC::EraseIconBackground() {
    if (m_hWnd == nullptr) {
        return;
    }
    ui::tcDrawOp op;
    op.kind = ui::DrawKind::IconBackground;
    op.backColor = m_backColor;
    ui::GetBackend().Draw(m_hWnd, op);
}

CPaintDC::CPaintDC(CWnd* window) : CDC(window) {
    if (m_hWnd != nullptr) {
        ui::GetBackend().BeginPaint(m_hWnd);
    }
}

CPaintDC::~CPaintDC() {
    // Tests the same handle as the constructor, so EndPaint is called just when BeginPaint was.
    if (m_hWnd != nullptr) {
        ui::GetBackend().EndPaint(m_hWnd);
    }
}
