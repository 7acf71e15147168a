// The Win32 backend: the layer's records shown as real windows, the window system's input as the
// layer's queued messages.
#include "platform/ui/win32/Win32Backend.h"

#include "platform/ui/Gdi.h"

namespace ui {

namespace {

// Owns the installed backend. SetBackend and native::Initialise are handed its bare pointer, so
// both have to let go of it when the object goes.
std::unique_ptr<tcWin32Backend> g_win32Backend;

/// WS_DISABLED: no template sets it, the layer may.
constexpr DWORD DISABLED_STYLE = 0x08000000;

} // namespace

// The native side gets the backend's pointer before anything else does. If that fails, the pointer
// is withdrawn again before the local unique_ptr deletes the object. A second call while installed
// changes nothing and reports success.
bool InstallWin32Backend() {
    if (g_win32Backend) {
        return true;
    }
    auto backend = std::make_unique<tcWin32Backend>();
    if (!native::Initialise(backend.get())) {
        native::Initialise(nullptr);
        return false;
    }
    g_win32Backend = std::move(backend);
    SetBackend(g_win32Backend.get());
    return true;
}

// Another backend set in the meantime stays in place: only our own registration is cleared. The
// reset has to come before native::Initialise(nullptr), because the destructor still destroys
// windows through the native calls.
void RemoveWin32Backend() {
    if (!g_win32Backend) {
        return;
    }
    if (&GetBackend() == g_win32Backend.get()) {
        SetBackend(nullptr);
    }
    g_win32Backend.reset();
    native::Initialise(nullptr);
}

tcWin32Backend* Win32Backend() {
    return g_win32Backend.get();
}

tcWin32Backend::~tcWin32Backend() {
    // Owned windows go with their owners; what is left goes here, without the layer's messages.
    for (const auto& [handle, record] : m_windows) {
        const auto& window = static_cast<const tcWin32Window&>(*record);
        // Destroying an owner also destroys the windows it owns, so a record reached later in the
        // loop can hold a window that is already gone. Controls are skipped because they go with
        // their dialog.
        if (record->IsDialog() && native::IsWindow(window.window)) {
            native::DestroyWindow(window.window);
        }
    }
}

// The downcasts to tcWin32Window throughout the class rely on records being of this type.
std::unique_ptr<tcWindowRecord> tcWin32Backend::NewRecord() const {
    return std::make_unique<tcWin32Window>();
}

// A record can still be found after its window was destroyed; it counts as absent here, so a null
// answer covers both an unknown and a dead handle.
tcWin32Window* tcWin32Backend::Find(HWND window) {
    tcWindowRecord* record = FindRecord(window);
    return record != nullptr && !record->destroyed ? static_cast<tcWin32Window*>(record) : nullptr;
}

const tcWin32Window* tcWin32Backend::Find(HWND window) const {
    const tcWindowRecord* record = FindRecord(window);
    return record != nullptr && !record->destroyed ? static_cast<const tcWin32Window*>(record)
                                                   : nullptr;
}

// Null for a null, unknown or destroyed handle, which the callers below pass on as "no owner".
native::tWindow tcWin32Backend::NativeWindow(HWND window) const {
    const tcWin32Window* record = Find(window);
    return record != nullptr ? record->window : nullptr;
}

// The way back from a real window to the layer's handle. A window has no entry until
// CreateDialogWindow has made its record, and none once Release has begun to take it down;
// callbacks arriving at those times get null here.
HWND tcWin32Backend::Handle(native::tWindow window) const {
    auto it = m_handles.find(window);
    return it == m_handles.end() ? nullptr : it->second;
}

// The records only supply the candidates; which of them is in front is left to native::Frontmost.
HWND tcWin32Backend::TopmostShown() const {
    std::vector<native::tWindow> dialogs;
    for (const auto& [handle, record] : m_windows) {
        if (record->IsDialog() && !record->destroyed) {
            dialogs.push_back(static_cast<const tcWin32Window&>(*record).window);
        }
    }
    return Handle(native::Frontmost(dialogs));
}

void tcWin32Backend::ActivateTopmost() {
    // Where the system activates nothing (no window manager, or only disabled windows were in
    // line), nothing would have the keyboard.
    if (Handle(native::ActiveWindow()) != nullptr) {
        return;
    }
    if (const tcWin32Window* topmost = Find(TopmostShown())) {
        native::Activate(topmost->window);
    }
}

HWND tcWin32Backend::CreateDialogWindow(const DialogTemplate& dialog, HWND owner) {
    // A dialog without an owner while windows are shown is a modal one run over them (the About
    // box): it belongs to the window in front, as a classic modal dialog takes the main window,
    // and the other windows take no input until it goes.
    const bool modal = owner == nullptr && TopmostShown() != nullptr;
    if (modal) {
        owner = TopmostShown();
    }
    // The real window comes first and the record second: a failure leaves no record to undo, and
    // callbacks during creation find no handle.
    const native::tWindow window = native::CreateDialogWindow(dialog, NativeWindow(owner));
    if (window == nullptr) {
        return nullptr;
    }
    auto& record = static_cast<tcWin32Window&>(AddDialog(dialog, owner));
    record.window = window;
    m_handles[window] = record.handle;
    const std::vector<native::tWindow> children = native::ChildWindows(window);
    // Children and control records are paired by position, so native::ChildWindows has to list
    // them in the order of record.controls. With 3 children and 4 controls the loop stops at i = 3
    // and the fourth control is given no window.
    for (size_t i = 0; i < children.size() && i < record.controls.size(); ++i) {
        static_cast<tcWin32Window&>(*FindRecord(record.controls[i])).window = children[i];
        m_handles[children[i]] = record.controls[i];
    }
    if (modal) {
        for (const auto& [handle, other] : m_windows) {
            const auto& item = static_cast<const tcWin32Window&>(*other);
            if (handle != record.handle && other->IsDialog() && !other->destroyed &&
                native::IsEnabled(item.window)) {
                native::Enable(item.window, false);
                // Only windows that were still enabled are noted. If modal B disabled A and modal
                // C then opens over B, C notes B alone; closing C frees B, while A stays disabled
                // until B goes.
                record.disabled.push_back(handle);
            }
        }
    }
    return record.handle;
}

// The items of a destroyed dialog are not handed out, even while its records can still be found.
HWND tcWin32Backend::GetDlgItem(HWND dialog, int id) const {
    return Find(dialog) != nullptr ? tcBackendBase::GetDlgItem(dialog, id) : nullptr;
}

// Does its work once per dialog: a control, or a dialog whose window is already null, returns at
// once. The order matters: enable the other windows, drop the handle entries, destroy, then look
// for a window to activate.
void tcWin32Backend::Release(tcWindowRecord& record) {
    auto& window = static_cast<tcWin32Window&>(record);
    if (!record.IsDialog() || window.window == nullptr) {
        return;
    }
    // The windows a modal dialog disabled take input again before it goes, so that the system
    // activates its owner rather than some other program's window.
    for (HWND other : window.disabled) {
        if (const tcWin32Window* item = Find(other)) {
            native::Enable(item->window, true);
        }
    }
    // The entries go before native::DestroyWindow, so a callback raised during destruction maps to
    // no handle and posts nothing. FindRecord is used rather than Find because it does not depend
    // on the destroyed mark.
    for (HWND control : record.controls) {
        auto& item = static_cast<tcWin32Window&>(*FindRecord(control));
        m_handles.erase(item.window);
        item.window = nullptr;
    }
    m_handles.erase(window.window);
    native::DestroyWindow(window.window);
    window.window = nullptr;
    ActivateTopmost();
}

void tcWin32Backend::ShowWindow(HWND window, int command) {
    tcWin32Window* record = Find(window);
    if (record == nullptr) {
        return;
    }
    native::ShowWindow(record->window, command);
    if (command == SW_HIDE) {
        record->style &= ~WS_VISIBLE;
    } else {
        // Minimising counts as shown too: a minimised window keeps WS_VISIBLE.
        record->style |= WS_VISIBLE;
    }
    if (record->IsDialog() && command == SW_HIDE) {
        ActivateTopmost();
    }
}

// The visible bit is taken from the real window, the other bits from the record. Without a live
// window the base's answer stands.
DWORD tcWin32Backend::GetStyle(HWND window) const {
    const tcWin32Window* record = Find(window);
    if (record == nullptr) {
        return tcBackendBase::GetStyle(window);
    }
    return (record->style & ~WS_VISIBLE) | (native::IsVisible(record->window) ? WS_VISIBLE : 0);
}

void tcWin32Backend::StyleChanged(tcWindowRecord& record, DWORD changed) {
    const native::tWindow window = static_cast<tcWin32Window&>(record).window;
    if (window == nullptr) {
        return;
    }
    // Only the bits the real window acts on: shown and enabled. Clearing WS_VISIBLE this way
    // hides the window without repainting it, as the classic trick does.
    constexpr DWORD LIVE_BITS = WS_VISIBLE | DISABLED_STYLE;
    if ((changed & LIVE_BITS) != 0) {
        const DWORD style = native::GetStyle(window);
        // Both live bits are copied from the record, whichever of them changed, and the rest of
        // the real style is kept. A real style of 0x90C80000 with both bits clear in the record
        // becomes 0x80C80000.
        native::SetStyle(window, (style & ~LIVE_BITS) | (record.style & LIVE_BITS));
    }
}

bool tcWin32Backend::IsIconic(HWND window) const {
    const tcWin32Window* record = Find(window);
    return record != nullptr && native::IsIconic(record->window);
}

RECT tcWin32Backend::GetClientRect(HWND window) const {
    const tcWin32Window* record = Find(window);
    if (record == nullptr) {
        return {};
    }
    const native::tcExtent size = native::ClientSize(record->window);
    return {0, 0, size.cx, size.cy};
}

void tcWin32Backend::SetWindowText(HWND window, std::string_view text) {
    tcBackendBase::SetWindowText(window, text);
    if (const tcWin32Window* record = Find(window)) {
        native::SetText(record->window, text);
    }
}

// Typing into an edit control changes the real window and not the record, so the text is read from
// the window while it lives.
std::string tcWin32Backend::GetWindowText(HWND window) const {
    const tcWin32Window* record = Find(window);
    return record != nullptr ? native::WindowText(record->window)
                             : tcBackendBase::GetWindowText(window);
}

// The base handles each message first, so the record follows even when there is no live window.
// Its answer is also the one returned, except for BM_GETCHECK.
LRESULT tcWin32Backend::SendControlMessage(HWND window, UINT message, WPARAM wParam,
                                           LPARAM lParam) {
    const LRESULT answer = tcBackendBase::SendControlMessage(window, message, wParam, lParam);
    const tcWin32Window* record = Find(window);
    if (record == nullptr) {
        return answer;
    }
    switch (message) {
    case WM_SETICON:
        // The layer's HICON is turned into its resource id, and the native side is given that id
        // instead of the handle.
        native::SetIcon(record->window, wParam == ICON_BIG,
                        GetIconResourceId(reinterpret_cast<HICON>(lParam)));
        return answer;
    case BM_GETCHECK:
        // The user ticks boxes: the control knows.
        return native::Send(record->window, message, 0, 0);
    // These carry plain numbers and no pointers, so they can be forwarded unchanged.
    case BM_SETCHECK:
    case PBM_SETRANGE32:
    case PBM_SETPOS:
        native::Send(record->window, message, wParam, lParam);
        return answer;
    default:
        return answer;
    }
}

// The base is asked first and a refusal there stops the native call. True means that both menus
// took the item.
bool tcWin32Backend::AppendSystemMenuItem(HWND window, UINT flags, UINT id, std::string_view text) {
    const tcWin32Window* record = Find(window);
    return tcBackendBase::AppendSystemMenuItem(window, flags, id, text) && record != nullptr &&
           native::AppendSystemMenuItem(record->window, flags, id, text);
}

void tcWin32Backend::SetFocus(HWND window) {
    tcBackendBase::SetFocus(window);
    const tcWin32Window* record = Find(window);
    if (record == nullptr) {
        return;
    }
    // A control is focused through its dialog; for the dialog itself no control is named.
    if (const tcWin32Window* dialog = Find(record->dialog)) {
        native::SetDialogFocus(dialog->window, record->window);
    } else if (record->IsDialog()) {
        native::SetDialogFocus(record->window, nullptr);
    }
}

HWND tcWin32Backend::GetFocus(HWND dialog) const {
    const tcWin32Window* record = Find(dialog);
    if (record == nullptr || !record->IsDialog()) {
        return nullptr;
    }
    return Handle(native::GetDialogFocus(record->window));
}

// Sizes are in tenths of a point: a 9-point font comes as 90.
SIZE tcWin32Backend::GetTextExtent(const tcFontSpec& font, std::string_view text) {
    const native::tcExtent size = native::TextExtent(font.face, font.pointTenths, text);
    return {size.cx, size.cy};
}

void tcWin32Backend::BeginPaint(HWND window) {
    // Inside the window's WM_PAINT the draw calls go to its context at once; a paint asked for
    // at another time is the system's next WM_PAINT of the window.
    if (window != m_paintWindow) {
        if (const tcWin32Window* record = Find(window)) {
            native::Invalidate(record->window);
        }
    }
}

void tcWin32Backend::Draw(HWND window, const tcDrawOp& op) {
    const tcWin32Window* record = Find(window);
    if (record == nullptr) {
        return;
    }
    switch (op.kind) {
    case DrawKind::Text: {
        native::tcTextDraw draw;
        draw.x = op.x;
        draw.y = op.y;
        draw.text = op.text;
        draw.textColour = op.textColor;
        draw.backColour = op.backColor;
        draw.opaque = op.backMode == OPAQUE;
        draw.face = op.font.face;
        draw.pointTenths = op.font.pointTenths;
        native::DrawTextAt(record->window, draw);
        break;
    }
    case DrawKind::Icon:
        native::DrawIcon(record->window, op.x, op.y, op.iconId);
        break;
    case DrawKind::IconBackground: {
        COLORREF colour = 0;
        // The colour starts at 0, which is also black, so hasColour is what tells "no answer" from
        // a black background.
        const bool hasColour = QueryBackgroundColour(window, nullptr, CTLCOLOR_DLG, colour);
        native::FillClient(record->window, hasColour, colour);
        break;
    }
    }
}

// Draw has already sent each operation to the window, so nothing is left to flush.
void tcWin32Backend::EndPaint(HWND) {}

int tcWin32Backend::MessageBox(HWND owner, std::string_view text, std::string_view caption,
                               UINT type) {
    return native::ShowMessageBox(NativeWindow(owner), text, caption, type);
}

tcBrowseResult tcWin32Backend::BrowseForFolder(HWND owner, std::string_view title, UINT flags) {
    const native::tcFolderChoice choice =
        native::BrowseForFolder(NativeWindow(owner), title, flags);
    tcBrowseResult result;
    result.chosen = choice.chosen;
    result.displayName = choice.displayName;
    // Kept apart from chosen because a shell folder can be picked that has no file system path.
    result.hasPath = choice.hasPath;
    result.path = choice.path;
    return result;
}

void tcWin32Backend::Deliver() {
    native::DispatchPending();
}

// True does not promise a queued message: the input that ended the wait may have produced none for
// the layer.
bool tcWin32Backend::WaitForInput() {
    native::WaitForInput(-1);
    native::DispatchPending();
    return true;
}

// Input already pending is delivered first, so the wait is skipped if it filled the queue. A time
// of 0 or less only polls. There is a single wait, so input that posts nothing can end the call
// early with the queue still empty.
void tcWin32Backend::WaitForMessage(int milliseconds) {
    Deliver();
    if (!Queue().empty() || milliseconds <= 0) {
        return;
    }
    native::WaitForInput(milliseconds);
    Deliver();
}

// Posted rather than sent, so the dialog's handler does not run inside the native callback.
// BN_CLICKED is 0, so id 2 gives a wParam of 2.
void tcWin32Backend::OnCommand(native::tWindow dialog, int id, native::tWindow control) {
    const HWND handle = Handle(dialog);
    if (handle != nullptr) {
        PostMessage({handle, WM_COMMAND, MAKEWPARAM(static_cast<unsigned>(id), BN_CLICKED),
                     reinterpret_cast<LPARAM>(Handle(control))});
    }
}

void tcWin32Backend::OnSysCommand(native::tWindow dialog, unsigned command) {
    if (const HWND handle = Handle(dialog)) {
        PostSysCommand(handle, command);
    }
}

bool tcWin32Backend::OnBackground(native::tWindow dialog, native::tWindow control, unsigned kind,
                                  std::uint32_t& colour) {
    // Not while the dialog is being created: its records are made only afterwards.
    const HWND handle = Handle(dialog);
    const HWND item = Handle(control);
    // A null control means the dialog's own background; a control that is given but has no handle
    // is refused. The colour is written only when the answer is true.
    if (handle == nullptr || (control != nullptr && item == nullptr)) {
        return false;
    }
    COLORREF answer = 0;
    if (!QueryBackgroundColour(handle, item, kind, answer)) {
        return false;
    }
    colour = answer;
    return true;
}

void tcWin32Backend::OnPaint(native::tWindow dialog) {
    const HWND handle = Handle(dialog);
    if (handle == nullptr) {
        return;
    }
    // WM_PAINT is sent at once because drawing has to happen inside the native paint. The outer
    // value is restored for nested paints: if B paints while A does, m_paintWindow is A again
    // afterwards, and a BeginPaint for A does not invalidate it anew.
    const HWND outer = m_paintWindow;
    m_paintWindow = handle;
    ui::SendMessage(handle, WM_PAINT, 0, 0);
    m_paintWindow = outer;
}

} // namespace ui
