// The in-memory window system used by the tests.
#include "platform/ui/headless/HeadlessBackend.h"

#include <algorithm>
#include <cstring>

namespace ui {

namespace {

int CharWidth(int pointTenths) {
    return (pointTenths * 6 + 40) / 80;
}
int LineHeight(int pointTenths) {
    return (pointTenths * 13 + 40) / 80;
}

int DefaultAnswer(UINT type) {
    switch (type & MB_TYPEMASK) {
    case MB_YESNO:
        return IDYES;
    default:
        return IDOK;
    }
}

} // namespace

tcHeadlessBackend::tcHeadlessBackend() = default;

HWND tcHeadlessBackend::NewHandle() {
    return reinterpret_cast<HWND>(m_nextHandle++);
}

tcHeadlessWindow* tcHeadlessBackend::Find(HWND window) {
    auto it = m_windows.find(window);
    return it == m_windows.end() ? nullptr : &it->second;
}

const tcHeadlessWindow* tcHeadlessBackend::Find(HWND window) const {
    auto it = m_windows.find(window);
    return it == m_windows.end() ? nullptr : &it->second;
}

HWND tcHeadlessBackend::CreateDialogWindow(const DialogTemplate& dialog, HWND owner) {
    HWND handle = NewHandle();
    tcHeadlessWindow& record = m_windows[handle];
    record.handle = handle;
    record.owner = owner;
    record.dialogTemplate = &dialog;
    record.text = std::string(dialog.caption);
    record.style = dialog.style & ~WS_VISIBLE;
    for (const ControlTemplate& control : dialog.controls) {
        HWND child = NewHandle();
        tcHeadlessWindow& item = m_windows[child];
        item.handle = child;
        item.dialog = handle;
        item.controlTemplate = &control;
        item.text = std::string(control.text);
        item.style = control.style | WS_VISIBLE;
        record.controls.push_back(child);
    }
    return handle;
}

void tcHeadlessBackend::DestroyWindow(HWND window) {
    tcHeadlessWindow* record = Find(window);
    if (record == nullptr || record->destroyed) {
        return;
    }
    std::vector<HWND> owned;
    for (const auto& [handle, other] : m_windows) {
        if (other.owner == window && !other.destroyed) {
            owned.push_back(handle);
        }
    }
    for (HWND handle : owned) {
        DestroyWindow(handle);
    }
    // Records never move in the map, and destroyed ones stay, so record remains valid.
    for (HWND control : record->controls) {
        ui::SendMessage(control, WM_DESTROY, 0, 0);
        m_windows.at(control).destroyed = true;
    }
    ui::SendMessage(window, WM_DESTROY, 0, 0);
    record->destroyed = true;
    record->style &= ~WS_VISIBLE;
}

HWND tcHeadlessBackend::GetDlgItem(HWND dialog, int id) const {
    const tcHeadlessWindow* record = Find(dialog);
    if (record == nullptr) {
        return nullptr;
    }
    for (HWND control : record->controls) {
        const tcHeadlessWindow* item = Find(control);
        if (item != nullptr && item->Id() == id) {
            return control;
        }
    }
    return nullptr;
}

void tcHeadlessBackend::ShowWindow(HWND window, int command) {
    tcHeadlessWindow* record = Find(window);
    if (record == nullptr || record->destroyed) {
        return;
    }
    record->showCommands.push_back(command);
    switch (command) {
    case SW_HIDE:
        record->style &= ~WS_VISIBLE;
        return;
    case SW_SHOW:
        break;
    case SW_SHOWMAXIMIZED:
        record->maximised = true;
        record->iconic = false;
        break;
    case SW_MINIMIZE:
    case SW_SHOWMINIMIZED:
        record->iconic = true;
        break;
    case SW_RESTORE:
        // A restored icon goes back to the state it was minimised from.
        if (!record->iconic) {
            record->maximised = false;
        }
        record->iconic = false;
        break;
    default: // SW_SHOWNORMAL and the rest
        record->maximised = false;
        record->iconic = false;
        break;
    }
    record->style |= WS_VISIBLE;
}

DWORD tcHeadlessBackend::GetStyle(HWND window) const {
    const tcHeadlessWindow* record = Find(window);
    return record == nullptr ? 0 : record->style;
}

void tcHeadlessBackend::SetStyle(HWND window, DWORD style) {
    if (tcHeadlessWindow* record = Find(window)) {
        record->style = style;
    }
}

bool tcHeadlessBackend::IsIconic(HWND window) const {
    const tcHeadlessWindow* record = Find(window);
    return record != nullptr && record->iconic;
}

RECT tcHeadlessBackend::GetClientRect(HWND window) const {
    const tcHeadlessWindow* record = Find(window);
    if (record == nullptr) {
        return {};
    }
    if (record->clientOverride.cx > 0) {
        return {0, 0, record->clientOverride.cx, record->clientOverride.cy};
    }
    if (record->maximised && !record->iconic) {
        return {0, 0, screen.cx, screen.cy};
    }
    const DialogTemplate* dialog = record->dialogTemplate;
    int cx = 0;
    int cy = 0;
    if (dialog != nullptr) {
        cx = dialog->cx;
        cy = dialog->cy;
    } else if (record->controlTemplate != nullptr) {
        const tcHeadlessWindow* owner = Find(record->dialog);
        dialog = owner != nullptr ? owner->dialogTemplate : nullptr;
        cx = record->controlTemplate->cx;
        cy = record->controlTemplate->cy;
    }
    int points = dialog != nullptr ? dialog->fontPoints * 10 : 80;
    return {0, 0, cx * CharWidth(points) / 4, cy * LineHeight(points) / 8};
}

void tcHeadlessBackend::SetWindowText(HWND window, std::string_view text) {
    if (tcHeadlessWindow* record = Find(window)) {
        record->text = std::string(text);
    }
}

std::string tcHeadlessBackend::GetWindowText(HWND window) const {
    const tcHeadlessWindow* record = Find(window);
    return record == nullptr ? std::string() : record->text;
}

LRESULT tcHeadlessBackend::SendControlMessage(HWND window, UINT message, WPARAM wParam,
                                              LPARAM lParam) {
    tcHeadlessWindow* record = Find(window);
    if (record == nullptr) {
        return 0;
    }
    switch (message) {
    case WM_SETICON: {
        HICON& slot = wParam == ICON_BIG ? record->bigIcon : record->smallIcon;
        HICON previous = slot;
        slot = reinterpret_cast<HICON>(lParam);
        return reinterpret_cast<LRESULT>(previous);
    }
    case BM_GETCHECK:
        return record->check;
    case BM_SETCHECK:
        record->check = static_cast<int>(wParam);
        return 0;
    case PBM_SETRANGE32: {
        LRESULT previous = (record->rangeLow & 0xFFFF) | ((record->rangeHigh & 0xFFFF) << 16);
        record->rangeLow = static_cast<int>(wParam);
        record->rangeHigh = static_cast<int>(lParam);
        return previous;
    }
    case PBM_GETRANGE:
        return wParam != 0 ? record->rangeLow : record->rangeHigh;
    case PBM_SETPOS: {
        int previous = record->position;
        record->position = static_cast<int>(wParam);
        return previous;
    }
    case PBM_GETPOS:
        return record->position;
    default:
        return 0;
    }
}

bool tcHeadlessBackend::AppendSystemMenuItem(HWND window, UINT flags, UINT id,
                                             std::string_view text) {
    tcHeadlessWindow* record = Find(window);
    if (record == nullptr || (record->style & WS_SYSMENU) == 0) {
        return false;
    }
    record->systemMenu.push_back({flags, id, std::string(text)});
    return true;
}

void tcHeadlessBackend::SetFocus(HWND window) {
    tcHeadlessWindow* record = Find(window);
    if (record == nullptr || record->destroyed) {
        return;
    }
    if (record->dialogTemplate != nullptr) {
        record->focus = nullptr;
    } else if (tcHeadlessWindow* dialog = Find(record->dialog)) {
        dialog->focus = window;
    }
}

HWND tcHeadlessBackend::GetFocus(HWND dialog) const {
    const tcHeadlessWindow* record = Find(dialog);
    return record != nullptr && record->dialogTemplate != nullptr ? record->focus : nullptr;
}

SIZE tcHeadlessBackend::GetTextExtent(const tcFontSpec& font, std::string_view text) {
    return {static_cast<int>(text.size()) * CharWidth(font.pointTenths),
            LineHeight(font.pointTenths)};
}

void tcHeadlessBackend::BeginPaint(HWND window) {
    if (tcHeadlessWindow* record = Find(window)) {
        record->paintsStarted++;
        record->painting.clear();
    }
}

void tcHeadlessBackend::Draw(HWND window, const tcDrawOp& op) {
    if (tcHeadlessWindow* record = Find(window)) {
        record->painting.push_back(op);
    }
}

void tcHeadlessBackend::EndPaint(HWND window) {
    if (tcHeadlessWindow* record = Find(window)) {
        record->lastPaint = std::move(record->painting);
        record->painting.clear();
    }
}

int tcHeadlessBackend::MessageBox(HWND owner, std::string_view text, std::string_view caption,
                                  UINT type) {
    tcMessageBoxRecord box{owner, std::string(text), std::string(caption), type, 0, true};
    if (onMessageBox) {
        box.answer = onMessageBox(box);
    } else if (!messageBoxAnswers.empty()) {
        box.answer = messageBoxAnswers.front();
        messageBoxAnswers.pop_front();
    } else {
        box.answer = DefaultAnswer(type);
        box.scripted = false;
    }
    messageBoxes.push_back(box);
    return box.answer;
}

tcBrowseResult tcHeadlessBackend::BrowseForFolder(HWND owner, std::string_view title, UINT flags) {
    browses.push_back({owner, std::string(title), flags});
    if (browseResults.empty()) {
        return {};
    }
    tcBrowseResult result = browseResults.front();
    browseResults.pop_front();
    return result;
}

void tcHeadlessBackend::PostMessage(const MSG& message) {
    m_queue.push_back(message);
}

bool tcHeadlessBackend::PeekMessage(MSG* message, bool remove) {
    ++peekCount;
    if (onPeek) {
        onPeek(peekCount);
    }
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

bool tcHeadlessBackend::GetMessage(MSG& message) {
    while (m_queue.empty()) {
        if (idleSteps.empty()) {
            // Nobody will ever type anything: end the loop rather than wait for ever.
            ranDry = true;
            message = MSG{nullptr, WM_QUIT, 0, 0};
            return false;
        }
        std::function<void()> step = std::move(idleSteps.front());
        idleSteps.pop_front();
        step();
    }
    message = m_queue.front();
    m_queue.pop_front();
    return message.message != WM_QUIT;
}

void tcHeadlessBackend::WaitForMessage(int /*milliseconds*/) {}

void tcHeadlessBackend::Reset() {
    m_windows.clear();
    m_queue.clear();
    messageBoxAnswers.clear();
    onMessageBox = nullptr;
    messageBoxes.clear();
    browseResults.clear();
    browses.clear();
    idleSteps.clear();
    ranDry = false;
    onPeek = nullptr;
    peekCount = 0;
    screen = {1024, 768};
}

HWND tcHeadlessBackend::FindDialog(int templateId) const {
    HWND found = nullptr;
    for (const auto& [handle, record] : m_windows) {
        if (!record.destroyed && record.dialogTemplate != nullptr &&
            record.dialogTemplate->id == templateId) {
            found = handle; // handles grow, so the last one is the newest
        }
    }
    return found;
}

tcHeadlessWindow* tcHeadlessBackend::Control(HWND dialog, int id) {
    return Find(GetDlgItem(dialog, id));
}

std::vector<HWND> tcHeadlessBackend::VisibleDialogs() const {
    std::vector<HWND> shown;
    for (const auto& [handle, record] : m_windows) {
        if (!record.destroyed && record.dialogTemplate != nullptr && record.IsVisible()) {
            shown.push_back(handle);
        }
    }
    return shown;
}

void tcHeadlessBackend::Click(HWND dialog, int id) {
    if (tcHeadlessWindow* control = Control(dialog, id)) {
        // The mouse gives a button the focus; an automatic check box changes its state before
        // it tells the dialog.
        SetFocus(control->handle);
        if (control->controlTemplate->kind == ControlKind::CheckBox) {
            control->check = control->check == 1 ? 0 : 1;
        }
    }
    PostMessage({dialog, WM_COMMAND, MAKEWPARAM(static_cast<unsigned>(id), BN_CLICKED),
                 reinterpret_cast<LPARAM>(GetDlgItem(dialog, id))});
}

void tcHeadlessBackend::PressKey(HWND dialog, UINT key) {
    int id = key == VK_RETURN ? EnterCommand(dialog) : IDCANCEL;
    // A key moves no focus: the command goes to the dialog as the button's click would.
    PostMessage({dialog, WM_COMMAND, MAKEWPARAM(static_cast<unsigned>(id), BN_CLICKED),
                 reinterpret_cast<LPARAM>(GetDlgItem(dialog, id))});
}

int tcHeadlessBackend::EnterCommand(HWND dialog) const {
    const tcHeadlessWindow* record = Find(dialog);
    if (record == nullptr) {
        return IDOK;
    }
    if (const tcHeadlessWindow* focus = Find(record->focus);
        focus != nullptr && focus->controlTemplate->kind == ControlKind::PushButton) {
        return focus->Id();
    }
    for (HWND control : record->controls) {
        const tcHeadlessWindow& item = m_windows.at(control);
        if (item.controlTemplate->kind == ControlKind::PushButton &&
            (item.style & BS_DEFPUSHBUTTON) != 0) {
            return item.Id();
        }
    }
    return IDOK;
}

void tcHeadlessBackend::ClickCloseBox(HWND window) {
    PostMessage({window, WM_SYSCOMMAND, SC_CLOSE, 0});
}

void tcHeadlessBackend::ChooseSystemMenuItem(HWND window, UINT id) {
    PostMessage({window, WM_SYSCOMMAND, id, 0});
}

void tcHeadlessBackend::TypeText(HWND dialog, int id, std::string_view text) {
    if (tcHeadlessWindow* control = Control(dialog, id)) {
        SetFocus(control->handle);
        control->text = std::string(text);
    }
}

void tcHeadlessBackend::Paint(HWND window) {
    ui::SendMessage(window, WM_PAINT, 0, 0);
}

void tcHeadlessBackend::SetClientSize(HWND window, int cx, int cy) {
    if (tcHeadlessWindow* record = Find(window)) {
        record->clientOverride = {cx, cy};
    }
}

tcHeadlessBackend& HeadlessBackend() {
    static tcHeadlessBackend backend;
    return backend;
}

} // namespace ui
