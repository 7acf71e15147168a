// The state every backend shares: records built from a template, state messages, destruction
// order, focus and Enter, and the queue. Tested once here on a bare backend of its own.
#include "platform/ui/BackendBase.h"
#include "platform/ui/Window.h"

#include <gtest/gtest.h>

#include <array>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace {

/// A backend with no window system: every part a real one implements does nothing, and the
/// hooks say when they run.
class tcBareBackend : public ui::tcBackendBase {
public:
    // AddDialog of the base builds the records for the dialog and its controls; a backend with
    // real windows would create them around this call.
    HWND CreateDialogWindow(const DialogTemplate& dialog, HWND owner) override {
        return AddDialog(dialog, owner).handle;
    }
    // Visibility is nothing but the WS_VISIBLE bit here. Every command except SW_HIDE sets it, and
    // going through SetStyle means that a real change also reaches StyleChanged.
    void ShowWindow(HWND window, int command) override {
        const DWORD style = GetStyle(window);
        SetStyle(window, command == SW_HIDE ? style & ~WS_VISIBLE : style | WS_VISIBLE);
    }
    bool IsIconic(HWND) const override { return false; }
    RECT GetClientRect(HWND) const override { return {}; }
    SIZE GetTextExtent(const ui::tcFontSpec&, std::string_view) override { return {}; }
    void BeginPaint(HWND) override {}
    void Draw(HWND, const ui::tcDrawOp&) override {}
    void EndPaint(HWND) override {}
    int MessageBox(HWND, std::string_view, std::string_view, UINT) override { return IDOK; }
    ui::tcBrowseResult BrowseForFolder(HWND, std::string_view, UINT) override { return {}; }
    void WaitForMessage(int) override {}

    /// The user's input, one item a wait; none left: nothing will ever come.
    std::vector<std::function<void()>> input;
    // Doubles as the index of the next entry of `input`, so it counts only the waits that found
    // one.
    int waits = 0;
    int deliveries = 0;
    int wakes = 0;
    std::vector<DWORD> styleChanges;
    std::vector<HWND> released;

protected:
    // `changed` holds the bits that differ, not the new style: clearing WS_VISIBLE reports
    // WS_VISIBLE.
    void StyleChanged(ui::tcWindowRecord&, DWORD changed) override {
        styleChanges.push_back(changed);
    }
    // The base must set the destroyed mark before it calls this hook. The handles are logged in
    // call order, so a test can check both the order and that no dialog is released twice.
    void Release(ui::tcWindowRecord& record) override {
        EXPECT_TRUE(record.destroyed) << "released before it was marked destroyed";
        released.push_back(record.handle);
    }
    void Deliver() override { ++deliveries; }
    void Wake() override { ++wakes; }
    // Answering false means that no input can come any more, which makes GetMessage give up
    // instead of waiting forever.
    bool WaitForInput() override {
        if (static_cast<std::size_t>(waits) >= input.size()) {
            return false;
        }
        // The index has moved on before the step runs, so a step that looks at `waits` already
        // finds itself counted.
        input[static_cast<std::size_t>(waits++)]();
        return true;
    }
};

constexpr DWORD TAB = WS_TABSTOP;
// The mix serves the key and state tests: an edit that leaves Enter alone, one default button
// (12), one push button that is not the default (13), a check box and a progress bar to hold
// state.
constexpr std::array<ControlTemplate, 5> CONTROLS{{
    {10, ControlKind::Edit, "c:\\games", 4, 4, 100, 12, TAB | WS_BORDER, 0},
    {11, ControlKind::CheckBox, "&Check", 4, 20, 100, 10, TAB | BS_AUTOCHECKBOX, 0},
    {12, ControlKind::PushButton, "&Go", 4, 40, 50, 14, TAB | BS_DEFPUSHBUTTON, 0},
    {13, ControlKind::PushButton, "&Stop", 60, 40, 50, 14, TAB, 0},
    {14, ControlKind::Progress, "", 4, 60, 100, 8, 0, 0},
}};
// WS_VISIBLE is set here so that the record test can show it being removed, and WS_SYSMENU is what
// allows system menu items to be appended.
constexpr DialogTemplate DIALOG{
    900, "Probe", 120, 80, "MS Sans Serif", 8, WS_SYSMENU | WS_CAPTION | WS_VISIBLE, CONTROLS};
constexpr std::array<ControlTemplate, 1> PLAIN_CONTROLS{{
    {20, ControlKind::PushButton, "Plain", 0, 0, 40, 14, TAB, 0},
}};
/// No system menu, no default button.
constexpr DialogTemplate PLAIN{901,           "Plain",       60, 30, "MS Sans Serif", 8,
                               DS_MODALFRAME, PLAIN_CONTROLS};

class UiBackendBase : public ::testing::Test {
protected:
    void SetUp() override { ui::SetBackend(&backend); }
    // Runs before the fixture's members are destroyed, so the global pointer is cleared while the
    // backend still exists.
    void TearDown() override { ui::SetBackend(nullptr); }

    // ASSERT_NE needs a function returning void, hence the EXPECT_NE. Pass only handles the
    // backend has given out; those of destroyed windows still have a record.
    const ui::tcWindowRecord& Record(HWND window) const {
        const ui::tcWindowRecord* record = backend.FindRecord(window);
        EXPECT_NE(record, nullptr);
        return *record;
    }

    tcBareBackend backend;
};

TEST_F(UiBackendBase, DialogRecordsFollowTheTemplateInItsOrder) {
    HWND owner = backend.CreateDialogWindow(PLAIN, nullptr);
    HWND dialog = backend.CreateDialogWindow(DIALOG, owner);
    const ui::tcWindowRecord& record = Record(dialog);
    EXPECT_TRUE(record.IsDialog());
    EXPECT_EQ(record.owner, owner);
    EXPECT_EQ(record.text, "Probe");
    EXPECT_FALSE(record.IsVisible()) << "a dialog starts hidden whatever its template says";
    // The template's style without WS_VISIBLE: showing the dialog is left to ShowWindow.
    EXPECT_EQ(record.style, WS_SYSMENU | WS_CAPTION);
    ASSERT_EQ(record.controls.size(), CONTROLS.size());
    for (std::size_t i = 0; i < CONTROLS.size(); ++i) {
        HWND control = record.controls[i];
        EXPECT_EQ(backend.GetDlgItem(dialog, CONTROLS[i].id), control);
        const ui::tcWindowRecord& item = Record(control);
        EXPECT_EQ(item.dialog, dialog);
        EXPECT_EQ(item.text, CONTROLS[i].text);
        EXPECT_EQ(item.style, CONTROLS[i].style | WS_VISIBLE) << "controls start visible";
        EXPECT_EQ(backend.GetDlgItem(control, CONTROLS[i].id), nullptr) << "a control has none";
    }
    EXPECT_EQ(backend.GetDlgItem(dialog, 99), nullptr);
    // The search goes by the template's identifier, 900 for DIALOG, and not by handle.
    EXPECT_EQ(backend.FindDialog(900), dialog);
    EXPECT_EQ(backend.FindDialog(902), nullptr);

    // A second dialog from the same template is the newest; shown ones are listed in order.
    HWND second = backend.CreateDialogWindow(DIALOG, nullptr);
    EXPECT_EQ(backend.FindDialog(900), second);
    backend.ShowWindow(second, SW_SHOW);
    backend.ShowWindow(owner, SW_SHOW);
    // The order is that of creation, not of showing: `second` was shown first but comes last.
    // `dialog` was never shown and is left out.
    EXPECT_EQ(backend.VisibleDialogs(), (std::vector<HWND>{owner, second}));
}

// Setters must ignore a handle without a record, getters answer with an empty value, and neither
// StyleChanged nor Release may run for it.
TEST_F(UiBackendBase, UnknownHandlesAnswerNothing) {
    const HWND unknown = reinterpret_cast<HWND>(0x4242);
    backend.SetWindowText(unknown, "lost");
    backend.SetStyle(unknown, WS_VISIBLE);
    backend.SetFocus(unknown);
    EXPECT_EQ(backend.GetWindowText(unknown), "");
    EXPECT_EQ(backend.GetStyle(unknown), 0u);
    EXPECT_EQ(backend.GetFocus(unknown), nullptr);
    EXPECT_EQ(backend.SendControlMessage(unknown, PBM_GETPOS, 0, 0), 0);
    EXPECT_FALSE(backend.AppendSystemMenuItem(unknown, MF_STRING, 1, "x"));
    backend.DestroyWindow(unknown);
    EXPECT_TRUE(backend.styleChanges.empty());
    EXPECT_TRUE(backend.released.empty());
}

// One message to send and, optionally, a second one that reads the state back. The answer to the
// first is the state before it, so both are needed to see that a value was replaced.
struct tcStateCase {
    const char* name;
    int control; ///< control identifier; 0: the dialog
    UINT message;
    WPARAM wParam;
    LPARAM lParam;
    LRESULT answer; ///< what the message answers
    UINT readMessage;
    WPARAM readWParam;
    LRESULT read; ///< what readMessage answers afterwards (no read: readMessage 0)
};

TEST_F(UiBackendBase, StateMessagesKeepTheirStateAndAnswerThePreviousOne) {
    const HICON icon = reinterpret_cast<HICON>(0x77);
    // In the range cases the answer is the old range 0..100 packed into two words, low limit in
    // the low word: 100 << 16. The new upper limit 540393000 does not fit in 16 bits, so
    // PBM_GETRANGE has to return it whole. Its wParam picks the limit: 0 the upper, 1 the lower.
    const tcStateCase cases[] = {
        // Each case starts from a fresh dialog: the range is 0..100 and the position 0.
        {"check set", 11, BM_SETCHECK, BST_CHECKED, 0, 0, BM_GETCHECK, 0, 1},
        {"check starts clear", 11, BM_GETCHECK, 0, 0, 0, 0, 0, 0},
        {"position answers the previous", 14, PBM_SETPOS, 42, 0, 0, PBM_GETPOS, 0, 42},
        {"range answers the previous packed", 14, PBM_SETRANGE32, 5, 540393000, 100 << 16,
         PBM_GETRANGE, 0, 540393000},
        {"range low", 14, PBM_SETRANGE32, 5, 9, 100 << 16, PBM_GETRANGE, 1, 5},
        {"big icon", 0, WM_SETICON, ICON_BIG, reinterpret_cast<LPARAM>(icon), 0, WM_SETICON,
         ICON_BIG, reinterpret_cast<LRESULT>(icon)},
        {"small icon slot is another", 0, WM_SETICON, ICON_SMALL, reinterpret_cast<LPARAM>(icon), 0,
         WM_SETICON, ICON_BIG, 0},
        {"other messages answer 0", 10, WM_PAINT, 1, 1, 0, 0, 0, 0},
    };
    for (const tcStateCase& c : cases) {
        SCOPED_TRACE(c.name);
        // Earlier dialogs stay alive, but each has records of its own, so no position, check or
        // icon carries over to the next case.
        HWND dialog = backend.CreateDialogWindow(DIALOG, nullptr);
        HWND window = c.control == 0 ? dialog : backend.GetDlgItem(dialog, c.control);
        EXPECT_EQ(backend.SendControlMessage(window, c.message, c.wParam, c.lParam), c.answer);
        if (c.readMessage != 0) {
            // WM_SETICON reads by setting null: the answer is what was there.
            EXPECT_EQ(backend.SendControlMessage(window, c.readMessage, c.readWParam, 0), c.read);
        }
    }
}

TEST_F(UiBackendBase, TextStyleAndSystemMenuAreKeptOnTheRecord) {
    HWND dialog = backend.CreateDialogWindow(DIALOG, nullptr);
    HWND edit = backend.GetDlgItem(dialog, 10);
    backend.SetWindowText(edit, "d:\\");
    EXPECT_EQ(backend.GetWindowText(edit), "d:\\");

    const DWORD style = backend.GetStyle(edit);
    backend.SetStyle(edit, style); // no change: no hook
    backend.SetStyle(edit, style & ~WS_VISIBLE);
    EXPECT_EQ(backend.GetStyle(edit), style & ~WS_VISIBLE);
    // Exactly one entry: creating the dialog, setting the text and setting an equal style all
    // leave the hook alone.
    EXPECT_EQ(backend.styleChanges, std::vector<DWORD>{WS_VISIBLE});

    EXPECT_TRUE(backend.AppendSystemMenuItem(dialog, MF_SEPARATOR, 0, ""));
    EXPECT_TRUE(backend.AppendSystemMenuItem(dialog, MF_STRING, 0x10, "&About"));
    // The separator takes up an entry too, so the text item is at index 1.
    ASSERT_EQ(Record(dialog).systemMenu.size(), 2u);
    EXPECT_EQ(Record(dialog).systemMenu[1].id, 0x10u);
    EXPECT_EQ(Record(dialog).systemMenu[1].text, "&About");
    EXPECT_FALSE(backend.AppendSystemMenuItem(edit, MF_STRING, 1, "x")) << "controls have none";
    HWND plain = backend.CreateDialogWindow(PLAIN, nullptr);
    EXPECT_FALSE(backend.AppendSystemMenuItem(plain, MF_STRING, 1, "x")) << "no WS_SYSMENU";
}

/// Records every WM_DESTROY that reaches the window it is bound to.
class tcDestroyProbe : public CWnd {
public:
    // The log belongs to the test and is shared by reference, so several probes write one common
    // sequence. It must outlive them.
    explicit tcDestroyProbe(std::vector<HWND>& log) : m_log(log) {}

protected:
    void OnDestroy() override { m_log.push_back(m_hWnd); }

private:
    std::vector<HWND>& m_log;
};

/// Looks up a control of its dialog while the dialog's WM_DESTROY runs.
class tcLookupProbe : public CWnd {
public:
    tcLookupProbe(const ui::tcBackendBase& backend, int id) : m_backend(backend), m_id(id) {}
    // Stays null if OnDestroy never runs or the lookup fails.
    HWND found = nullptr;

protected:
    void OnDestroy() override { found = m_backend.GetDlgItem(m_hWnd, m_id); }

private:
    const ui::tcBackendBase& m_backend;
    int m_id;
};

// Each window gets a probe that logs its WM_DESTROY, which gives the order across two dialogs and
// their controls. The Release hook gives a second order, for the dialogs alone.
TEST_F(UiBackendBase, DestroyGoesOwnedWindowsFirstThenControlsThenTheWindow) {
    HWND owner = backend.CreateDialogWindow(PLAIN, nullptr);
    HWND owned = backend.CreateDialogWindow(DIALOG, owner);
    HWND ownerButton = backend.GetDlgItem(owner, 20);
    HWND ownedButton = backend.GetDlgItem(owned, 12);
    std::vector<HWND> order;
    // Held by pointer so that a probe keeps its address when the vector grows; a window stays
    // bound to that object.
    std::vector<std::unique_ptr<tcDestroyProbe>> probes;
    // The windows are bound in exactly the reverse of the expected order, so the log cannot match
    // by following the order of binding.
    for (HWND window : {owner, ownerButton, owned, ownedButton}) {
        probes.push_back(std::make_unique<tcDestroyProbe>(order));
        ASSERT_TRUE(probes.back()->SubclassWindow(window));
    }
    // Shown first, so that the later checks for invisibility prove that destruction hides a
    // dialog.
    backend.ShowWindow(owner, SW_SHOW);

    backend.DestroyWindow(owner);
    // Destroying `owner` first takes the whole of `owned`, its button before itself, then the
    // owner's button and at last the owner.
    EXPECT_EQ(order, (std::vector<HWND>{ownedButton, owned, ownerButton, owner}));
    EXPECT_EQ(backend.released, (std::vector<HWND>{owned, owner})) << "dialogs, once each";
    // Records outlive their windows and are only marked, so an old handle can still be looked up
    // without being taken for a live window.
    for (HWND window : {owner, owned, ownerButton}) {
        EXPECT_TRUE(Record(window).destroyed);
    }
    EXPECT_FALSE(Record(owner).IsVisible());
    EXPECT_EQ(backend.FindDialog(900), nullptr);
    EXPECT_TRUE(backend.VisibleDialogs().empty());
    EXPECT_EQ(backend.GetDlgItem(owner, 20), nullptr) << "a destroyed dialog has no controls";
    EXPECT_EQ(backend.GetDlgItem(owned, 12), nullptr);

    backend.DestroyWindow(owner); // a second time: nothing more
    EXPECT_EQ(order.size(), 4u);
    EXPECT_EQ(backend.released.size(), 2u);
    backend.SetFocus(ownerButton);
    EXPECT_EQ(backend.GetFocus(owner), nullptr) << "a destroyed control takes no focus";

    HWND plain = backend.CreateDialogWindow(PLAIN, nullptr);
    const HWND plainButton = backend.GetDlgItem(plain, 20);
    // Bound to the dialog only, to look at the moment between the end of its controls and its own.
    tcLookupProbe lookup(backend, 20);
    ASSERT_TRUE(lookup.SubclassWindow(plain));
    backend.DestroyWindow(plain);
    // The button has had its own WM_DESTROY by now, yet the lookup must still work for handlers
    // that reach for their controls. Only afterwards does GetDlgItem answer null.
    EXPECT_EQ(lookup.found, plainButton) << "the dialog's own WM_DESTROY still finds its controls";
    EXPECT_EQ(backend.GetDlgItem(plain, 20), nullptr);
}

struct tcEnterCase {
    const char* name;
    const DialogTemplate* dialog;
    int focus;    ///< control given the focus; 0: the dialog itself
    UINT key;     ///< VK_RETURN or VK_ESCAPE
    int command;  ///< the WM_COMMAND identifier posted
    // False for IDOK and IDCANCEL when they are sent without a button behind them; lParam is then
    // null.
    bool hasItem; ///< lParam is the control's handle
};

// Enter goes to the focused push button, else to the default button, else to IDOK. In DIALOG,
// focus on button 13 gives 13, while focus on edit 10 gives the default 12. PLAIN has a push
// button but no default, so with the dialog focused Enter gives IDOK.
TEST_F(UiBackendBase, KeysBecomeTheCommandOfTheFocusedOrDefaultButton) {
    const tcEnterCase cases[] = {
        {"focused push button takes Enter", &DIALOG, 13, VK_RETURN, 13, true},
        {"focused edit leaves Enter to the default", &DIALOG, 10, VK_RETURN, 12, true},
        {"dialog focus: the default", &DIALOG, 0, VK_RETURN, 12, true},
        {"no default button: IDOK", &PLAIN, 0, VK_RETURN, IDOK, false},
        {"Escape is IDCANCEL wherever the focus is", &DIALOG, 13, VK_ESCAPE, IDCANCEL, false},
    };
    for (const tcEnterCase& c : cases) {
        SCOPED_TRACE(c.name);
        HWND dialog = backend.CreateDialogWindow(*c.dialog, nullptr);
        backend.SetFocus(c.focus == 0 ? dialog : backend.GetDlgItem(dialog, c.focus));
        // Focus on the dialog itself is reported as null, meaning that none of its controls has
        // it.
        EXPECT_EQ(backend.GetFocus(dialog),
                  c.focus == 0 ? nullptr : backend.GetDlgItem(dialog, c.focus));
        backend.PostDialogKey(dialog, c.key);
        MSG message{};
        // Removing the message leaves the queue empty for the next case.
        ASSERT_TRUE(backend.PeekMessage(&message, true));
        EXPECT_EQ(message.hwnd, dialog);
        EXPECT_EQ(message.message, WM_COMMAND);
        // WM_COMMAND packs the identifier into the low word of wParam and the notification code
        // into the high word, so a key press looks the same as a click.
        EXPECT_EQ(LOWORD(message.wParam), c.command);
        EXPECT_EQ(HIWORD(message.wParam), BN_CLICKED);
        EXPECT_EQ(message.lParam, reinterpret_cast<LPARAM>(
                                      c.hasItem ? backend.GetDlgItem(dialog, c.command) : nullptr));
        EXPECT_EQ(backend.GetFocus(dialog),
                  c.focus == 0 ? nullptr : backend.GetDlgItem(dialog, c.focus))
            << "a key moves no focus";
    }
    // An unknown dialog has no focus and no default button, so it ends at the same fallback.
    EXPECT_EQ(backend.EnterCommand(reinterpret_cast<HWND>(0x4242)), IDOK);
}

TEST_F(UiBackendBase, QueueKeepsOrderPeeksWithoutRemovingAndWaitsForInput) {
    HWND dialog = backend.CreateDialogWindow(DIALOG, nullptr);
    backend.PostSysCommand(dialog, SC_CLOSE);
    backend.PostCommand(dialog, 13);
    // One wake for each post, so that a loop blocked in a wait would notice the new message.
    EXPECT_EQ(backend.wakes, 2);

    MSG message{};
    ASSERT_TRUE(backend.PeekMessage(&message, false));
    EXPECT_EQ(message.message, WM_SYSCOMMAND);
    EXPECT_EQ(message.wParam, SC_CLOSE);
    EXPECT_EQ(backend.Queue().size(), 2u) << "a peek without remove keeps it";
    // Returns the same message the peek left behind, and this time removes it.
    ASSERT_TRUE(backend.GetMessage(message));
    EXPECT_EQ(message.message, WM_SYSCOMMAND);
    ASSERT_TRUE(backend.GetMessage(message));
    EXPECT_EQ(LOWORD(message.wParam), 13);
    EXPECT_EQ(backend.waits, 0) << "nobody waits while messages are queued";
    // Both messages are gone, so the answer is false, and asking without a place for the message
    // is allowed.
    EXPECT_FALSE(backend.PeekMessage(nullptr, true));

    // An empty queue waits, input after input, until one of them posts.
    backend.input = {[] {}, [&] { backend.PostCommand(dialog, 12); }};
    ASSERT_TRUE(backend.GetMessage(message));
    EXPECT_EQ(LOWORD(message.wParam), 12);
    EXPECT_EQ(backend.waits, 2);

    // A quit request is consumed and answers false; so does input that will never come.
    backend.PostMessage({nullptr, WM_QUIT, 3, 0});
    EXPECT_FALSE(backend.GetMessage(message));
    EXPECT_EQ(message.wParam, 3u);
    EXPECT_TRUE(backend.Queue().empty());
    // Filled with other values beforehand, to show that GetMessage overwrites them.
    message = MSG{dialog, WM_PAINT, 1, 1};
    // Both inputs are used up, so WaitForInput answers false and the caller gets a made-up WM_QUIT
    // with exit code 0. A message loop thus ends instead of hanging.
    EXPECT_FALSE(backend.GetMessage(message));
    EXPECT_EQ(message.message, WM_QUIT);
    EXPECT_EQ(message.wParam, 0u);
    EXPECT_GT(backend.deliveries, 0) << "pending input is delivered before the queue is read";
}

} // namespace
