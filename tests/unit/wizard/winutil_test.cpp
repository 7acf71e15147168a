// The library's window helpers: the folder browser in both forms and the control utilities.
#include "platform/ui/Shell.h"
#include "platform/ui/Ui.h"
#include "platform/ui/headless/HeadlessBackend.h"
#include "winutil/WinUtil.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace {

// Runs the window helpers against a headless backend, which records each folder browse in browses
// and takes its answer from browseResults; with no answer queued, the browse counts as cancelled.
// Tests that browse or create dialogs use this fixture, which installs the backend and withdraws
// it before it is destroyed. The list, tree and document lookups work on plain control objects,
// without a backend of their own.
class WinUtil : public ::testing::Test {
protected:
    void SetUp() override { ui::SetBackend(&backend); }
    void TearDown() override { ui::SetBackend(nullptr); }
    ui::tcHeadlessBackend backend;
};

TEST_F(WinUtil, BrowseWithoutTitleShowsSelectFolderForFileSystemFolders) {
    char path[MAX_PATH] = "";
    EXPECT_FALSE(BrowseForFolder(path, nullptr, nullptr)); // cancelled
    ASSERT_EQ(backend.browses.size(), 1u);
    EXPECT_EQ(backend.browses[0].title, "Select Folder");
    // 3 is BIF_RETURNONLYFSDIRS (1) together with BIF_DONTGOBELOWDOMAIN (2), the flags that are
    // set even if the caller asks for none.
    EXPECT_EQ(backend.browses[0].flags, 3u);
}

TEST_F(WinUtil, ExtraFlagsReachTheBrowserAndAChosenFileComesBackByItsPath) {
    // The display name and the path differ on purpose: the caller must get the full path, not
    // "game.iso".
    backend.browseResults.push_back({true, "game.iso", true, "d:\\images\\game.iso"});
    std::string path;
    EXPECT_TRUE(BrowseForFolder(path, nullptr, "Select CD Path", BIF_BROWSEINCLUDEFILES));
    EXPECT_EQ(path, "d:\\images\\game.iso");
    ASSERT_EQ(backend.browses.size(), 1u);
    EXPECT_EQ(backend.browses[0].flags,
              BIF_RETURNONLYFSDIRS | BIF_DONTGOBELOWDOMAIN | BIF_BROWSEINCLUDEFILES);
}

struct StringBrowseCase {
    const char* name;
    // False leaves the answer queue empty, so the browse is cancelled and the answer field goes
    // unused.
    bool scripted;
    ui::tcBrowseResult answer;
    bool result;
    const char* after;
};

class StringBrowse : public WinUtil, public ::testing::WithParamInterface<StringBrowseCase> {};

TEST_P(StringBrowse, WorksOnTheCallersString) {
    const StringBrowseCase& c = GetParam();
    if (c.scripted) {
        backend.browseResults.push_back(c.answer);
    }
    std::string path = "c:\\halven\\";
    EXPECT_EQ(BrowseForFolder(path, nullptr, "Select Install Path"), c.result);
    EXPECT_EQ(path, c.after);
    // A string filled through a character buffer could keep the buffer's length. For "d:\games"
    // the size must be 8, with no zeros behind the text.
    EXPECT_EQ(path.size(), std::strlen(c.after)) << "the length ends at the first zero";
    EXPECT_EQ(backend.browses.at(0).title, "Select Install Path");
}

// In the last case the user chose something without a file system path. The call returns false,
// yet the string now holds "Network", so a caller must not take false to mean that its string is
// unchanged.
INSTANTIATE_TEST_SUITE_P(
    Answers, StringBrowse,
    ::testing::Values(
        StringBrowseCase{"CancelledKeepsTheString", false, {}, false, "c:\\halven\\"},
        StringBrowseCase{
            "ChosenFolder", true, {true, "games", true, "d:\\games"}, true, "d:\\games"},
        StringBrowseCase{
            "DriveRootKeepsItsBackslash", true, {true, "d:", true, "d:\\"}, true, "d:\\"},
        StringBrowseCase{
            "NoPathLeavesTheDisplayName", true, {true, "Network", false, ""}, false, "Network"}),
    [](const ::testing::TestParamInfo<StringBrowseCase>& param) {
        // The case name becomes part of the test's name, so it must be unique and made of letters,
        // digits or underscores.
        return std::string(param.param.name);
    });

TEST_F(WinUtil, StringFormKeepsALongerTextWhenCancelled) {
    // 400 characters are more than a MAX_PATH buffer of 260 holds, so a cancelled browse must not
    // hand back a copy cut to that size.
    std::string path(400, 'p');
    EXPECT_FALSE(BrowseForFolder(path, nullptr, nullptr));
    EXPECT_EQ(path, std::string(400, 'p'));
}

/// A dialog that counts the texts its own handler sees.
class tcCountingDialog : public CDialog {
public:
    tcCountingDialog() : CDialog(IDD_COMPLETED) {}
    int textMessages = 0;
    // Counts and passes the message on, so the text is still set. A text set without going through
    // this handler leaves the counter alone.
    LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override {
        if (message == WM_SETTEXT) {
            ++textMessages;
        }
        return CDialog::WindowProc(message, wParam, lParam);
    }
};

TEST_F(WinUtil, SetTextNoRedrawBypassesTheHandlerAndKeepsTheStyle) {
    tcCountingDialog dialog;
    ASSERT_TRUE(dialog.Create(IDD_COMPLETED));
    // The style is compared once hidden and once shown: switching redraw off and on must neither
    // reveal a hidden dialog nor take the visible bit from a shown one.
    const DWORD hidden = dialog.GetStyle();
    SetTextNoRedraw(dialog.m_hWnd, "hidden text");
    EXPECT_EQ(backend.Find(dialog.m_hWnd)->text, "hidden text");
    EXPECT_EQ(dialog.GetStyle(), hidden);

    dialog.ShowWindow(SW_SHOW);
    const DWORD shown = dialog.GetStyle();
    SetTextNoRedraw(dialog.m_hWnd, "shown text");
    EXPECT_EQ(backend.Find(dialog.m_hWnd)->text, "shown text");
    EXPECT_EQ(dialog.GetStyle(), shown);
    EXPECT_EQ(dialog.textMessages, 0);

    // The counter-check: an ordinary SetWindowText does reach the handler, so the zero above means
    // a real bypass and not a counter that does not work.
    dialog.SetWindowText("through the handler");
    EXPECT_EQ(dialog.textMessages, 1);
}

TEST(WinUtilLists, SelectItemByDataFindsTheFirstMatchAndSelectsOrClears) {
    CComboBox combo;
    // The indexes run from 0 to 3, and 20 appears at both 1 and 2, so a search for 20 must stop at
    // 1.
    for (std::uintptr_t data : {10u, 20u, 20u, 30u}) {
        combo.SetItemData(combo.AddString("item"), data);
    }
    EXPECT_EQ(SelectComboItemByData(&combo, 20, false), 1);
    EXPECT_EQ(combo.GetCurSel(), -1) << "not selected without the flag";
    EXPECT_EQ(SelectComboItemByData(&combo, 30, true), 3);
    EXPECT_EQ(combo.GetCurSel(), 3);
    // With the flag set, a failed search is not neutral: it removes the selection that 30 had
    // made.
    EXPECT_EQ(SelectComboItemByData(&combo, 99, true), -1);
    EXPECT_EQ(combo.GetCurSel(), -1) << "no match clears the selection";
    EXPECT_EQ(SelectComboItemByData(nullptr, 10, true), -1);

    CListBox list;
    list.SetItemData(list.AddString("a"), 5);
    EXPECT_EQ(SelectListItemByData(&list, 5, true), 0);
    EXPECT_EQ(list.GetCurSel(), 0);
    // Without the flag a failed search leaves the selection alone, so item 0 stays selected.
    EXPECT_EQ(SelectListItemByData(&list, 6, false), -1);
    EXPECT_EQ(list.GetCurSel(), 0);
}

TEST(WinUtilTree, FindsALabelIgnoringCaseOnOneLevelOnly) {
    CTreeCtrl tree;
    HTREEITEM maps = tree.InsertItem("Maps");
    HTREEITEM books = tree.InsertItem("Books");
    HTREEITEM nested = tree.InsertItem("Deep", books);
    // Gives the top-level search for "Deep" something to find, so it can be told apart from the
    // nested item.
    tree.InsertItem("deep"); // a top-level item with the same label, after the others
    EXPECT_EQ(FindTreeItem("BOOKS", &tree, nullptr), books);
    EXPECT_EQ(FindTreeItem("maps", &tree, nullptr), maps);
    // The second argument's children are searched if the third is null; here it is books, so the
    // nested item is found and the top-level "deep" is not.
    EXPECT_EQ(FindTreeItem("DEEP", &tree, books), nested);
    EXPECT_NE(FindTreeItem("Deep", &tree, nullptr), nested) << "only the given level";
    EXPECT_EQ(FindTreeItem("Maps", &tree, books), nullptr);
    // A null label or a null tree gives a null result, the same as no match.
    EXPECT_EQ(FindTreeItem(nullptr, &tree, nullptr), nullptr);
    EXPECT_EQ(FindTreeItem("Maps", nullptr, nullptr), nullptr);
}

// Callers of these three lookups must be ready for null, which is what they return here.
TEST(WinUtilMdi, ThereIsNoMultipleDocumentFrame) {
    EXPECT_EQ(GetMdiActiveDocument(), nullptr);
    EXPECT_EQ(GetMdiActiveView(), nullptr);
    EXPECT_EQ(FindMdiViewOfClass(nullptr), nullptr);
}

} // namespace
