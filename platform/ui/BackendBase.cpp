// The window table, the message queue and the state-only calls every backend shares.
#include "platform/ui/BackendBase.h"

namespace ui {

// AddDialog calls this for the dialog and for each control, so an override supplies one record
// type that must serve both.
std::unique_ptr<tcWindowRecord> tcBackendBase::NewRecord() const {
    return std::make_unique<tcWindowRecord>();
}

// The counter starts above zero, so null stays free to mean "no window". ClearWindows leaves it
// alone, which keeps a handle from before the clearing from matching a later window.
HWND tcBackendBase::NewHandle() {
    return reinterpret_cast<HWND>(m_nextHandle++);
}

tcWindowRecord* tcBackendBase::FindRecord(HWND window) {
    auto it = m_windows.find(window);
    return it == m_windows.end() ? nullptr : it->second.get();
}

const tcWindowRecord* tcBackendBase::FindRecord(HWND window) const {
    auto it = m_windows.find(window);
    return it == m_windows.end() ? nullptr : it->second.get();
}

// The records keep pointers to the template and to its control entries, so the template must
// outlive them. Handles are taken in creation order: if the dialog gets 0x100, its first two
// controls get 0x101 and 0x102.
tcWindowRecord& tcBackendBase::AddDialog(const DialogTemplate& dialog, HWND owner) {
    const HWND handle = NewHandle();
    // The record lives behind its own pointer, so this reference stays good while the loop adds
    // the controls to the same map.
    tcWindowRecord& record = *m_windows.emplace(handle, NewRecord()).first->second;
    record.handle = handle;
    record.owner = owner;
    record.dialogTemplate = &dialog;
    record.text = std::string(dialog.caption);
    record.style = dialog.style & ~WS_VISIBLE;
    for (const ControlTemplate& control : dialog.controls) {
        const HWND child = NewHandle();
        tcWindowRecord& item = *m_windows.emplace(child, NewRecord()).first->second;
        item.handle = child;
        // A control's owner stays null, which keeps it out of the search for owned windows in
        // DestroyWindow; it is reached through the dialog's controls list instead.
        item.dialog = handle;
        item.controlTemplate = &control;
        item.text = std::string(control.text);
        item.style = control.style | WS_VISIBLE;
        record.controls.push_back(child);
    }
    return record;
}

// Frees the records without sending WM_DESTROY or calling Release, so pointers from FindRecord
// dangle afterwards and a derived record must clean up in its destructor.
void tcBackendBase::ClearWindows() {
    m_windows.clear();
    m_queue.clear();
}

void tcBackendBase::DestroyWindow(HWND window) {
    tcWindowRecord* record = FindRecord(window);
    if (record == nullptr || record->destroyed) {
        return;
    }
    // The handles are gathered before any is destroyed, because the recursion runs handlers that
    // may add windows to the map being walked. If one handler has already destroyed another window
    // in the list, the check at the top skips it.
    std::vector<HWND> owned;
    for (const auto& [handle, other] : m_windows) {
        if (other->owner == window && !other->destroyed) {
            owned.push_back(handle);
        }
    }
    for (HWND handle : owned) {
        DestroyWindow(handle);
    }
    // Records are owned through pointers and never erased here, so record stays valid while
    // the handlers run (they may create windows).
    for (HWND control : record->controls) {
        ui::SendMessage(control, WM_DESTROY, 0, 0);
        FindRecord(control)->destroyed = true;
    }
    ui::SendMessage(window, WM_DESTROY, 0, 0);
    // Set after the handlers have run, since GetDlgItem answers null once the dialog carries this
    // mark.
    record->destroyed = true;
    // Changed directly, not through SetStyle, so StyleChanged does not run; Release is the
    // backend's notice to take the window down.
    record->style &= ~WS_VISIBLE;
    Release(*record);
}

// The first match in template order wins when identifiers repeat. The control's own destroyed mark
// is not looked at, so controls already torn down are still found while their dialog is being
// destroyed.
HWND tcBackendBase::GetDlgItem(HWND dialog, int id) const {
    const tcWindowRecord* record = FindRecord(dialog);
    if (record == nullptr || record->destroyed) {
        return nullptr;
    }
    for (HWND control : record->controls) {
        if (FindRecord(control)->Id() == id) {
            return control;
        }
    }
    return nullptr;
}

DWORD tcBackendBase::GetStyle(HWND window) const {
    const tcWindowRecord* record = FindRecord(window);
    return record == nullptr ? 0 : record->style;
}

void tcBackendBase::SetStyle(HWND window, DWORD style) {
    tcWindowRecord* record = FindRecord(window);
    if (record == nullptr) {
        return;
    }
    // Exclusive or leaves the bits that differ: 5 replaced by 6 gives 3. Storing the same style
    // again gives 0 and skips the hook.
    const DWORD changed = record->style ^ style;
    record->style = style;
    if (changed != 0) {
        StyleChanged(*record, changed);
    }
}

void tcBackendBase::SetWindowText(HWND window, std::string_view text) {
    if (tcWindowRecord* record = FindRecord(window)) {
        record->text = std::string(text);
    }
}

std::string tcBackendBase::GetWindowText(HWND window) const {
    const tcWindowRecord* record = FindRecord(window);
    return record == nullptr ? std::string() : record->text;
}

LRESULT tcBackendBase::SendControlMessage(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    tcWindowRecord* record = FindRecord(window);
    if (record == nullptr) {
        return 0;
    }
    switch (message) {
    case WM_SETICON: {
        HICON& slot = wParam == ICON_BIG ? record->bigIcon : record->smallIcon;
        const HICON previous = slot;
        slot = reinterpret_cast<HICON>(lParam);
        return reinterpret_cast<LRESULT>(previous);
    }
    case BM_GETCHECK:
        return record->check;
    case BM_SETCHECK:
        record->check = static_cast<int>(wParam);
        return 0;
    case PBM_SETRANGE32: {
        // Each bound is cut to 16 bits in this answer: the initial range 0 to 100 gives 100 << 16
        // = 6553600. PBM_GETRANGE returns the bounds uncut.
        const LRESULT previous = (record->rangeLow & 0xFFFF) | ((record->rangeHigh & 0xFFFF) << 16);
        record->rangeLow = static_cast<int>(wParam);
        record->rangeHigh = static_cast<int>(lParam);
        return previous;
    }
    case PBM_GETRANGE:
        return wParam != 0 ? record->rangeLow : record->rangeHigh;
    case PBM_SETPOS: {
        const int previous = record->position;
        // Stored as given, without clamping to the range.
        record->position = static_cast<int>(wParam);
        return previous;
    }
    case PBM_GETPOS:
        return record->position;
    default:
        return 0;
    }
}

bool tcBackendBase::AppendSystemMenuItem(HWND window, UINT flags, UINT id, std::string_view text) {
    tcWindowRecord* record = FindRecord(window);
    if (record == nullptr || (record->style & WS_SYSMENU) == 0) {
        return false;
    }
    record->systemMenu.push_back({flags, id, std::string(text)});
    return true;
}

// The focus is kept in the dialog's record, so setting it in one dialog leaves the others as they
// were.
void tcBackendBase::SetFocus(HWND window) {
    tcWindowRecord* record = FindRecord(window);
    if (record == nullptr || record->destroyed) {
        return;
    }
    if (record->IsDialog()) {
        record->focus = nullptr;
    } else if (tcWindowRecord* dialog = FindRecord(record->dialog)) {
        dialog->focus = window;
    }
}

HWND tcBackendBase::GetFocus(HWND dialog) const {
    const tcWindowRecord* record = FindRecord(dialog);
    return record != nullptr && record->IsDialog() ? record->focus : nullptr;
}

void tcBackendBase::PostMessage(const MSG& message) {
    m_queue.push_back(message);
    // Wake comes after the append, so a backend that wakes finds the message already queued.
    Wake();
}

bool tcBackendBase::PeekMessage(MSG* message, bool remove) {
    Deliver();
    if (m_queue.empty()) {
        return false;
    }
    if (message != nullptr) {
        *message = m_queue.front();
    }
    // Without remove the message stays in front and the next call answers it again. WM_QUIT gets
    // no special treatment here, unlike in GetMessage.
    if (remove) {
        m_queue.pop_front();
    }
    return true;
}

bool tcBackendBase::GetMessage(MSG& message) {
    Deliver();
    // A loop, because WaitForInput may return true for input that posted no message; the queue is
    // then still empty and the wait starts again.
    while (m_queue.empty()) {
        if (!WaitForInput()) {
            message = MSG{nullptr, WM_QUIT, 0, 0};
            return false;
        }
    }
    message = m_queue.front();
    m_queue.pop_front();
    // The quit message has already been popped, so an outer loop sees it only if it is posted
    // again.
    return message.message != WM_QUIT;
}

HWND tcBackendBase::FindDialog(int templateId) const {
    HWND found = nullptr;
    for (const auto& [handle, record] : m_windows) {
        // IsDialog must come before the identifier test, because a control's dialogTemplate is
        // null.
        if (!record->destroyed && record->IsDialog() && record->dialogTemplate->id == templateId) {
            found = handle; // handles grow, so the last one is the newest
        }
    }
    return found;
}

std::vector<HWND> tcBackendBase::VisibleDialogs() const {
    std::vector<HWND> shown;
    for (const auto& [handle, record] : m_windows) {
        // Controls carry WS_VISIBLE from creation, so IsDialog is needed to keep them out of the
        // list.
        if (!record->destroyed && record->IsDialog() && record->IsVisible()) {
            shown.push_back(handle);
        }
    }
    return shown;
}

void tcBackendBase::PostCommand(HWND dialog, int id) {
    // The identifier goes in the low word and the notification in the high word, so identifiers
    // must fit 16 bits. The command is queued, not sent: its handler runs once a message loop
    // dispatches it.
    PostMessage({dialog, WM_COMMAND, MAKEWPARAM(static_cast<unsigned>(id), BN_CLICKED),
                 reinterpret_cast<LPARAM>(GetDlgItem(dialog, id))});
}

int tcBackendBase::EnterCommand(HWND dialog) const {
    const tcWindowRecord* record = FindRecord(dialog);
    if (record == nullptr) {
        return IDOK;
    }
    // Asks the virtual GetFocus instead of reading the record, so a backend's override decides.
    // With no focus the null handle finds no record and the search for a default button follows.
    if (const tcWindowRecord* focus = FindRecord(GetFocus(dialog));
        focus != nullptr && focus->Is(ControlKind::PushButton)) {
        return focus->Id();
    }
    for (HWND control : record->controls) {
        const tcWindowRecord& item = *FindRecord(control);
        if (item.Is(ControlKind::PushButton) && (item.style & BS_DEFPUSHBUTTON) != 0) {
            return item.Id();
        }
    }
    return IDOK;
}

void tcBackendBase::PostDialogKey(HWND dialog, UINT key) {
    // With the focus in an edit box and a default push button of identifier 5, Enter posts command
    // 5; with the focus on a Cancel button it posts that button's identifier.
    PostCommand(dialog, key == VK_RETURN ? EnterCommand(dialog) : IDCANCEL);
}

void tcBackendBase::PostSysCommand(HWND window, UINT id) {
    PostMessage({window, WM_SYSCOMMAND, id, 0});
}

} // namespace ui
