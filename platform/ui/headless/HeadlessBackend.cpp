// The in-memory window system used by the tests and by a scripted user.
#include "platform/ui/headless/HeadlessBackend.h"

namespace ui {

namespace {

// Widths round to the nearest pixel: 40 is half of the divisor 80. A 10-point font has pointTenths
// 100, so (600 + 40) / 80 gives 8.
int CharWidth(int pointTenths) {
    return (pointTenths * 6 + 40) / 80;
}
// Rounds like CharWidth; for 10 points, (1300 + 40) / 80 gives 16.
int LineHeight(int pointTenths) {
    return (pointTenths * 13 + 40) / 80;
}

// The mask leaves only the button set, so a yes/no box that also carries icon flags still answers
// IDYES.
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

// Records made here have the derived type, which the static_casts in both Find overloads rely on.
std::unique_ptr<tcWindowRecord> tcHeadlessBackend::NewRecord() const {
    return std::make_unique<tcHeadlessWindow>();
}

// A destroyed window can still be found, so a caller that needs a live one must check destroyed as
// well as null.
tcHeadlessWindow* tcHeadlessBackend::Find(HWND window) {
    return static_cast<tcHeadlessWindow*>(FindRecord(window));
}

const tcHeadlessWindow* tcHeadlessBackend::Find(HWND window) const {
    return static_cast<const tcHeadlessWindow*>(FindRecord(window));
}

HWND tcHeadlessBackend::CreateDialogWindow(const DialogTemplate& dialog, HWND owner) {
    return AddDialog(dialog, owner).handle;
}

void tcHeadlessBackend::ShowWindow(HWND window, int command) {
    tcHeadlessWindow* record = Find(window);
    // Commands for unknown or destroyed windows are dropped before the log, so showCommands holds
    // only what a live window received.
    if (record == nullptr || record->destroyed) {
        return;
    }
    record->showCommands.push_back(command);
    switch (command) {
    case SW_HIDE:
        // Returns early to skip the line below the switch that sets WS_VISIBLE. maximised and
        // iconic stay as they are, so a later SW_SHOW brings the window back in the same state.
        record->style &= ~WS_VISIBLE;
        return;
    case SW_SHOW:
        break;
    case SW_SHOWMAXIMIZED:
        record->maximised = true;
        record->iconic = false;
        break;
    // maximised is left alone here because SW_RESTORE needs it to find the earlier state.
    case SW_MINIMIZE:
    case SW_SHOWMINIMIZED:
        record->iconic = true;
        break;
    // After SW_SHOWMAXIMIZED and SW_MINIMIZE, the first SW_RESTORE gives a maximised window again
    // and a second one gives a normal window.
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
    // A minimised window counts as visible too; IsIconic tells the two apart.
    record->style |= WS_VISIBLE;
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
    // The size a test set wins over everything else. Only cx decides whether there is one; cy is
    // then taken as it stands.
    if (record->clientOverride.cx > 0) {
        return {0, 0, record->clientOverride.cx, record->clientOverride.cy};
    }
    // While a maximised window is an icon, it falls through to its template size.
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
        // A control's template is measured in the units of its dialog's font, so the font has to
        // come from the owning dialog's record.
        const tcHeadlessWindow* owner = Find(record->dialog);
        dialog = owner != nullptr ? owner->dialogTemplate : nullptr;
        cx = record->controlTemplate->cx;
        cy = record->controlTemplate->cy;
    }
    // Without a dialog template the font counts as 8 points. Multiplying before dividing keeps the
    // precision: 200 x 100 units at 8 points give 200 * 6 / 4 = 300 and 100 * 13 / 8 = 162 pixels,
    // rounded down.
    int points = dialog != nullptr ? dialog->fontPoints * 10 : 80;
    return {0, 0, cx * CharWidth(points) / 4, cy * LineHeight(points) / 8};
}

SIZE tcHeadlessBackend::GetTextExtent(const tcFontSpec& font, std::string_view text) {
    // The width counts the bytes of the text, and line breaks do not add height.
    return {static_cast<int>(text.size()) * CharWidth(font.pointTenths),
            LineHeight(font.pointTenths)};
}

void tcHeadlessBackend::BeginPaint(HWND window) {
    if (tcHeadlessWindow* record = Find(window)) {
        record->paintsStarted++;
        // Drops the calls of a paint that was started but never ended.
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
        // lastPaint changes only here, so during a paint it still shows the previous complete one.
        // The clear afterwards is needed because a moved-from vector has no guaranteed content.
        record->lastPaint = std::move(record->painting);
        record->painting.clear();
    }
}

int tcHeadlessBackend::MessageBox(HWND owner, std::string_view text, std::string_view caption,
                                  UINT type) {
    tcMessageBoxRecord box{owner, std::string(text), std::string(caption), type, 0, true};
    // The callback sees the box with answer 0. While it is set, messageBoxAnswers is not consumed.
    if (onMessageBox) {
        box.answer = onMessageBox(box);
    } else if (!messageBoxAnswers.empty()) {
        box.answer = messageBoxAnswers.front();
        messageBoxAnswers.pop_front();
    } else {
        box.answer = DefaultAnswer(type);
        box.scripted = false;
    }
    // Recorded after the answer is known, so inside onMessageBox the current box is not yet in
    // messageBoxes.
    messageBoxes.push_back(box);
    return box.answer;
}

tcBrowseResult tcHeadlessBackend::BrowseForFolder(HWND owner, std::string_view title, UINT flags) {
    // Recorded before the result is chosen, so cancelled browsers are listed too.
    browses.push_back({owner, std::string(title), flags});
    if (browseResults.empty()) {
        return {};
    }
    tcBrowseResult result = browseResults.front();
    browseResults.pop_front();
    return result;
}

bool tcHeadlessBackend::PeekMessage(MSG* message, bool remove) {
    // Counted first, so the first call reports 1. A message that onPeek queues can be found by
    // this same peek.
    ++peekCount;
    if (onPeek) {
        onPeek(peekCount);
    }
    return tcBackendBase::PeekMessage(message, remove);
}

// True means that a step ran, not that it queued a message.
bool tcHeadlessBackend::WaitForInput() {
    if (idleSteps.empty()) {
        // Nobody will ever type anything: end the loop rather than wait for ever.
        ranDry = true;
        return false;
    }
    // The step is moved out and removed before it runs, so it may add further steps or clear the
    // queue without destroying the function being executed.
    std::function<void()> step = std::move(idleSteps.front());
    idleSteps.pop_front();
    step();
    return true;
}

// Returns at once, so waiting costs a test no real time.
void tcHeadlessBackend::WaitForMessage(int /*milliseconds*/) {}

// The shared backend lives as long as the process, so state left by one test would reach the next
// without this. Clearing the callbacks also releases whatever they captured.
void tcHeadlessBackend::Reset() {
    ClearWindows();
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

tcHeadlessWindow* tcHeadlessBackend::Control(HWND dialog, int id) {
    return Find(GetDlgItem(dialog, id));
}

void tcHeadlessBackend::Click(HWND dialog, int id) {
    if (tcHeadlessWindow* control = Control(dialog, id)) {
        // The mouse gives a button the focus; an automatic check box changes its state before
        // it tells the dialog.
        SetFocus(control->handle);
        if (control->Is(ControlKind::CheckBox)) {
            control->check = control->check == 1 ? 0 : 1;
        }
    }
    // Posted rather than sent: the program handles the click when it next takes messages, after
    // this call has returned. It is reached even when no control record was found.
    PostCommand(dialog, id);
}

void tcHeadlessBackend::PressKey(HWND dialog, UINT key) {
    PostDialogKey(dialog, key);
}

void tcHeadlessBackend::ClickCloseBox(HWND window) {
    PostSysCommand(window, SC_CLOSE);
}

void tcHeadlessBackend::ChooseSystemMenuItem(HWND window, UINT id) {
    PostSysCommand(window, id);
}

void tcHeadlessBackend::TypeText(HWND dialog, int id, std::string_view text) {
    if (tcHeadlessWindow* control = Control(dialog, id)) {
        SetFocus(control->handle);
        // Written straight into the record, not through SetWindowText.
        control->text = std::string(text);
    }
}

void tcHeadlessBackend::Paint(HWND window) {
    ui::SendMessage(window, WM_PAINT, 0, 0);
}

void tcHeadlessBackend::SetClientSize(HWND window, int cx, int cy) {
    if (tcHeadlessWindow* record = Find(window)) {
        // A cx of 0 removes the fixed size again, because GetClientRect then ignores it.
        record->clientOverride = {cx, cy};
    }
}

tcHeadlessBackend& HeadlessBackend() {
    static tcHeadlessBackend backend;
    return backend;
}

} // namespace ui
