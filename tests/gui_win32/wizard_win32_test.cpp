// The wizard on the Win32 backend, played by clicks sent as messages: a whole installation from
// Start to Completed on a CD made by mkcd, with a screenshot of every page and box.
#include "win32_support.h"

#include "wizard/BackdropDlg.h"
#include "wizard/InstallerApp.h"

#include <process.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <filesystem>
#include <functional>
#include <optional>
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
    return backdrop != nullptr ? backdrop->PageOf(static_cast<UINT>(templateId)) : nullptr;
}

bool IsShown(const CWnd* window) {
    return window != nullptr && window->m_hWnd != nullptr && w::IsVisible(N(window->m_hWnd));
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
    /// Clicks a control of a page once it is shown, after a screenshot (none for an empty name).
    void ClickOnPage(int templateId, int id, std::string screenshot) {
        When(
            "click " + std::to_string(id) + " on page " + std::to_string(templateId),
            [templateId] { return IsShown(Page(templateId)); },
            [templateId, id, screenshot] {
                if (!screenshot.empty()) {
                    w::Repaint(N(Page(templateId)->m_hWnd));
                    SaveScreenshot(screenshot);
                }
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
        const std::string caption = w::AnyMessageBoxCaption();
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

/// Sets (or with null, removes) a variable of this process for the life of the object; the
/// programs the wizard starts inherit it.
class tcEnvironment {
public:
    tcEnvironment(const char* name, const char* value) : m_name(name) {
        if (const char* old = std::getenv(name)) {
            m_old = old;
            m_had = true;
        }
        Set(value);
    }
    ~tcEnvironment() { Set(m_had ? m_old.c_str() : nullptr); }
    tcEnvironment(const tcEnvironment&) = delete;
    tcEnvironment& operator=(const tcEnvironment&) = delete;

private:
    void Set(const char* value) { ::_putenv_s(m_name.c_str(), value != nullptr ? value : ""); }
    std::string m_name;
    std::string m_old;
    bool m_had = false;
};

void WriteBytes(const fs::path& path, const std::string& bytes) {
    std::FILE* file = std::fopen(path.string().c_str(), "wb");
    ASSERT_NE(file, nullptr) << path;
    EXPECT_EQ(std::fwrite(bytes.data(), 1, bytes.size(), file), bytes.size());
    std::fclose(file);
}

/// The smallest DOS EXE: a 32-byte "MZ" header around INT 20h, the game's programs as the
/// platform sees them (mkcd writes shell scripts, which only the Linux host runs).
void WriteDosProgram(const fs::path& path) {
    std::string program(32, '\0');
    program[0] = 'M';
    program[1] = 'Z';
    program[2] = 34; // bytes in the last page
    program[4] = 1;  // pages
    program[8] = 2;  // header paragraphs
    program[10] = 0x10;
    program[12] = '\xFF';
    program[13] = '\xFF';
    program[17] = 1; // SP 0x100
    program[24] = 0x1C;
    WriteBytes(path, program + "\xCD\x20");
}

/// A scratch folder with a small game CD written by mkcd (the program of this build), its sound
/// setup and patch DOS programs, started from its start folder, and an install folder that does
/// not exist yet at the root of c: (the game's paths are short). DOS programs run in the suite's
/// stand-in DOSBox, which ends them with the patch's code of success.
class WizardWin32 : public tcWin32Test {
protected:
    void SetUp() override {
        m_root = fs::temp_directory_path() / ("hmgui" + std::to_string(::_getpid()));
        fs::remove_all(m_root);
        fs::create_directories(m_root);
        ASSERT_EQ(w::RunToEnd({HM_MKCD, "--small", (m_root / "disc").string()}), 0);
        WriteDosProgram(m_root / "disc" / "cd" / "halven" / "setup.exe");
        WriteDosProgram(m_root / "disc" / "start" / "hal213.exe");
        m_dosboxRecord.emplace("HM_DOSBOX_RECORD", DosboxRecord().string().c_str());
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
    /// A path in the scratch folder.
    fs::path Scratch(const std::string& relative) const { return m_root / relative; }
    /// The arguments of the stand-in DOSBox's last run; there is none until it ran.
    fs::path DosboxRecord() const { return m_root / "dosbox-arguments.txt"; }

    /// Types the paths on the Paths page once it is shown.
    void TypePaths(tcUser& walker) {
        walker.When(
            "type the paths", [] { return IsShown(Page(IDD_PATHS)); },
            [this] {
                // What the user types replaces what the search found.
                CWizardPage* page = Page(IDD_PATHS);
                page->GetDlgItem(IDC_CD_PATH_EDIT)->SetWindowText(CdPath().c_str());
                page->GetDlgItem(IDC_INSTALL_PATH_EDIT)->SetWindowText(InstallPath().c_str());
            });
    }
    /// Reads the Completed page's text into text once the page is shown.
    void ReadCompletedText(tcUser& walker, std::string& text) {
        walker.When(
            "read the Completed page", [] { return IsShown(Page(IDD_COMPLETED)); },
            [&text] { Page(IDD_COMPLETED)->GetDlgItem(IDC_TEXT)->GetWindowText(text); });
    }

    /// Clicks Next from the Start page to the Completed page as walker, the boxes answered on
    /// the way, and reads the Completed page's text. The box with errorCaption is saved as
    /// screenshot.
    void ClickThrough(tcUser& walker, const std::string& errorCaption,
                      const std::string& screenshot, std::string& completedText) {
        walker.ClickOnPage(IDD_START, IDC_NEXT, "");
        walker.ClickOnPage(IDD_OPTIONS, IDC_NEXT, "");
        TypePaths(walker);
        walker.ClickOnPage(IDD_PATHS, IDC_NEXT, "");
        walker.ClickOnPage(IDD_CONFIRM, IDC_NEXT, "");
        walker.NameBox(errorCaption, screenshot);
        ReadCompletedText(walker, completedText);
        walker.ClickOnPage(IDD_COMPLETED, IDOK, "");
        walker.Start(120000);
        EXPECT_EQ(RunInstallerApp(), 0);
        EXPECT_TRUE(walker.Done());
    }

    tcUser user;

private:
    tcEnvironment m_dosbox{"HMINSTALL_DOSBOX", HM_DOSBOX_STANDIN};
    tcEnvironment m_dosboxCode{"HM_DOSBOX_CODE", "100"};
    std::optional<tcEnvironment> m_dosboxRecord;
    fs::path m_root;
    fs::path m_savedCwd;
    std::string m_install;
};

/// The boxes as "[caption: text]", for a failure's message.
std::string Described(const std::vector<tcBoxSeen>& boxes) {
    std::string described;
    for (const tcBoxSeen& box : boxes) {
        described += "[" + box.caption + ": " + box.text + "] ";
    }
    return described;
}

std::vector<std::string> Captions(const std::vector<tcBoxSeen>& boxes) {
    std::vector<std::string> captions;
    for (const tcBoxSeen& box : boxes) {
        captions.push_back(box.caption);
    }
    return captions;
}

TEST_F(WizardWin32, StartToCompletedInstallsTheGameWithAScreenshotOfEveryPage) {
    // The default options: the sound setup and the patch run in DOSBox on the way.
    std::string completedText;
    std::vector<int> fileBar;
    std::vector<int> allFilesBar;
    bool sawInstalling = false;
    user.ClickOnPage(IDD_START, IDC_NEXT, "1-start");
    user.ClickOnPage(IDD_OPTIONS, IDC_NEXT, "2-options");
    TypePaths(user);
    user.ClickOnPage(IDD_PATHS, IDC_NEXT, "3-paths");
    user.NameBox("Create Path", "4-create-path");
    // The bars are watched before Next is clicked: the Confirm page hides at once.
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
    user.ClickOnPage(IDD_CONFIRM, IDC_NEXT, "5-confirm");
    user.NameBox("Installation Warning", "7-warning");
    ReadCompletedText(user, completedText);
    user.ClickOnPage(IDD_COMPLETED, IDOK, "8-completed");
    user.Start(120000);
    EXPECT_EQ(RunInstallerApp(), 0);

    EXPECT_TRUE(user.Done());
    EXPECT_EQ(theApp.m_pMainWnd, nullptr);
    // The small CD holds fewer files than the game's: the warning says so, and nothing else
    // went wrong.
    EXPECT_EQ(Captions(user.Boxes()),
              (std::vector<std::string>{"Create Path", "Installation Warning"}))
        << Described(user.Boxes());
    EXPECT_EQ(completedText.rfind("Halvenmoor has successfully been installed", 0), 0u)
        << completedText;
    // The patch was copied and run: DOSBox ran the patch last.
    EXPECT_TRUE(fs::exists(Installed("hal213.exe")));
    EXPECT_TRUE(fs::exists(DosboxRecord()));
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
    TypePaths(user);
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

TEST_F(WizardWin32, WithoutAWindowsDosBoxTheInstallStopsBeforeCopyingAndSaysWhy) {
    // The sound setup and the patch are DOS programs; HMINSTALL_DOSBOX names no program this
    // system runs: a missing file, or the host's own DOSBox (an ELF file, as Wine shows
    // /usr/bin/dosbox on drive Z:), which must not be started as a Windows program.
    struct tcCase {
        const char* what;
        const char* name;
        const char* content; ///< null: the file is missing
    };
    const tcCase cases[] = {
        {"missing", "nodosbox.exe", nullptr},
        {"a program of the host", "dosbox",
         "\x7f"
         "ELF\x02\x01\x01"},
    };
    for (size_t i = 0; i < std::size(cases); ++i) {
        const tcCase& c = cases[i];
        SCOPED_TRACE(c.what);
        const fs::path dosbox = Scratch(c.name);
        if (c.content != nullptr) {
            WriteBytes(dosbox, std::string(c.content) + std::string(120, '\0'));
        }
        tcEnvironment named("HMINSTALL_DOSBOX", dosbox.string().c_str());
        tcUser walk;
        std::string completedText;
        fs::remove_all(Installed(""));
        g_activePage = nullptr;
        ClickThrough(walk, "Installation Error", i == 0 ? "no-dosbox-error" : "host-dosbox-error",
                     completedText);
        EXPECT_FALSE(fs::exists(DosboxRecord()));
        EXPECT_FALSE(fs::exists(Installed("z.cfg")));
        const std::vector<tcBoxSeen>& boxes = walk.Boxes();
        ASSERT_EQ(Captions(boxes), (std::vector<std::string>{"Create Path", "Installation Error"}))
            << Described(boxes);
        EXPECT_NE(boxes[1].text.find("HMINSTALL_DOSBOX names '" + dosbox.string() +
                                     "', which is not an executable program"),
                  std::string::npos)
            << boxes[1].text;
        EXPECT_EQ(completedText.rfind("There were errors encountered", 0), 0u) << completedText;
        tcWin32Test::TearDown();
    }
}

TEST_F(WizardWin32, ASoundSetupThatCannotStartFailsItsStepAndThePatchStillRuns) {
    // A script, as mkcd writes for the Linux host: neither Windows nor DOSBox runs it.
    WriteBytes(Scratch("disc/cd/halven/setup.exe"), "#!/bin/sh\nexit 0\n");
    std::string completedText;
    ClickThrough(user, "File Error", "setup-error", completedText);
    const std::vector<tcBoxSeen>& boxes = user.Boxes();
    ASSERT_EQ(Captions(boxes),
              (std::vector<std::string>{"Create Path", "Installation Warning", "File Error"}))
        << Described(boxes);
    EXPECT_EQ(boxes[2].text,
              "Error attempting to run setup!\n\r" + std::string(std::strerror(ENOEXEC)));
    EXPECT_TRUE(fs::exists(DosboxRecord())) << "the patch did not run";
    EXPECT_EQ(completedText.rfind("There were errors encountered", 0), 0u) << completedText;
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
