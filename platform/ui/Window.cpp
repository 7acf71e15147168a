// CWnd, the system menu and the controls: message routing and window state over the backend.
#include "platform/ui/Window.h"

#include "platform/ui/App.h"
#include "platform/ui/WindowMap.h"

#include <algorithm>
#include <cstring>
#include <unordered_map>

namespace ui {

namespace {

// Routes window messages to C++ objects and keeps the two in step. The bound map finds the object
// for a handle; the temporary map owns the wrappers made for handles that had none. WindowProc
// sends a message to its handler, whose base version usually falls back through Default to
// DefWindowProc, and that acts on the backend. An object either owns its window and destroys it,
// or merely borrows it and lets go, and both ways end in Detach. List and tree controls keep their
// contents in memory here, while buttons and progress bars ask by message.
struct tcWindowMap {
    std::unordered_map<HWND, CWnd*> bound;
    std::unordered_map<HWND, std::unique_ptr<CWnd>> temporary;
};

// Never freed, so that objects destroyed during static destruction can still unbind.
tcWindowMap& Map() {
    static tcWindowMap* map = new tcWindowMap;
    return *map;
}

} // namespace

CWnd* FindBoundWindow(HWND window) {
    auto it = Map().bound.find(window);
    return it == Map().bound.end() ? nullptr : it->second;
}

void BindWindow(HWND window, CWnd* object) {
    // The new binding is stored before the temporary wrapper is erased. The wrapper's destructor
    // calls Detach, which then finds another object bound to the handle and leaves the new entry
    // alone.
    Map().bound[window] = object;
    Map().temporary.erase(window);
}

void UnbindWindow(HWND window) {
    // Removed first, so that a wrapper destroyed by the next erase no longer finds itself bound
    // and does not call back into this function.
    Map().bound.erase(window);
    // May free the temporary object that asked; it touches nothing of itself afterwards.
    Map().temporary.erase(window);
}

// Enters the wrapper in both maps, so further lookups of the handle give the same object. It lives
// until the handle is unbound or bound to another object, and callers must not keep the pointer
// beyond that.
CWnd* TemporaryWindow(HWND window) {
    auto object = std::make_unique<CWnd>();
    CWnd* raw = object.get();
    raw->m_hWnd = window;
    Map().temporary[window] = std::move(object);
    Map().bound[window] = raw;
    return raw;
}

} // namespace ui

// Fails once the window is detached, as the menu has no items of its own and passes them straight
// to the backend. A null text, usual for a separator, becomes an empty string.
BOOL CMenu::AppendMenu(UINT flags, UINT id, const char* text) {
    if (m_window == nullptr || m_window->m_hWnd == nullptr) {
        return FALSE;
    }
    return ui::GetBackend().AppendSystemMenuItem(m_window->m_hWnd, flags, id,
                                                 text != nullptr ? text : "")
               ? TRUE
               : FALSE;
}

CWnd::~CWnd() {
    // Done before the handle test, so the application loses its pointer even to an object that has
    // no window.
    if (CWinApp* app = AfxGetApp(); app != nullptr && app->m_pMainWnd == this) {
        app->m_pMainWnd = nullptr;
    }
    if (m_hWnd == nullptr) {
        return;
    }
    if (m_owned) {
        // Only CWnd's own handlers run now: the derived parts are gone.
        CWnd::DestroyWindow();
    } else {
        Detach();
    }
}

CWnd* CWnd::FromHandle(HWND window) {
    if (window == nullptr) {
        return nullptr;
    }
    if (CWnd* bound = ui::FindBoundWindow(window)) {
        return bound;
    }
    return ui::TemporaryWindow(window);
}

// Takes over a window without owning it, so destroying this object leaves the window in place. A
// handle owned by another object is refused; one held by a temporary wrapper or an earlier
// borrower is rebound to this object.
BOOL CWnd::SubclassWindow(HWND window) {
    if (m_hWnd != nullptr || window == nullptr) {
        return FALSE;
    }
    if (CWnd* other = ui::FindBoundWindow(window); other != nullptr && other->m_owned) {
        return FALSE;
    }
    m_hWnd = window;
    m_owned = false;
    ui::BindWindow(window, this);
    return TRUE;
}

HWND CWnd::UnsubclassWindow() {
    HWND window = m_hWnd;
    Detach();
    return window;
}

void CWnd::AttachOwned(HWND window) {
    m_hWnd = window;
    m_owned = true;
    ui::BindWindow(window, this);
}

void CWnd::Detach() {
    // The members are cleared and the handle kept in a local because UnbindWindow may free this
    // very object; nothing may touch a member after that call.
    HWND window = m_hWnd;
    m_hWnd = nullptr;
    m_owned = false;
    m_systemMenu.reset();
    if (CWinApp* app = AfxGetApp(); app != nullptr && app->m_pMainWnd == this) {
        app->m_pMainWnd = nullptr;
    }
    // Another object may have taken over the handle since, and its binding must survive.
    if (window != nullptr && ui::FindBoundWindow(window) == this) {
        ui::UnbindWindow(window);
    }
}

BOOL CWnd::DestroyWindow() {
    if (m_hWnd == nullptr) {
        return FALSE;
    }
    HWND window = m_hWnd;
    ui::GetBackend().DestroyWindow(window);
    // The object may already have been detached during the backend call, so Detach runs only if
    // the handle is still the same.
    if (m_hWnd == window) {
        Detach();
    }
    return TRUE;
}

LRESULT CWnd::WindowProc(UINT message, WPARAM wParam, LPARAM lParam) {
    switch (message) {
    case WM_COMMAND:
        // A command the handler does not take goes on to DefWindowProc below.
        if (OnCommand(wParam, lParam)) {
            return 0;
        }
        break;
    case WM_SYSCOMMAND:
        OnSysCommand(static_cast<UINT>(wParam), lParam);
        return 0;
    case WM_PAINT:
        OnPaint();
        return 0;
    case WM_CLOSE:
        OnClose();
        return 0;
    case WM_DESTROY:
        OnDestroy();
        return 0;
    default:
        // lParam names the control and wParam the device context. Subtracting the first message
        // gives the kind: WM_CTLCOLORDLG is 0x0136 - 0x0132 = 4, CTLCOLOR_DLG. If lParam is null,
        // the window itself stands in for the control.
        if (message >= WM_CTLCOLORMSGBOX && message <= WM_CTLCOLORSTATIC) {
            CWnd* control = FromHandle(reinterpret_cast<HWND>(lParam));
            HBRUSH brush =
                OnCtlColor(CDC::FromHandle(reinterpret_cast<HDC>(wParam)),
                           control != nullptr ? control : this, message - WM_CTLCOLORMSGBOX);
            return reinterpret_cast<LRESULT>(brush);
        }
        break;
    }
    return DefWindowProc(message, wParam, lParam);
}

// Last stop for a message. What has no case here goes to the backend as a control message, which
// is how the BM_ and PBM_ messages can reach it.
LRESULT CWnd::DefWindowProc(UINT message, WPARAM wParam, LPARAM lParam) {
    if (m_hWnd == nullptr) {
        return 0;
    }
    ui::tcUiBackend& backend = ui::GetBackend();
    switch (message) {
    case WM_SYSCOMMAND:
        // The low four bits are ignored, so 0xF063 counts as 0xF060, SC_CLOSE.
        switch (wParam & 0xFFF0) {
        case SC_CLOSE:
            // Sends WM_CLOSE instead of destroying the window directly, which gives close handling
            // a chance to step in.
            SendMessage(WM_CLOSE);
            break;
        case SC_MINIMIZE:
            ShowWindow(SW_MINIMIZE);
            break;
        case SC_RESTORE:
            ShowWindow(SW_RESTORE);
            break;
        default:
            break;
        }
        return 0;
    case WM_SETTEXT: {
        const char* text = reinterpret_cast<const char*>(lParam);
        backend.SetWindowText(m_hWnd, text != nullptr ? text : "");
        return TRUE;
    }
    case WM_GETTEXT: {
        char* buffer = reinterpret_cast<char*>(lParam);
        // A zero size must be caught here, since wParam - 1 below would wrap around to a huge
        // count.
        if (buffer == nullptr || wParam == 0) {
            return 0;
        }
        std::string text = backend.GetWindowText(m_hWnd);
        // The size includes the terminator: with wParam 5, the text "folder" is copied as "fold"
        // and 4 is returned.
        size_t count = std::min<size_t>(text.size(), wParam - 1);
        std::memcpy(buffer, text.data(), count);
        buffer[count] = '\0';
        return static_cast<LRESULT>(count);
    }
    case WM_ICONERASEBKGND:
        if (wParam != 0) {
            CDC::FromHandle(reinterpret_cast<HDC>(wParam))->EraseIconBackground();
        }
        return 1;
    case WM_CLOSE:
        DestroyWindow();
        return 0;
    default:
        if (message >= WM_CTLCOLORMSGBOX && message <= WM_CTLCOLORSTATIC) {
            return 0; // no brush: the system colours
        }
        return backend.SendControlMessage(m_hWnd, message, wParam, lParam);
    }
}

// Repeats the message stored in m_current with its original parameters, so values a handler
// changed in its own arguments have no effect.
LRESULT CWnd::Default() {
    return DefWindowProc(m_current.message, m_current.wParam, m_current.lParam);
}

BOOL CWnd::OnCommand(WPARAM, LPARAM) {
    return FALSE;
}

void CWnd::OnSysCommand(UINT, LPARAM) {
    Default();
}

void CWnd::OnPaint() {
    // Constructing and destroying the context begins and ends the paint, even though nothing is
    // drawn.
    CPaintDC dc(this);
}

HBRUSH CWnd::OnCtlColor(CDC*, CWnd*, UINT) {
    // DefWindowProc answers 0 for the colour messages, so the result is a null brush, meaning
    // system colours.
    return reinterpret_cast<HBRUSH>(Default());
}

void CWnd::OnClose() {
    Default();
}

LRESULT CWnd::SendMessage(UINT message, WPARAM wParam, LPARAM lParam) {
    return ui::SendMessage(m_hWnd, message, wParam, lParam);
}

BOOL CWnd::PostMessage(UINT message, WPARAM wParam, LPARAM lParam) {
    if (m_hWnd == nullptr) {
        return FALSE;
    }
    ui::GetBackend().PostMessage(MSG{m_hWnd, message, wParam, lParam});
    return TRUE;
}

BOOL CWnd::ShowWindow(int command) {
    if (m_hWnd == nullptr) {
        return FALSE;
    }
    // Read before the backend call, because the answer is the earlier visibility and not whether
    // the call succeeded.
    BOOL wasVisible = IsWindowVisible();
    ui::GetBackend().ShowWindow(m_hWnd, command);
    return wasVisible;
}

BOOL CWnd::IsWindowVisible() const {
    // Without a window GetStyle gives 0, so the answer is FALSE.
    return (GetStyle() & WS_VISIBLE) != 0 ? TRUE : FALSE;
}

BOOL CWnd::IsIconic() const {
    return m_hWnd != nullptr && ui::GetBackend().IsIconic(m_hWnd) ? TRUE : FALSE;
}

DWORD CWnd::GetStyle() const {
    return m_hWnd != nullptr ? ui::GetBackend().GetStyle(m_hWnd) : 0;
}

BOOL CWnd::ModifyStyle(DWORD remove, DWORD add) {
    if (m_hWnd == nullptr) {
        return FALSE;
    }
    DWORD style = GetStyle();
    // Removal comes first, so a bit named in both arguments ends up set. With style 6, remove 2
    // and add 1 the result is 5. An unchanged style skips the backend and answers FALSE.
    DWORD changed = (style & ~remove) | add;
    if (changed == style) {
        return FALSE;
    }
    ui::GetBackend().SetStyle(m_hWnd, changed);
    return TRUE;
}

void CWnd::GetClientRect(RECT* rect) const {
    if (rect != nullptr) {
        *rect = m_hWnd != nullptr ? ui::GetBackend().GetClientRect(m_hWnd) : RECT{};
    }
}

void CWnd::SetWindowText(const char* text) {
    // Goes through the message path, so a WM_SETTEXT handler sees it; GetWindowText, by contrast,
    // reads the backend directly.
    SendMessage(WM_SETTEXT, 0, reinterpret_cast<LPARAM>(text != nullptr ? text : ""));
}

void CWnd::GetWindowText(std::string& text) const {
    text = m_hWnd != nullptr ? ui::GetBackend().GetWindowText(m_hWnd) : std::string();
}

int CWnd::GetWindowText(char* buffer, int maxCount) const {
    if (buffer == nullptr || maxCount <= 0) {
        return 0;
    }
    std::string text;
    GetWindowText(text);
    // One place is kept for the terminator: maxCount 4 turns "Setup" into "Set" and the answer is
    // 3.
    size_t count = std::min<size_t>(text.size(), static_cast<size_t>(maxCount) - 1);
    std::memcpy(buffer, text.data(), count);
    buffer[count] = '\0';
    return static_cast<int>(count);
}

int CWnd::GetWindowTextLength() const {
    std::string text;
    GetWindowText(text);
    return static_cast<int>(text.size());
}

CWnd* CWnd::GetDlgItem(int id) const {
    if (m_hWnd == nullptr) {
        return nullptr;
    }
    // The result may be a temporary wrapper; an unknown id for which the backend gives null yields
    // null.
    return FromHandle(ui::GetBackend().GetDlgItem(m_hWnd, id));
}

CMenu* CWnd::GetSystemMenu(BOOL) {
    if ((GetStyle() & WS_SYSMENU) == 0) {
        return nullptr;
    }
    // Created on first request and reused. Detach frees it, so the pointer must not be kept past
    // the window's life.
    if (!m_systemMenu) {
        m_systemMenu = std::make_unique<CMenu>(this);
    }
    return m_systemMenu.get();
}

int CWnd::MessageBox(const char* text, const char* caption, UINT type) {
    ui::tcUiBackend& backend = ui::GetBackend();
    // Remembered before the box opens so that the focus can go back to the same window afterwards.
    const HWND hadFocus = m_hWnd != nullptr ? backend.GetFocus(m_hWnd) : nullptr;
    const int answer = backend.MessageBox(m_hWnd, text != nullptr ? text : "",
                                          caption != nullptr ? caption : "Error", type);
    if (m_hWnd != nullptr) {
        RestoreFocus(hadFocus);
    }
    return answer;
}

void CWnd::SetFocus() {
    if (m_hWnd != nullptr) {
        ui::GetBackend().SetFocus(m_hWnd);
    }
}

void CWnd::RestoreFocus(HWND hadFocus) {
    if (hadFocus != nullptr) {
        ui::GetBackend().SetFocus(hadFocus);
    }
}

ui::tcFontSpec CWnd::GetWindowFont() const {
    return {};
}

int CButton::GetCheck() const {
    // The cast is needed because SendMessage is not const.
    return static_cast<int>(const_cast<CButton*>(this)->SendMessage(BM_GETCHECK));
}

void CButton::SetCheck(int check) {
    SendMessage(BM_SETCHECK, static_cast<WPARAM>(check));
}

void CProgressCtrl::SetRange32(int lower, int upper) {
    // A negative limit survives the unsigned wParam: -5 becomes a large value that turns back into
    // -5 when narrowed to int.
    SendMessage(PBM_SETRANGE32, static_cast<WPARAM>(lower), upper);
}

void CProgressCtrl::GetRange(int& lower, int& upper) const {
    auto* self = const_cast<CProgressCtrl*>(this);
    lower = static_cast<int>(self->SendMessage(PBM_GETRANGE, TRUE));
    upper = static_cast<int>(self->SendMessage(PBM_GETRANGE, FALSE));
}

int CProgressCtrl::SetPos(int position) {
    return static_cast<int>(SendMessage(PBM_SETPOS, static_cast<WPARAM>(position)));
}

int CProgressCtrl::GetPos() const {
    return static_cast<int>(const_cast<CProgressCtrl*>(this)->SendMessage(PBM_GETPOS));
}

// Answers the index of the new entry, whose data starts at 0.
int CListItems::AddString(const char* text) {
    m_items.push_back({text != nullptr ? text : "", 0});
    return GetCount() - 1;
}

std::uintptr_t CListItems::GetItemData(int index) const {
    if (index < 0 || index >= GetCount()) {
        // The error is returned in the data's own type, so an entry that stores this same value
        // looks like a failure.
        return static_cast<std::uintptr_t>(CB_ERR);
    }
    return m_items[static_cast<size_t>(index)].data;
}

int CListItems::SetItemData(int index, std::uintptr_t data) {
    if (index < 0 || index >= GetCount()) {
        return CB_ERR;
    }
    m_items[static_cast<size_t>(index)].data = data;
    return 0;
}

int CListItems::SetCurSel(int index) {
    if (index < 0 || index >= GetCount()) {
        // An index out of range clears the selection, so passing -1 deselects on purpose although
        // the answer is CB_ERR.
        m_selection = -1;
        return CB_ERR;
    }
    m_selection = index;
    return index;
}

// A parent owns its children, and the back pointer owns nothing. Since children are held by
// pointer, item handles stay valid when the list grows.
struct TreeItem {
    std::string text;
    TreeItem* parent = nullptr;
    std::vector<std::unique_ptr<TreeItem>> children;
};

CTreeCtrl::CTreeCtrl() : m_root(std::make_unique<TreeItem>()) {}

// Defined here because deleting the root needs the complete TreeItem type.
CTreeCtrl::~CTreeCtrl() = default;

HTREEITEM CTreeCtrl::InsertItem(const char* text, HTREEITEM parent) {
    // A null parent means the hidden root, so top-level items have a parent too and sibling lookup
    // works for them in the same way.
    TreeItem* under = parent != nullptr ? parent : m_root.get();
    auto item = std::make_unique<TreeItem>();
    item->text = text != nullptr ? text : "";
    item->parent = under;
    under->children.push_back(std::move(item));
    return under->children.back().get();
}

HTREEITEM CTreeCtrl::GetRootItem() const {
    // The hidden root is not handed out; the visible root is its first child, or null in an empty
    // tree.
    return GetChildItem(m_root.get());
}

HTREEITEM CTreeCtrl::GetChildItem(HTREEITEM item) const {
    const TreeItem* under = item != nullptr ? item : m_root.get();
    return under->children.empty() ? nullptr : under->children.front().get();
}

HTREEITEM CTreeCtrl::GetNextSiblingItem(HTREEITEM item) const {
    if (item == nullptr || item->parent == nullptr) {
        return nullptr;
    }
    const auto& siblings = item->parent->children;
    // Writing i + 1 < size avoids the wrap of size - 1 on an empty list and stops before the last
    // item, which has no successor. The scan is linear, so walking n siblings takes on the order
    // of n squared steps.
    for (size_t i = 0; i + 1 < siblings.size(); ++i) {
        if (siblings[i].get() == item) {
            return siblings[i + 1].get();
        }
    }
    return nullptr;
}

std::string CTreeCtrl::GetItemText(HTREEITEM item) const {
    return item != nullptr ? item->text : std::string();
}
