// The text form of a headless user.
#include "platform/ui/Ui.h"
#include "platform/ui/headless/HeadlessScript.h"

#include <gtest/gtest.h>

namespace {

/// The names a program hands the player; the player itself knows only ok and cancel.
constexpr ui::tcScriptControlName NAMES[] = {{"next", IDC_NEXT}, {"back", IDC_BACK}};

// Loads scripts into a headless backend and checks what each action turns into: messages on the
// queue, text in a control, or prepared answers for boxes and folder browses. A test that needs
// dialogs creates and shows them, calls LoadHeadlessScript, which puts its steps into the
// backend's idleSteps, and then plays them with RunSteps. Loading and playing are apart, so a
// refused script can be judged by its error text and the empty step list.
class UiScript : public ::testing::Test {
protected:
    void SetUp() override { ui::SetBackend(&backend); }
    // The backend is a member of the fixture, so its address has to be withdrawn before the
    // fixture is destroyed.
    void TearDown() override { ui::SetBackend(nullptr); }

    /// Runs the idle steps one by one, answering what each queued.
    std::vector<MSG> RunSteps() {
        std::vector<MSG> queued;
        while (!backend.idleSteps.empty()) {
            // Moved out and popped before it runs: the list is then already consistent if the step
            // itself changes it.
            auto step = std::move(backend.idleSteps.front());
            backend.idleSteps.pop_front();
            step();
            MSG msg;
            // Draining after each step keeps the messages in script order. They are collected but
            // not dispatched, so a click runs no handler. PeekMessage, unlike GetMessage, returns
            // true for WM_QUIT as well, which lets quit appear in the list.
            while (PeekMessage(&msg, nullptr, 0, 0, PM_REMOVE)) {
                queued.push_back(msg);
            }
        }
        return queued;
    }

    static int Ask(const char* caption, UINT type) {
        return win32::MessageBoxA(nullptr, "text", caption, type);
    }

    ui::tcHeadlessBackend backend;
};

TEST_F(UiScript, ActionsBecomeInputOnTheNewestVisibleDialog) {
    CDialog options(IDD_OPTIONS);
    CDialog paths(IDD_PATHS);
    ASSERT_TRUE(options.Create(IDD_OPTIONS));
    ASSERT_TRUE(paths.Create(IDD_PATHS));
    // Both dialogs are visible. The one shown last gets "click next", while the older one must
    // still be found for control 1011, which the newer one lacks.
    options.ShowWindow(SW_SHOW);
    paths.ShowWindow(SW_SHOW);
    std::string error;
    ASSERT_TRUE(ui::LoadHeadlessScript(backend,
                                       "click next\n# a comment\n;  ; click 1011; key enter;"
                                       "type 1009 d:\\my games ;close;quit",
                                       error, nullptr, NAMES));
    const std::vector<MSG> queued = RunSteps();
    // Six actions give five messages, because type changes the text of its control and queues
    // nothing. Newline and semicolon both end an action; the comment line and the empty entries
    // count for nothing. In the typed text the inner space stays and the one before the semicolon
    // goes.
    ASSERT_EQ(queued.size(), 5u);
    EXPECT_EQ(queued[0].hwnd, paths.m_hWnd) << "the newest visible dialog";
    EXPECT_EQ(LOWORD(queued[0].wParam), static_cast<unsigned>(IDC_NEXT));
    EXPECT_EQ(queued[1].hwnd, options.m_hWnd) << "the one that has the control";
    EXPECT_EQ(LOWORD(queued[1].wParam), static_cast<unsigned>(IDC_MODIFY_ZCFG));
    EXPECT_EQ(LOWORD(queued[2].wParam), static_cast<unsigned>(IDC_NEXT)); // Enter: default
    EXPECT_EQ(backend.Control(paths.m_hWnd, IDC_CD_PATH_EDIT)->text, "d:\\my games");
    EXPECT_EQ(queued[3].message, WM_SYSCOMMAND);
    EXPECT_EQ(queued[3].wParam, SC_CLOSE);
    EXPECT_EQ(queued[4].message, WM_QUIT);
}

TEST_F(UiScript, EnterPressesTheButtonTheFocusIsOnElseTheDefault) {
    CDialog paths(IDD_PATHS);
    ASSERT_TRUE(paths.Create(IDD_PATHS));
    paths.ShowWindow(SW_SHOW);
    std::string error;
    ASSERT_TRUE(ui::LoadHeadlessScript(
        backend, "key enter; click back; key enter; type 1003 c:\\games; key enter", error, nullptr,
        NAMES));
    // Five actions give four commands, as type queues none: enter in the edit box gives IDC_NEXT,
    // the click IDC_BACK, enter on that button IDC_BACK again, and enter after typing IDC_NEXT.
    std::vector<unsigned> commands;
    for (const MSG& msg : RunSteps()) {
        commands.push_back(LOWORD(msg.wParam));
    }
    // The first edit box has the focus at first; a click moves it, and so does typing.
    EXPECT_EQ(commands, (std::vector<unsigned>{IDC_NEXT, IDC_BACK, IDC_BACK, IDC_NEXT}));
}

// RunSteps is not called here: answer and browse take effect while the script loads. An answer is
// found by the box's caption, and spaces around the equals sign do not count.
TEST_F(UiScript, BoxesFollowTheRulesAndTheRestTakeTheirDefault) {
    std::string error;
    ASSERT_TRUE(ui::LoadHeadlessScript(
        backend, "answer Cancel Setup?=no; answer Create Path = yes; browse d:\\cd; browse cancel",
        error));
    EXPECT_EQ(Ask("Cancel Setup?", MB_YESNO), IDNO);
    EXPECT_EQ(Ask("Create Path", MB_YESNO), IDYES);
    EXPECT_EQ(Ask("Other", MB_YESNO), IDYES);
    // MB_ICONWARNING sets no button bits, and MB_OK is zero, so this box has a lone OK button.
    EXPECT_EQ(Ask("Error", MB_ICONWARNING), IDOK);
    ASSERT_EQ(backend.browseResults.size(), 2u);
    EXPECT_EQ(backend.browseResults[0].path, "d:\\cd");
    EXPECT_FALSE(backend.browseResults[1].chosen);
}

TEST_F(UiScript, UnknownActionLoadsNothing) {
    const char* bad[] = {"click",     "click next now",     "click nowhere",
                         "key space", "answer Error=maybe", "dance",
                         "browse",    "click about"};
    // A valid action comes first, so the empty step list shows that loading is all or nothing. The
    // error holds just the refused action, not the whole script.
    for (const char* action : bad) {
        std::string error;
        EXPECT_FALSE(ui::LoadHeadlessScript(backend, std::string("click next; ") + action, error,
                                            nullptr, NAMES))
            << action;
        EXPECT_EQ(error, action);
        EXPECT_TRUE(backend.idleSteps.empty());
    }
}

TEST_F(UiScript, ControlNamesComeFromTheCallersTableBesideOkAndCancel) {
    // Redefines "ok": the caller's table wins over the built-in name, so "click ok" gives 78 with
    // this table and IDOK with an empty one. Names are case-sensitive, hence "click Next" does not
    // load.
    constexpr ui::tcScriptControlName RENAMED[] = {{"go", 77}, {"ok", 78}};
    const struct {
        const char* action;
        std::span<const ui::tcScriptControlName> names;
        int id; ///< 0: the action does not load
    } cases[] = {
        {"click next", NAMES, IDC_NEXT},   {"click next", {}, 0},     {"click ok", {}, IDOK},
        {"click cancel", NAMES, IDCANCEL}, {"click go", RENAMED, 77}, {"click ok", RENAMED, 78},
        {"type go c:\\x", RENAMED, 77},    {"click 1012", {}, 1012},  {"click Next", NAMES, 0},
    };
    CDialog start(IDD_START);
    ASSERT_TRUE(start.Create(IDD_START));
    start.ShowWindow(SW_SHOW);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.action);
        std::string error;
        ASSERT_EQ(ui::LoadHeadlessScript(backend, c.action, error, nullptr, c.names), c.id != 0);
        if (c.id == 0) {
            EXPECT_EQ(error, c.action);
            continue;
        }
        // A control the newest dialog lacks still names its command.
        const std::vector<MSG> queued = RunSteps();
        // A type action queues no message, so for "type go" the test ends with the successful
        // load.
        if (std::string_view(c.action).starts_with("click")) {
            ASSERT_EQ(queued.size(), 1u);
            EXPECT_EQ(LOWORD(queued[0].wParam), static_cast<unsigned>(c.id));
        }
    }
}

} // namespace
