// The Win32 backend: the layer's calls on real windows, the window system's input as the layer's
// queued messages.
#include "platform/ui/win32/Win32Backend.h"

#include "platform/ui/Gdi.h"

#include <memory>

namespace ui {

namespace {

std::unique_ptr<tcWin32Backend> g_win32Backend;

native::tWindow Native(HWND window) {
    return reinterpret_cast<native::tWindow>(window);
}

HWND Layer(native::tWindow window) {
    return reinterpret_cast<HWND>(window);
}

} // namespace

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
    // Newest first would be owned windows first; the owners take what is left with them.
    std::vector<HWND> dialogs;
    for (const auto& [handle, record] : m_windows) {
        if (record.dialogTemplate != nullptr) {
            dialogs.push_back(handle);
        }
    }
    for (HWND dialog : dialogs) {
        if (native::IsWindow(Native(dialog))) {
            native::DestroyWindow(Native(dialog));
        }
    }
}

const tcWin32Backend::tcRecord* tcWin32Backend::Find(HWND window) const {
    auto it = m_windows.find(window);
    return it == m_windows.end() ? nullptr : &it->second;
}

tcWin32Backend::tcRecord* tcWin32Backend::Find(HWND window) {
    auto it = m_windows.find(window);
    return it == m_windows.end() ? nullptr : &it->second;
}

HWND tcWin32Backend::FindDialog(int templateId) const {
    HWND found = nullptr;
    int newest = 0;
    for (const auto& [handle, record] : m_windows) {
        if (record.dialogTemplate != nullptr && record.dialogTemplate->id == templateId &&
            record.created > newest) {
            found = handle;
            newest = record.created;
        }
    }
    return found;
}

const ControlTemplate* tcWin32Backend::ControlOf(HWND control) const {
    const tcRecord* record = Find(control);
    return record != nullptr ? record->controlTemplate : nullptr;
}

HWND tcWin32Backend::DialogOf(HWND control) const {
    const tcRecord* record = Find(control);
    return record != nullptr ? record->dialog : nullptr;
}

HWND tcWin32Backend::TopmostShown() const {
    std::vector<native::tWindow> dialogs;
    for (const auto& [handle, record] : m_windows) {
        if (record.dialogTemplate != nullptr) {
            dialogs.push_back(Native(handle));
        }
    }
    return Layer(native::Frontmost(dialogs));
}

void tcWin32Backend::ActivateTopmost() {
    // Where the system activates nothing (no window manager, or only disabled windows were in
    // line), nothing would have the keyboard.
    if (Find(Layer(native::ActiveWindow())) != nullptr) {
        return;
    }
    if (const HWND topmost = TopmostShown()) {
        native::Activate(Native(topmost));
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
    const HWND handle = Layer(native::CreateDialogWindow(dialog, Native(owner)));
    if (handle == nullptr) {
        return nullptr;
    }
    tcRecord& record = m_windows[handle];
    record = tcRecord{};
    record.dialogTemplate = &dialog;
    record.owner = owner;
    record.created = ++m_createCount;
    const std::vector<native::tWindow> children = native::ChildWindows(Native(handle));
    for (size_t i = 0; i < children.size() && i < dialog.controls.size(); ++i) {
        const HWND control = Layer(children[i]);
        tcRecord& item = m_windows[control];
        item = tcRecord{};
        item.controlTemplate = &dialog.controls[i];
        item.dialog = handle;
        record.controls.push_back(control);
    }
    if (modal) {
        for (auto& [other, otherRecord] : m_windows) {
            if (other != handle && otherRecord.dialogTemplate != nullptr &&
                native::IsEnabled(Native(other))) {
                native::Enable(Native(other), false);
                record.disabled.push_back(other);
            }
        }
    }
    return handle;
}

void tcWin32Backend::DestroyWindow(HWND window) {
    tcRecord* record = Find(window);
    if (record == nullptr || record->dialogTemplate == nullptr) {
        return;
    }
    std::vector<HWND> owned;
    for (const auto& [handle, other] : m_windows) {
        if (other.owner == window && other.dialogTemplate != nullptr) {
            owned.push_back(handle);
        }
    }
    for (HWND handle : owned) {
        DestroyWindow(handle);
    }
    record = Find(window);
    const std::vector<HWND> controls = record->controls;
    for (HWND control : controls) {
        ui::SendMessage(control, WM_DESTROY, 0, 0);
    }
    ui::SendMessage(window, WM_DESTROY, 0, 0);
    record = Find(window);
    // The windows a modal dialog disabled take input again before it goes, so that the system
    // activates its owner rather than some other program's window.
    for (HWND other : record->disabled) {
        if (Find(other) != nullptr) {
            native::Enable(Native(other), true);
        }
    }
    for (HWND control : controls) {
        m_windows.erase(control);
    }
    m_windows.erase(window);
    native::DestroyWindow(Native(window));
    ActivateTopmost();
}

HWND tcWin32Backend::GetDlgItem(HWND dialog, int id) const {
    const tcRecord* record = Find(dialog);
    if (record == nullptr) {
        return nullptr;
    }
    for (HWND control : record->controls) {
        const tcRecord* item = Find(control);
        if (item != nullptr && item->controlTemplate->id == id) {
            return control;
        }
    }
    return nullptr;
}

void tcWin32Backend::ShowWindow(HWND window, int command) {
    tcRecord* record = Find(window);
    if (record == nullptr) {
        return;
    }
    native::ShowWindow(Native(window), command);
    if (record->dialogTemplate != nullptr && command == SW_HIDE) {
        ActivateTopmost();
    }
}

DWORD tcWin32Backend::GetStyle(HWND window) const {
    return Find(window) != nullptr ? native::GetStyle(Native(window)) : 0;
}

void tcWin32Backend::SetStyle(HWND window, DWORD style) {
    if (Find(window) != nullptr) {
        native::SetStyle(Native(window), style);
    }
}

bool tcWin32Backend::IsIconic(HWND window) const {
    return Find(window) != nullptr && native::IsIconic(Native(window));
}

RECT tcWin32Backend::GetClientRect(HWND window) const {
    if (Find(window) == nullptr) {
        return {};
    }
    const native::tcExtent size = native::ClientSize(Native(window));
    return {0, 0, size.cx, size.cy};
}

void tcWin32Backend::SetWindowText(HWND window, std::string_view text) {
    if (Find(window) != nullptr) {
        native::SetText(Native(window), text);
    }
}

std::string tcWin32Backend::GetWindowText(HWND window) const {
    return Find(window) != nullptr ? native::WindowText(Native(window)) : std::string();
}

LRESULT tcWin32Backend::SendControlMessage(HWND window, UINT message, WPARAM wParam,
                                           LPARAM lParam) {
    tcRecord* record = Find(window);
    if (record == nullptr) {
        return 0;
    }
    switch (message) {
    case WM_SETICON: {
        const bool big = wParam == ICON_BIG;
        HICON& slot = big ? record->bigIcon : record->smallIcon;
        const HICON previous = slot;
        slot = reinterpret_cast<HICON>(lParam);
        native::SetIcon(Native(window), big, GetIconResourceId(slot));
        return reinterpret_cast<LRESULT>(previous);
    }
    case BM_GETCHECK:
    case BM_SETCHECK:
    case PBM_SETRANGE32:
    case PBM_SETPOS:
    case PBM_GETPOS:
        // The classic numbers: the control answers them itself.
        return native::Send(Native(window), message, wParam, lParam);
    case PBM_GETRANGE:
        return native::Send(Native(window), message, wParam, 0);
    default:
        return 0;
    }
}

bool tcWin32Backend::AppendSystemMenuItem(HWND window, UINT flags, UINT id, std::string_view text) {
    const tcRecord* record = Find(window);
    if (record == nullptr || record->dialogTemplate == nullptr ||
        (record->dialogTemplate->style & WS_SYSMENU) == 0) {
        return false;
    }
    return native::AppendSystemMenuItem(Native(window), flags, id, text);
}

void tcWin32Backend::SetFocus(HWND window) {
    const tcRecord* record = Find(window);
    if (record == nullptr) {
        return;
    }
    if (record->dialog != nullptr) {
        native::SetDialogFocus(Native(record->dialog), Native(window));
    } else {
        native::SetDialogFocus(Native(window), nullptr);
    }
}

HWND tcWin32Backend::GetFocus(HWND dialog) const {
    const tcRecord* record = Find(dialog);
    if (record == nullptr || record->dialogTemplate == nullptr) {
        return nullptr;
    }
    const HWND focus = Layer(native::GetDialogFocus(Native(dialog)));
    return Find(focus) != nullptr ? focus : nullptr;
}

SIZE tcWin32Backend::GetTextExtent(const tcFontSpec& font, std::string_view text) {
    const native::tcExtent size = native::TextExtent(font.face, font.pointTenths, text);
    return {size.cx, size.cy};
}

void tcWin32Backend::BeginPaint(HWND window) {
    // Inside the window's WM_PAINT the draw calls go to its context at once; a paint asked for
    // at another time is the system's next WM_PAINT of the window.
    if (window != m_paintWindow && Find(window) != nullptr) {
        native::Invalidate(Native(window));
    }
}

void tcWin32Backend::Draw(HWND window, const tcDrawOp& op) {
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
        native::DrawTextAt(Native(window), draw);
        break;
    }
    case DrawKind::Icon:
        native::DrawIcon(Native(window), op.x, op.y, op.iconId);
        break;
    case DrawKind::IconBackground: {
        COLORREF colour = 0;
        const bool hasColour = QueryBackgroundColour(window, nullptr, CTLCOLOR_DLG, colour);
        native::FillClient(Native(window), hasColour, colour);
        break;
    }
    }
}

void tcWin32Backend::EndPaint(HWND) {}

int tcWin32Backend::MessageBox(HWND owner, std::string_view text, std::string_view caption,
                               UINT type) {
    if (owner != nullptr && Find(owner) == nullptr) {
        owner = nullptr;
    }
    return native::ShowMessageBox(Native(owner), text, caption, type);
}

tcBrowseResult tcWin32Backend::BrowseForFolder(HWND owner, std::string_view title, UINT flags) {
    const native::tcFolderChoice choice =
        native::BrowseForFolder(Find(owner) != nullptr ? Native(owner) : nullptr, title, flags);
    tcBrowseResult result;
    result.chosen = choice.chosen;
    result.displayName = choice.displayName;
    result.hasPath = choice.hasPath;
    result.path = choice.path;
    return result;
}

void tcWin32Backend::PostMessage(const MSG& message) {
    m_queue.push_back(message);
}

bool tcWin32Backend::PeekMessage(MSG* message, bool remove) {
    native::DispatchPending();
    if (m_queue.empty()) {
        return false;
    }
    if (message != nullptr) {
        *message = m_queue.front();
    }
    if (remove) {
        m_queue.pop_front();
    }
    return true;
}

bool tcWin32Backend::GetMessage(MSG& message) {
    native::DispatchPending();
    while (m_queue.empty()) {
        native::WaitForInput(-1);
        native::DispatchPending();
    }
    message = m_queue.front();
    m_queue.pop_front();
    return message.message != WM_QUIT;
}

void tcWin32Backend::WaitForMessage(int milliseconds) {
    native::DispatchPending();
    if (!m_queue.empty() || milliseconds <= 0) {
        return;
    }
    native::WaitForInput(milliseconds);
    native::DispatchPending();
}

void tcWin32Backend::OnCommand(native::tWindow dialog, int id, native::tWindow control) {
    if (Find(Layer(dialog)) == nullptr) {
        return;
    }
    PostMessage({Layer(dialog), WM_COMMAND, MAKEWPARAM(static_cast<unsigned>(id), BN_CLICKED),
                 reinterpret_cast<LPARAM>(control)});
}

void tcWin32Backend::OnSysCommand(native::tWindow dialog, unsigned command) {
    if (Find(Layer(dialog)) != nullptr) {
        PostMessage({Layer(dialog), WM_SYSCOMMAND, command, 0});
    }
}

bool tcWin32Backend::OnBackground(native::tWindow dialog, native::tWindow control, unsigned kind,
                                  std::uint32_t& colour) {
    // Not while the dialog is being created: its object is bound only afterwards.
    if (Find(Layer(dialog)) == nullptr || (control != nullptr && Find(Layer(control)) == nullptr)) {
        return false;
    }
    COLORREF answer = 0;
    if (!QueryBackgroundColour(Layer(dialog), Layer(control), kind, answer)) {
        return false;
    }
    colour = answer;
    return true;
}

void tcWin32Backend::OnPaint(native::tWindow dialog) {
    if (Find(Layer(dialog)) == nullptr) {
        return;
    }
    const HWND outer = m_paintWindow;
    m_paintWindow = Layer(dialog);
    ui::SendMessage(Layer(dialog), WM_PAINT, 0, 0);
    m_paintWindow = outer;
}

} // namespace ui
