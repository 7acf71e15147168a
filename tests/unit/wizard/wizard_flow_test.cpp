// The wizard from start-up: backdrop set-up, page chain, Next and Back, cancels, About.
#include "wizard_fixture.h"

#include "platform/ui/headless/HeadlessScript.h"
#include "wizard/WizardTexts.h"

namespace {

using WizardFlow = tcWizardTest;

// The checks run inside a Step because the backdrop and its pages are examined while the wizard is
// up; RunWizard plays the step, and the PostQuitMessage at its end is what lets RunWizard return.
TEST_F(WizardFlow, StartUpBuildsTheChainAndShowsTheStartPageOnAMaximisedBackdrop) {
    Step([this] {
        CBackdropDlg& b = Backdrop();
        // The loop below checks links, template identifiers and creation order by index, so a new
        // page must be entered here at its place in the chain.
        const std::vector<CWizardPage*> pages{&b.startPage,   &b.optionsPage,    &b.pathsPage,
                                              &b.confirmPage, &b.installingPage, &b.completedPage};
        for (size_t i = 0; i < pages.size(); ++i) {
            // The chain ends in null at both sides: index 0 has no previous page and index 5 no
            // next one.
            EXPECT_EQ(pages[i]->prevPage, i == 0 ? nullptr : pages[i - 1]) << i;
            EXPECT_EQ(pages[i]->nextPage, i + 1 == pages.size() ? nullptr : pages[i + 1]) << i;
            const ui::tcHeadlessWindow* record = backend.Find(pages[i]->m_hWnd);
            ASSERT_NE(record, nullptr) << i;
            EXPECT_EQ(record->owner, b.m_hWnd) << i;
            // Template identifiers must run on from IDD_START in chain order, so the page at index
            // 2 carries IDD_START + 2. CancelOnPage relies on the same numbering.
            EXPECT_EQ(record->dialogTemplate->id, IDD_START + static_cast<int>(i)) << i;
            // The six windows exist from the start; being the active page is a matter of
            // visibility, not of creation.
            EXPECT_EQ(record->IsVisible(), i == 0) << i;
            if (i > 0) { // created in order: handles grow
                EXPECT_GT(pages[i]->m_hWnd, pages[i - 1]->m_hWnd);
            }
        }
        // Comparing the whole list, not just its last entry, also proves that the start page was
        // shown once and never hidden on the way.
        EXPECT_EQ(backend.Find(b.startPage.m_hWnd)->showCommands, std::vector<int>{SW_SHOWNORMAL});
        EXPECT_EQ(g_activePage, &b.startPage);
        // The pages share one record by pointer. What one page saves is what the next one reads,
        // with no copying between them.
        EXPECT_EQ(b.optionsPage.settings, &b.settings);
        EXPECT_EQ(b.pathsPage.settings, &b.settings);
        EXPECT_EQ(b.confirmPage.settings, &b.settings);
        EXPECT_EQ(b.installingPage.settings, &b.settings);
        EXPECT_EQ(b.completedPage.settings, &b.settings);

        const ui::tcHeadlessWindow* backdrop = backend.Find(b.m_hWnd);
        EXPECT_TRUE(backdrop->maximised);
        EXPECT_EQ(backdrop->text, "KOV : Halvenmor Setup");
        EXPECT_EQ(backdrop->bigIcon, ui::LoadIconResource(IDR_MAINFRAME));
        EXPECT_EQ(backdrop->smallIcon, ui::LoadIconResource(IDR_MAINFRAME));
        // An ASSERT, since the lines below index both entries.
        ASSERT_EQ(backdrop->systemMenu.size(), 2u);
        EXPECT_EQ(backdrop->systemMenu[0].flags, MF_SEPARATOR);
        // The same command number is sent by the About test through ChooseSystemMenuItem, so the
        // two must change together.
        EXPECT_EQ(backdrop->systemMenu[1].id, 0x0010u);
        EXPECT_EQ(backdrop->systemMenu[1].text, "&About HMinstall...");

        EXPECT_EQ(backend.Control(b.startPage.m_hWnd, IDC_TEXT)->text, WELCOME_TEXT);

        // The record's defaults, started from c:\.
        const InstallSettings& s = b.settings;
        EXPECT_TRUE(s.runSoundSetup);
        EXPECT_FALSE(s.playWithoutCd);
        EXPECT_TRUE(s.modifyZCfg);
        EXPECT_TRUE(s.addDesktopShortcut);
        EXPECT_TRUE(s.installPatch);
        EXPECT_FALSE(s.installFailed);
        EXPECT_EQ(s.installPath, "c:\\halven\\");
        EXPECT_EQ(s.cdPath, "");
        EXPECT_EQ(s.startDir, Dos("c:\\"));
        PostQuitMessage(0);
    });
    RunWizard();
    // Start-up by itself must neither ask nor report anything.
    EXPECT_TRUE(backend.messageBoxes.empty());
}

TEST_F(WizardFlow, WelcomeTextHasThreeParagraphs) {
    const std::string text = WELCOME_TEXT;
    // Searching backwards from position 0 can match at the start only, so 0 means that the text
    // begins with this sentence.
    EXPECT_EQ(text.rfind("Welcome to the Halvenmoor Installer for Windows. This program will", 0),
              0u);
    const size_t first = text.find(PARAGRAPH_BREAK);
    // The 4 has to equal the length of PARAGRAPH_BREAK, or the last comparison would be shifted.
    // With no break at all, first + 4 wraps round to 3 and this search fails too, so the one
    // ASSERT below covers both results.
    const size_t second = text.find(PARAGRAPH_BREAK, first + 4);
    ASSERT_NE(second, std::string::npos);
    EXPECT_EQ(text.find(PARAGRAPH_BREAK, second + 4), std::string::npos);
    EXPECT_EQ(text.substr(second + 4), TRADEMARK_NOTICE);
}

// Follows the five check boxes and their flags in both directions. Next and Back both save the
// boxes into the settings, but the boxes are refilled from the flags only when the page is entered
// through Next.
TEST_F(WizardFlow, OptionsShowDefaultsAndTransferOnNextAndBack) {
    // Reads the live controls, so it works only within a step. The order of the identifiers fixes
    // the order of the vectors below: sound setup, play without CD, patch, desktop shortcut,
    // z.cfg.
    auto boxes = [this] {
        HWND page = Backdrop().optionsPage.m_hWnd;
        std::vector<int> checks;
        for (int id : {IDC_RUN_SOUND_SETUP, IDC_PLAY_WITHOUT_CD, IDC_INSTALL_PATCH,
                       IDC_DESKTOP_SHORTCUT, IDC_MODIFY_ZCFG}) {
            checks.push_back(backend.Control(page, id)->check);
        }
        return checks;
    };
    Step([this] { backend.Click(Backdrop().startPage.m_hWnd, IDC_NEXT); });
    // The reference to boxes stays valid because RunWizard plays the steps before this function
    // returns.
    Step([&, this] {
        EXPECT_EQ(boxes(), (std::vector<int>{1, 0, 1, 1, 1})) << "defaults on the first visit";
        HWND page = Backdrop().optionsPage.m_hWnd;
        // The two clicks flip one box each way, z.cfg from 1 to 0 and play without CD from 0 to 1,
        // so {1, 0, 1, 1, 1} must come back as {1, 1, 1, 1, 0} on the next visit.
        backend.Click(page, IDC_MODIFY_ZCFG);
        backend.Click(page, IDC_PLAY_WITHOUT_CD);
        backend.Click(page, IDC_BACK);
    });
    Step([&, this] {
        const InstallSettings& s = Backdrop().settings;
        EXPECT_FALSE(s.modifyZCfg) << "Back saves the page";
        EXPECT_TRUE(s.playWithoutCd);
        EXPECT_EQ(g_activePage, &Backdrop().startPage);
        EXPECT_FALSE(Backdrop().optionsPage.IsWindowVisible());
        backend.Click(Backdrop().startPage.m_hWnd, IDC_NEXT);
    });
    Step([&, this] {
        EXPECT_EQ(boxes(), (std::vector<int>{1, 1, 1, 1, 0})) << "refilled from the flags";
        // The flag is changed behind the page's back while its box stays checked, so a true flag
        // in the next step can only come from the box.
        Backdrop().settings.runSoundSetup = false; // Next saves the box over it
        backend.Click(Backdrop().optionsPage.m_hWnd, IDC_DESKTOP_SHORTCUT);
        backend.Click(Backdrop().optionsPage.m_hWnd, IDC_NEXT);
    });
    Step([&, this] {
        EXPECT_TRUE(Backdrop().settings.runSoundSetup);
        EXPECT_FALSE(Backdrop().settings.addDesktopShortcut);
        EXPECT_EQ(g_activePage, &Backdrop().pathsPage);
        // Now the flag says false while the patch box still shows 1. Going back must leave that
        // difference standing.
        Backdrop().settings.installPatch = false; // an EnterPage on the way back would show it
        backend.Click(Backdrop().pathsPage.m_hWnd, IDC_BACK);
    });
    Step([&, this] {
        EXPECT_EQ(g_activePage, &Backdrop().optionsPage);
        // The fourth box is 0 from the click before Next. The third is still 1 although its flag
        // is false, which a refill would have turned to 0.
        EXPECT_EQ(boxes(), (std::vector<int>{1, 1, 1, 0, 0})) << "Back runs no EnterPage";
        PostQuitMessage(0);
    });
    RunWizard();
}

TEST_F(WizardFlow, BackKeepsThePathsBoxesAndTheSearchIsNotRepeated) {
    MakeCd("disc", 'e');
    // The typed folder c:\games does not exist yet, so Next on the paths page asks once whether to
    // create it.
    AnswerBoxes({{"Create Path", IDYES}});
    Step([this] { backend.Click(Backdrop().startPage.m_hWnd, IDC_NEXT); });
    Step([this] { backend.Click(Backdrop().optionsPage.m_hWnd, IDC_NEXT); });
    Step([this] {
        HWND page = Backdrop().pathsPage.m_hWnd;
        EXPECT_EQ(backend.Control(page, IDC_CD_PATH_EDIT)->text, "e:\\");
        // Typed without a closing backslash; Back saves it as c:\games\, which the next step finds
        // in the settings.
        backend.TypeText(page, IDC_INSTALL_PATH_EDIT, Dos("c:\\games").c_str());
        backend.Click(page, IDC_BACK);
    });
    Step([this] {
        EXPECT_EQ(Backdrop().settings.installPath, Dos("c:\\games\\"));
        // The search goes by letter, so b: would come before e: if it ran again.
        MakeCd("better", 'b'); // a second search would take it
        backend.Click(Backdrop().optionsPage.m_hWnd, IDC_NEXT);
    });
    Step([this] {
        HWND page = Backdrop().pathsPage.m_hWnd;
        EXPECT_EQ(backend.Control(page, IDC_CD_PATH_EDIT)->text, "e:\\");
        EXPECT_EQ(backend.Control(page, IDC_INSTALL_PATH_EDIT)->text, Dos("c:\\games\\"));
        backend.Click(page, IDC_NEXT);
    });
    Step([this] {
        EXPECT_EQ(g_activePage, &Backdrop().confirmPage);
        EXPECT_EQ(backend.Control(Backdrop().confirmPage.m_hWnd, IDC_INSTALL_PATH_TEXT)->text,
                  Dos("c:\\games\\"));
        // The paths page is hidden at this point and its box can still be changed. Text that
        // differs from the settings reveals whether Back refills the page.
        backend.TypeText(Backdrop().pathsPage.m_hWnd, IDC_CD_PATH_EDIT, "left as typed");
        backend.Click(Backdrop().confirmPage.m_hWnd, IDC_BACK);
    });
    Step([this] {
        EXPECT_EQ(g_activePage, &Backdrop().pathsPage);
        EXPECT_EQ(backend.Control(Backdrop().pathsPage.m_hWnd, IDC_CD_PATH_EDIT)->text,
                  "left as typed");
        PostQuitMessage(0);
    });
    RunWizard();
    // The folder made by Next stays, though the user went back and the program ended without
    // installing.
    EXPECT_TRUE(fs::is_directory(Host("c/games")));
}

// Cancel on the pages before the installation: No keeps the page, Yes ends the program.
class CancelOnPage : public tcWizardTest, public ::testing::WithParamInterface<int> {};

TEST_P(CancelOnPage, NoKeepsThePageAndYesEndsTheProgram) {
    // The parameter is the number of Next clicks before the cancel: 0 stays on the start page, 3
    // reaches the confirm page.
    const int nexts = GetParam();
    MakeCd("disc", 'd');
    AnswerBoxes({{"Create Path", IDYES}});
    InstallOnTheInstallDrive();
    CWizardPage* target = nullptr;
    HWND targetWindow = nullptr;
    for (int i = 0; i < nexts; ++i) {
        // g_activePage is read when the step runs, not when it is queued, so each click goes to
        // the page that the click before it opened.
        Step([this] { backend.Click(g_activePage->m_hWnd, IDC_NEXT); });
    }
    // Both locals are captured by reference because this step fills them for the next step and for
    // the checks after RunWizard.
    Step([this, nexts, &target, &targetWindow] {
        target = g_activePage;
        targetWindow = target->m_hWnd;
        EXPECT_EQ(backend.Find(targetWindow)->dialogTemplate->id, IDD_START + nexts);
        // From here on answers come in order instead of by caption: No for the Cancel click, Yes
        // for the close box in the next step.
        backend.messageBoxAnswers = {IDNO, IDYES};
        backend.onMessageBox = nullptr;
        backend.Click(targetWindow, IDCANCEL);
    });
    Step([this, &target, &targetWindow] {
        EXPECT_EQ(g_activePage, target);
        EXPECT_TRUE(backend.Find(targetWindow)->IsVisible());
        // The close box must ask the same question as Cancel. The Yes ends the program, so no step
        // posts a quit message.
        backend.ClickCloseBox(targetWindow);
    });
    RunWizard();
    // Still null if the walk never reached the cancel step, in which case the checks below would
    // mean nothing.
    ASSERT_NE(targetWindow, nullptr);
    EXPECT_TRUE(backend.Find(targetWindow)->destroyed) << "the program ended with its pages";
    std::vector<std::string> captions = BoxCaptions();
    ASSERT_GE(captions.size(), 2u);
    // The walk may have shown boxes of its own, such as Create Path on the way to the confirm
    // page, so only the last two captions are compared. The size check above keeps the iterator
    // arithmetic in range.
    captions.erase(captions.begin(), captions.end() - 2);
    EXPECT_EQ(captions, (std::vector<std::string>{"Cancel Setup?", "Cancel Setup?"}));
    const ui::tcMessageBoxRecord& last = backend.messageBoxes.back();
    EXPECT_EQ(last.text, CANCEL_QUESTION);
    EXPECT_EQ(last.type, MB_ICONWARNING | MB_YESNO);
}

// Stops at 3 because one more Next, on the confirm page, would start the installation.
INSTANTIATE_TEST_SUITE_P(StartOptionsPathsConfirm, CancelOnPage, ::testing::Values(0, 1, 2, 3));

TEST_F(WizardFlow, EnterOnTheBackdropActsAsEscapeForTheActivePage) {
    Step([this] {
        // No answers the box raised by Enter, Yes the one raised by Escape.
        backend.messageBoxAnswers = {IDNO, IDYES};
        backend.PressKey(Backdrop().m_hWnd, VK_RETURN);
    });
    Step([this] {
        ASSERT_EQ(backend.messageBoxes.size(), 1u);
        // The owner shows that the key pressed on the backdrop was handled by the active page.
        EXPECT_EQ(backend.messageBoxes[0].owner, Backdrop().startPage.m_hWnd);
        EXPECT_EQ(backend.messageBoxes[0].caption, CANCEL_TITLE);
        EXPECT_TRUE(Backdrop().startPage.IsWindowVisible());
        backend.PressKey(Backdrop().m_hWnd, VK_ESCAPE);
    });
    RunWizard();
    EXPECT_EQ(backend.messageBoxes.size(), 2u);
}

TEST_F(WizardFlow, AboutBoxFromTheSystemMenuAndFromTheStartPage) {
    int aboutBoxes = 0;
    Step([this] { backend.ChooseSystemMenuItem(Backdrop().m_hWnd, 0x0010); });
    // This step runs while the About box is still open, and closing it is what lets the wizard go
    // on.
    Step([this, &aboutBoxes] {
        HWND about = backend.FindDialog(IDD_ABOUTBOX);
        ASSERT_NE(about, nullptr);
        EXPECT_TRUE(backend.Find(about)->IsVisible());
        // Counted after the ASSERT, so a total of 2 proves that the box was found on both ways of
        // opening it.
        ++aboutBoxes;
        backend.PressKey(about, VK_RETURN);
    });
    Step([this] {
        EXPECT_EQ(backend.FindDialog(IDD_ABOUTBOX), nullptr) << "closed and destroyed";
        backend.Click(Backdrop().startPage.m_hWnd, IDC_ABOUT);
    });
    Step([this, &aboutBoxes] {
        HWND about = backend.FindDialog(IDD_ABOUTBOX);
        ASSERT_NE(about, nullptr);
        ++aboutBoxes;
        backend.ClickCloseBox(about);
    });
    Step([this] {
        EXPECT_EQ(backend.FindDialog(IDD_ABOUTBOX), nullptr);
        EXPECT_EQ(g_activePage, &Backdrop().startPage);
        // Other system commands get the default processing.
        backend.ChooseSystemMenuItem(Backdrop().m_hWnd, SC_MINIMIZE);
    });
    Step([this] {
        EXPECT_TRUE(Backdrop().IsIconic());
        PostQuitMessage(0);
    });
    RunWizard();
    EXPECT_EQ(aboutBoxes, 2);
    EXPECT_TRUE(backend.messageBoxes.empty());
}

/// The identifier of a page's focus control; 0 when the page itself has the focus.
int FocusId(const ui::tcHeadlessBackend& backend, const CWnd& page) {
    const ui::tcHeadlessWindow* focus = backend.Find(backend.GetFocus(page.m_hWnd));
    // A focus handle without a record gives 0 as well, so 0 cannot tell a page that has the focus
    // from a page where nothing has it.
    return focus != nullptr ? focus->Id() : 0;
}

TEST_F(WizardFlow, EnterAloneWalksFromStartToCompleted) {
    MakeCd("disc", 'd');
    // One row for each page on which Enter is pressed from the table. The installing page has no
    // row, since it moves on by itself and gets its key from onPeek.
    const struct {
        int templateId;
        int focus;
    } pages[] = {
        {IDD_START, IDC_NEXT},   {IDD_OPTIONS, IDC_NEXT}, {IDD_PATHS, IDC_CD_PATH_EDIT},
        {IDD_CONFIRM, IDC_NEXT}, {IDD_COMPLETED, IDOK},
    };
    InstallOnTheInstallDrive();
    // Done before the options page is first entered, so its boxes are filled from these flags and
    // Next saves them back as false.
    Step([this] {
        // No program runs: the walk is about the keys.
        Backdrop().settings.runSoundSetup = false;
        Backdrop().settings.installPatch = false;
        Backdrop().settings.addDesktopShortcut = false;
    });
    for (const auto& page : pages) {
        // The row is captured by value because the loop is over before the step runs.
        Step([this, page] {
            ASSERT_NE(g_activePage, nullptr);
            EXPECT_EQ(static_cast<int>(g_activePage->GetTemplateId()), page.templateId);
            EXPECT_EQ(FocusId(backend, *g_activePage), page.focus) << page.templateId;
            // Asks which command Enter would give without pressing it. On the paths page that is
            // still IDC_NEXT, although the focus is in an edit box.
            EXPECT_EQ(backend.EnterCommand(g_activePage->m_hWnd),
                      page.templateId == IDD_COMPLETED ? IDOK : IDC_NEXT);
        });
        std::string error;
        // Added after the checking step, so each page is first examined and then left by the key.
        ASSERT_TRUE(ui::LoadHeadlessScript(backend, "key enter", error)) << error;
    }
    // Enter in the middle of the transfer: the Installing page has no default button.
    bool pressed = false;
    // The hook is called again and again during the transfer; pressed limits it to one key and
    // afterwards proves that the page was seen at all.
    backend.onPeek = [this, &pressed](int) {
        if (!pressed && Backdrop().installingPage.IsWindowVisible()) {
            pressed = true;
            EXPECT_EQ(FocusId(backend, Backdrop().installingPage), 0) << "not on Cancel";
            backend.PressKey(Backdrop().installingPage.m_hWnd, VK_RETURN);
        }
    };
    RunWizard();

    EXPECT_TRUE(pressed);
    // No "Cancel Setup?" among the captions: the Enter pressed during the transfer did nothing.
    EXPECT_EQ(BoxCaptions(), (std::vector<std::string>{"Create Path", "Installation Warning"}));
    for (const ui::tcMessageBoxRecord& box : backend.messageBoxes) {
        EXPECT_TRUE(box.answer == IDYES || box.answer == IDOK) << box.caption;
    }
    EXPECT_TRUE(fs::exists(Host("c/halven/vault2/packed.dat")));
    EXPECT_FALSE(fs::exists(DesktopLauncher()));
}

// Clicking a button must not leave the focus on it, or the next Enter would repeat Back or Cancel
// instead of going on.
TEST_F(WizardFlow, AfterBackAndAfterBoxesEnterStillMeansNext) {
    MakeCd("disc", 'd');
    backend.messageBoxAnswers = {IDNO, IDNO, IDYES}; // Cancel Setup?, Create Path twice
    Step([this] { backend.Click(Backdrop().startPage.m_hWnd, IDC_NEXT); });
    Step([this] { backend.Click(Backdrop().optionsPage.m_hWnd, IDC_BACK); });
    Step([this] {
        EXPECT_EQ(FocusId(backend, Backdrop().startPage), IDC_NEXT);
        backend.PressKey(Backdrop().startPage.m_hWnd, VK_RETURN);
    });
    Step([this] {
        EXPECT_EQ(g_activePage, &Backdrop().optionsPage);
        EXPECT_EQ(FocusId(backend, Backdrop().optionsPage), IDC_NEXT) << "not the Back clicked";
        backend.Click(Backdrop().optionsPage.m_hWnd, IDCANCEL);
    });
    Step([this] {
        EXPECT_EQ(FocusId(backend, Backdrop().optionsPage), IDC_NEXT) << "not the Cancel clicked";
        backend.PressKey(Backdrop().optionsPage.m_hWnd, VK_RETURN);
    });
    Step([this] {
        HWND paths = Backdrop().pathsPage.m_hWnd;
        EXPECT_EQ(g_activePage, &Backdrop().pathsPage);
        backend.TypeText(paths, IDC_INSTALL_PATH_EDIT, Dos("c:\\games\\").c_str());
        backend.PressKey(paths, VK_RETURN); // Create Path: No
    });
    Step([this] {
        EXPECT_EQ(g_activePage, &Backdrop().pathsPage);
        // After a refusal the focus stays in the box the user was typing in, so the path can be
        // corrected at once.
        EXPECT_EQ(FocusId(backend, Backdrop().pathsPage), IDC_INSTALL_PATH_EDIT);
        backend.PressKey(Backdrop().pathsPage.m_hWnd, VK_RETURN); // Create Path: Yes
    });
    Step([this] {
        EXPECT_EQ(g_activePage, &Backdrop().confirmPage);
        EXPECT_EQ(FocusId(backend, Backdrop().confirmPage), IDC_NEXT);
        backend.Click(Backdrop().confirmPage.m_hWnd, IDC_BACK);
    });
    Step([this] {
        // Arriving through Back sets the focus anew: it is in the CD box, although the install box
        // had it when the page was left.
        EXPECT_EQ(FocusId(backend, Backdrop().pathsPage), IDC_CD_PATH_EDIT);
        PostQuitMessage(0);
    });
    RunWizard();
    EXPECT_EQ(BoxCaptions(),
              (std::vector<std::string>{"Cancel Setup?", "Create Path", "Create Path"}));
    EXPECT_TRUE(fs::is_directory(Host("c/games")));
}

} // namespace
