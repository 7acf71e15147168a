// The wizard on the Win32 backend, played by clicks sent as messages: a whole installation from
// Start to Completed on a CD made by mkcd, with a screenshot of every page and box.
#include "win32_support.h"

#include "wizard/BackdropDlg.h"
#include "wizard/InstallerApp.h"

#include <process.h>

#include <algorithm>
#include <chrono>
#include <deque>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

namespace gui {
namespace {

namespace fs = std::filesystem;
namespace w = gui::win32;

CBackdropDlg* RunningBackdrop() {
    return dynamic_cast<CBackdropDlg*>(theApp.m_pMainWnd);
}

CWizardPage* Page(int templateId) {
    CBackdropDlg* backdrop = RunningBackdrop();
    if (backdrop == nullptr) {
        return nullptr;
    }
    for (CWizardPage* page : std::initializer_list<CWizardPage*>{
             &backdrop->startPage, &backdrop->optionsPage, &backdrop->pathsPage,
             &backdrop->confirmPage, &backdrop->installingPage, &backdrop->completedPage}) {
        if (static_cast<int>(page->GetTemplateId()) == templateId) {
            return page;
        }
    }
    return nullptr;
}

bool IsShown(const CWnd* window) {
    return window != nullptr && window->m_hWnd != nullptr && w::IsVisible(N(window->m_hWnd));
}

/// The program's own dialogs: a shown dialog that is none of them is a message box.
std::vector<w::tWindow> OurDialogs() {
    std::vector<w::tWindow> ours;
    for (const DialogTemplate& dialog : AllDialogTemplates()) {
        if (const HWND handle = Backend().FindDialog(dialog.id)) {
            ours.push_back(N(handle));
        }
    }
    return ours;
}

/// A box as the user saw it.
struct tcBoxSeen {
    std::string caption;
    std::string text;
};

/// A user that acts when the program is ready, from a thread timer, so inside every loop the
/// program runs (its own and the system's message boxes). Message boxes are answered with their
/// default button (Yes, else OK) whenever they come, after a screenshot.
class tcUser {
public:
    void When(std::string what, std::function<bool()> ready, std::function<void()> act) {
        m_steps.push_back({std::move(what), std::move(ready), std::move(act)});
    }
    void ClickOnPage(int templateId, int id, std::string screenshot) {
        When(
            "click " + std::to_string(id) + " on page " + std::to_string(templateId),
            [templateId] { return IsShown(Page(templateId)); },
            [templateId, id, screenshot] {
                w::Repaint(N(Page(templateId)->m_hWnd));
                SaveScreenshot(screenshot);
                w::Click(N(Page(templateId)->GetDlgItem(id)->m_hWnd));
            });
    }
    /// Queues Enter on a page once it is shown and has the keyboard.
    void PressEnterOnPage(int templateId) {
        When(
            "press Enter on page " + std::to_string(templateId),
            [templateId] {
                return IsShown(Page(templateId)) &&
                       L(w::ActiveWindow()) == Page(templateId)->m_hWnd;
            },
            [] { w::PressKey(w::FocusWindow(), VK_RETURN); });
    }
    /// Boxes are answered with Enter (their default button has the keyboard) instead of a click.
    void AnswerBoxesWithEnter() { m_enter = true; }
    /// Names the screenshot of the box with that caption.
    void NameBox(std::string caption, std::string screenshot) {
        m_boxNames.emplace_back(std::move(caption), std::move(screenshot));
    }
    void Start(int timeoutMs) {
        m_timeout = std::chrono::milliseconds(timeoutMs);
        m_start = std::chrono::steady_clock::now();
        w::StartTicking(20, [this] { Tick(); });
    }
    bool Done() const { return m_steps.empty(); }
    const std::vector<tcBoxSeen>& Boxes() const { return m_boxes; }

private:
    struct tcStep {
        std::string what;
        std::function<bool()> ready;
        std::function<void()> act;
    };

    void Tick() {
        const std::string caption = w::AnyMessageBoxCaption(OurDialogs());
        if (m_gaveUp) {
            if (!caption.empty()) {
                AnswerBox(caption, IDNO, false);
            }
            ::PostQuitMessage(0);
            return;
        }
        if (std::chrono::steady_clock::now() - m_start > m_timeout) {
            ADD_FAILURE() << (m_steps.empty()
                                  ? "the program still runs after the last step"
                                  : "the program never got ready to " + m_steps.front().what);
            m_gaveUp = true;
            return;
        }
        if (!caption.empty()) {
            // Answered once it has been up for a moment: the screenshot shows it drawn whole.
            if (m_boxCaption != caption) {
                m_boxCaption = caption;
                m_boxSince = std::chrono::steady_clock::now();
            } else if (std::chrono::steady_clock::now() - m_boxSince > BOX_SETTLE) {
                m_boxCaption.clear();
                AnswerBox(caption, IDYES, true);
            }
            return;
        }
        m_boxCaption.clear();
        if (!m_steps.empty() && m_steps.front().ready()) {
            tcStep step = std::move(m_steps.front());
            m_steps.pop_front();
            step.act();
        }
    }

    void AnswerBox(const std::string& caption, int preferred, bool record) {
        w::tWindow box = w::FindMessageBox(caption);
        if (box == nullptr) {
            return;
        }
        if (record) {
            w::Repaint(box);
            m_boxes.push_back({caption, w::MessageBoxText(box)});
            // Boxes nobody named take the test's name, so that two tests never share a file.
            std::string name =
                std::string(::testing::UnitTest::GetInstance()->current_test_info()->name()) +
                "-box-" + std::to_string(m_boxes.size());
            for (const auto& [named, screenshot] : m_boxNames) {
                if (named == caption) {
                    name = screenshot;
                }
            }
            SaveScreenshot(name);
        }
        if (m_enter && preferred == IDYES) {
            w::PressKey(w::FocusWindow(), VK_RETURN);
            return;
        }
        w::tWindow button = w::DialogItem(box, preferred);
        if (button == nullptr) {
            button = w::DialogItem(box, preferred == IDYES ? IDOK : IDCANCEL);
        }
        if (button == nullptr) {
            button = w::DialogItem(box, IDOK);
        }
        ASSERT_NE(button, nullptr) << "the box \"" << caption << "\" has no button to answer";
        w::Click(button);
    }

    static constexpr std::chrono::milliseconds BOX_SETTLE{150};

    std::deque<tcStep> m_steps;
    std::string m_boxCaption; ///< the box waiting to be answered
    std::chrono::steady_clock::time_point m_boxSince;
    std::vector<std::pair<std::string, std::string>> m_boxNames;
    std::vector<tcBoxSeen> m_boxes;
    std::chrono::steady_clock::time_point m_start;
    std::chrono::milliseconds m_timeout{0};
    bool m_gaveUp = false;
    bool m_enter = false;
};

/// A scratch folder with a small game CD written by mkcd (the program of this build), started from
/// its start folder, and an install folder that does not exist yet at the root of c: (the game's
/// paths are short).
class WizardWin32 : public tcWin32Test {
protected:
    void SetUp() override {
        m_root = fs::temp_directory_path() / ("hmgui" + std::to_string(::_getpid()));
        fs::remove_all(m_root);
        fs::create_directories(m_root);
        ASSERT_EQ(w::RunToEnd({HM_MKCD, "--small", (m_root / "disc").string()}), 0);
        m_install = "c:\\hm" + std::to_string(::_getpid() % 100000); // a DOS name
        fs::remove_all(m_install);
        m_savedCwd = fs::current_path();
        fs::current_path(m_root / "disc" / "start");
        g_activePage = nullptr;
    }
    void TearDown() override {
        g_activePage = nullptr;
        std::error_code ignored;
        fs::current_path(m_savedCwd, ignored);
        fs::remove_all(m_root, ignored);
        fs::remove_all(m_install, ignored);
        tcWin32Test::TearDown();
    }

    std::string CdPath() const { return (m_root / "disc" / "cd").string() + "\\"; }
    std::string InstallPath() const { return m_install + "\\"; }
    fs::path Installed(const std::string& relative) const { return fs::path(m_install) / relative; }

    tcUser user;

private:
    fs::path m_root;
    fs::path m_savedCwd;
    std::string m_install;
};

TEST_F(WizardWin32, StartToCompletedInstallsTheGameWithAScreenshotOfEveryPage) {
    std::vector<int> fileBar;
    std::vector<int> allFilesBar;
    bool sawInstalling = false;
    user.ClickOnPage(IDD_START, IDC_NEXT, "1-start");
    user.ClickOnPage(IDD_OPTIONS, IDC_NEXT, "2-options");
    user.When(
        "type the paths", [] { return IsShown(Page(IDD_PATHS)); },
        [this] {
            // What the user types replaces what the search found.
            CWizardPage* page = Page(IDD_PATHS);
            page->GetDlgItem(IDC_CD_PATH_EDIT)->SetWindowText(CdPath().c_str());
            page->GetDlgItem(IDC_INSTALL_PATH_EDIT)->SetWindowText(InstallPath().c_str());
        });
    user.ClickOnPage(IDD_PATHS, IDC_NEXT, "3-paths");
    user.NameBox("Create Path", "4-create-path");
    user.ClickOnPage(IDD_CONFIRM, IDC_NEXT, "5-confirm");
    user.When(
        "watch the bars", [] { return IsShown(Page(IDD_CONFIRM)); },
        [&] {
            CWnd* page = Page(IDD_INSTALLING);
            const HWND fileBarHandle = page->GetDlgItem(IDC_FILE_BAR)->m_hWnd;
            w::WatchMessage(
                N(page->GetDlgItem(IDC_ALL_FILES_BAR)->m_hWnd), PBM_SETPOS,
                [&](std::uintptr_t value) { allFilesBar.push_back(static_cast<int>(value)); });
            w::WatchMessage(N(fileBarHandle), PBM_SETPOS, [&, fileBarHandle](std::uintptr_t value) {
                fileBar.push_back(static_cast<int>(value));
                const auto high = static_cast<std::uintptr_t>(
                    ui::GetBackend().SendControlMessage(fileBarHandle, PBM_GETRANGE, FALSE, 0));
                // One look at the page in the middle of the transfer, the bar drawn as it is.
                if (!sawInstalling && allFilesBar.size() > 4 && value > high / 2) {
                    sawInstalling = true;
                    w::Repaint(N(Page(IDD_INSTALLING)->m_hWnd));
                    SaveScreenshot("6-installing");
                }
            });
        });
    user.NameBox("Installation Warning", "7-warning");
    user.ClickOnPage(IDD_COMPLETED, IDOK, "8-completed");
    user.Start(120000);
    EXPECT_EQ(RunInstallerApp(), 0);

    EXPECT_TRUE(user.Done());
    EXPECT_EQ(theApp.m_pMainWnd, nullptr);
    std::string boxes;
    for (const tcBoxSeen& box : user.Boxes()) {
        boxes += "[" + box.caption + ": " + box.text + "] ";
    }
    ASSERT_FALSE(user.Boxes().empty());
    EXPECT_EQ(user.Boxes().front().caption, "Create Path") << boxes;
    for (const tcBoxSeen& box : user.Boxes()) {
        EXPECT_NE(box.caption, "Error") << boxes;
    }
    EXPECT_TRUE(sawInstalling) << "the installing page was never caught with its bars moving";
    EXPECT_TRUE(fs::exists(Installed("vault2/packed.dat")));
    EXPECT_TRUE(fs::exists(Installed("z.cfg")));
    // The all-files bar counts up to what the CD holds; the file bar fills for each file.
    ASSERT_GT(allFilesBar.size(), 10u);
    EXPECT_TRUE(std::is_sorted(allFilesBar.begin(), allFilesBar.end()));
    EXPECT_GT(std::count_if(fileBar.begin(), fileBar.end(), [](int v) { return v > 0; }), 20);
}

TEST_F(WizardWin32, EnterAloneWalksFromStartToCompleted) {
    // Each page starts with the keyboard on its default button or on its edit box, and every
    // box on its default answer, so Enter is all it takes once the paths are typed.
    user.AnswerBoxesWithEnter();
    user.PressEnterOnPage(IDD_START);
    user.PressEnterOnPage(IDD_OPTIONS);
    user.When(
        "type the paths", [] { return IsShown(Page(IDD_PATHS)); },
        [this] {
            CWizardPage* page = Page(IDD_PATHS);
            page->GetDlgItem(IDC_CD_PATH_EDIT)->SetWindowText(CdPath().c_str());
            page->GetDlgItem(IDC_INSTALL_PATH_EDIT)->SetWindowText(InstallPath().c_str());
        });
    user.PressEnterOnPage(IDD_PATHS);
    user.PressEnterOnPage(IDD_CONFIRM);
    user.PressEnterOnPage(IDD_COMPLETED);
    user.Start(120000);
    EXPECT_EQ(RunInstallerApp(), 0);
    EXPECT_TRUE(user.Done());
    ASSERT_FALSE(user.Boxes().empty());
    EXPECT_EQ(user.Boxes().front().caption, "Create Path");
    EXPECT_TRUE(fs::exists(Installed("z.cfg")));
}

TEST_F(WizardWin32, TheAboutBoxIsModalOverTheWindowInFrontWhereverItIsAskedFor) {
    struct tcWay {
        const char* what;
        std::function<void()> ask;
        int front; ///< the page in front, which owns the box
    };
    const std::vector<tcWay> ways = {
        {"the Start page's About button",
         [] { w::Click(N(Page(IDD_START)->GetDlgItem(IDC_ABOUT)->m_hWnd)); }, IDD_START},
        {"the backdrop's system menu",
         [] { w::PostSysCommand(N(RunningBackdrop()->m_hWnd), IDM_ABOUTBOX); }, IDD_START},
    };
    for (size_t i = 0; i < ways.size(); ++i) {
        const tcWay& way = ways[i];
        user.When(
            std::string("ask for the About box from ") + way.what,
            [] { return IsShown(Page(IDD_START)) && w::IsEnabled(N(Page(IDD_START)->m_hWnd)); },
            way.ask);
        user.When(
            "see the About box", [] { return Backend().FindDialog(IDD_ABOUTBOX) != nullptr; },
            [way, i] {
                SCOPED_TRACE(way.what);
                const HWND about = Backend().FindDialog(IDD_ABOUTBOX);
                w::Pump(100);
                EXPECT_EQ(L(w::Owner(N(about))), Page(way.front)->m_hWnd);
                EXPECT_FALSE(w::IsEnabled(N(Page(way.front)->m_hWnd)));
                EXPECT_FALSE(w::IsEnabled(N(RunningBackdrop()->m_hWnd)));
                EXPECT_EQ(L(w::ActiveWindow()), about);
                if (i == 0) {
                    SaveScreenshot("about");
                }
                w::PressKey(w::FocusWindow(), VK_RETURN); // OK is the box's default
            });
        user.When(
            "see the page take the keyboard again",
            [] { return Backend().FindDialog(IDD_ABOUTBOX) == nullptr; },
            [way] {
                SCOPED_TRACE(way.what);
                w::Pump(100);
                EXPECT_TRUE(w::IsEnabled(N(Page(way.front)->m_hWnd)));
                EXPECT_TRUE(w::IsEnabled(N(RunningBackdrop()->m_hWnd)));
                EXPECT_EQ(L(w::ActiveWindow()), Page(way.front)->m_hWnd);
            });
    }
    user.ClickOnPage(IDD_START, IDCANCEL, "cancel");
    user.Start(60000);
    EXPECT_EQ(RunInstallerApp(), 0);
    EXPECT_TRUE(user.Done());
    ASSERT_EQ(user.Boxes().size(), 1u);
    EXPECT_EQ(user.Boxes().front().caption, "Cancel Setup?");
}

} // namespace
} // namespace gui
