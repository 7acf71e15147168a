// Whole runs of the wizard on generated game CDs: Start to Completed, cancels and quit requests.
#include "wizard_fixture.h"

#include "tests/support/scratch.h"
#include "wizard/WizardTexts.h"

#include <algorithm>

namespace {

/// One look at the Installing page while the transfer runs.
struct tcBarSample {
    int allPos, allHigh, filePos, fileHigh;
    std::string caption;
};

class WizardRun : public tcWizardTest {
protected:
    void SetUp() override {
        tcWizardTest::SetUp();
        MakeCd("disc", 'd');
        StartFrom("disc/start");
    }

    /// Start -> Options -> Paths (found d:\, c:\halven\ created) -> Start Install -> Next.
    void WalkToInstall() {
        InstallOnTheInstallDrive();
        Step([this] { backend.Click(Backdrop().startPage.m_hWnd, IDC_NEXT); });
        Step([this] { backend.Click(Backdrop().optionsPage.m_hWnd, IDC_NEXT); });
        Step([this] {
            EXPECT_EQ(Backdrop().settings.cdPath, "d:\\");
            backend.Click(Backdrop().pathsPage.m_hWnd, IDC_NEXT);
        });
        Step([this] {
            EXPECT_EQ(g_activePage, &Backdrop().confirmPage);
            backend.Click(Backdrop().confirmPage.m_hWnd, IDC_NEXT);
        });
    }

    /// Samples the two bars and the caption at every look into the queue.
    void SampleBars() {
        backend.onPeek = [this](int) {
            CInstallingPage& page = Backdrop().installingPage;
            const ui::tcHeadlessWindow* all = backend.Find(page.allFilesBar.m_hWnd);
            const ui::tcHeadlessWindow* file = backend.Find(page.fileBar.m_hWnd);
            const ui::tcHeadlessWindow* caption = backend.Find(page.fileCaption.m_hWnd);
            samples.push_back(
                {all->position, all->rangeHigh, file->position, file->rangeHigh, caption->text});
        };
    }

    std::vector<tcBarSample> samples;
};

TEST_F(WizardRun, StartToCompletedInstallsTheGameWithBarsFollowingTheTransfer) {
    std::string finalCaption;
    AnswerBoxes({{"Create Path", IDYES}});
    SampleBars();
    WalkToInstall();
    Step([this, &finalCaption] {
        CBackdropDlg& backdrop = Backdrop();
        EXPECT_EQ(g_activePage, &backdrop.completedPage);
        EXPECT_TRUE(backdrop.completedPage.IsWindowVisible());
        EXPECT_FALSE(backdrop.installingPage.IsWindowVisible());
        EXPECT_FALSE(backdrop.settings.installFailed);
        const std::string closing = backend.Find(backdrop.completedPage.resultText.m_hWnd)->text;
        EXPECT_EQ(closing.rfind(std::string(SUCCESS_TEXT) + PARAGRAPH_BREAK, 0), 0u) << closing;
        // Where the game went on this machine, and how to start it.
        EXPECT_NE(closing.find("Halvenmoor is installed in " +
                               NamedWithHost("c:\\halven\\", "c/halven") + "."),
                  std::string::npos)
            << closing;
        EXPECT_NE(closing.find(DesktopLauncher().string()), std::string::npos) << closing;
        EXPECT_EQ(backdrop.installingPage.installPathText.m_hWnd != nullptr, true);
        EXPECT_EQ(backend.Find(backdrop.installingPage.installPathText.m_hWnd)->text,
                  Dos("c:\\halven\\"));
        finalCaption = backend.Find(backdrop.installingPage.fileCaption.m_hWnd)->text;
        backend.Click(backdrop.completedPage.m_hWnd, IDOK);
    });
    RunWizard();

    // The small CD is far from a whole game, so the totals warning is the only other box.
    EXPECT_EQ(BoxCaptions(), (std::vector<std::string>{"Create Path", "Installation Warning"}));
    EXPECT_TRUE(fs::exists(Host("c/halven/vault2/packed.dat")));
    EXPECT_TRUE(fs::exists(Host("c/halven/vault2/terrain.dat")));
    EXPECT_TRUE(fs::exists(Host("c/halven/z.cfg")));
    ExpectSetupAndPatchRan();
    EXPECT_TRUE(fs::exists(DesktopLauncher()));

    ASSERT_GT(samples.size(), 20u);
    int lastAll = 0;
    bool sawCopying = false;
    for (const tcBarSample& s : samples) {
        EXPECT_GE(s.allPos, lastAll) << "the all-files bar never goes back";
        EXPECT_LE(s.filePos, s.fileHigh);
        if (s.allHigh != 100) { // the bar's range before the first report
            EXPECT_EQ(s.allHigh, 1562);
        }
        sawCopying = sawCopying || s.caption.rfind("Copying d:\\", 0) == 0;
        lastAll = s.allPos;
    }
    EXPECT_TRUE(sawCopying);
    EXPECT_GE(lastAll, 20);
    // The transfer's final report leaves "Copying " and the file bar at 0.
    const bool sawFinal = std::any_of(samples.begin(), samples.end(), [](const tcBarSample& s) {
        return s.caption == "Copying " && s.filePos == 0;
    });
    EXPECT_TRUE(sawFinal);
    // The optional steps' status lines follow on the same caption, the patch's last. (Whether
    // a sample sees "Installing Patch v2.13..." depends on the stand-in still running at the
    // first poll, so the caption is read once the install is over.)
    EXPECT_EQ(finalCaption, "Finished installing Patch v2.13...");
}

TEST_F(WizardRun, CancelAnsweredNoMidTransferChangesNothing) {
    AnswerBoxes({{"Create Path", IDYES}, {"Cancel Setup?", IDNO}});
    backend.onPeek = [this](int call) {
        if (call == 3) {
            backend.PressKey(Backdrop().installingPage.m_hWnd, VK_ESCAPE);
        }
    };
    WalkToInstall();
    Step([this] {
        EXPECT_FALSE(Backdrop().settings.installFailed);
        EXPECT_FALSE(Backdrop().installingPage.cancelRequested);
        backend.PressKey(Backdrop().completedPage.m_hWnd, VK_RETURN);
    });
    RunWizard();
    EXPECT_EQ(BoxCaptions(),
              (std::vector<std::string>{"Create Path", "Cancel Setup?", "Installation Warning"}));
    EXPECT_TRUE(fs::exists(Host("c/halven/z.cfg")));
}

CBackdropDlg* RunningBackdrop() {
    return dynamic_cast<CBackdropDlg*>(theApp.m_pMainWnd);
}

/// How the user confirms Cancel while the install runs: the Installing page's button, or the
/// backdrop's close box (the Start Install page is still the active page then).
enum class tcCancelWay { PAGE_BUTTON, BACKDROP_CLOSE_BOX };

class WizardCancel : public WizardRun {
protected:
    /// Walks to the install, cancels the first time `when` holds at a look into the queue, and
    /// answers what the Completed page then said.
    std::string CancelWhen(std::function<bool(int)> when, tcCancelWay way) {
        AnswerBoxes({{"Create Path", IDYES}, {"Cancel Setup?", IDYES}});
        backend.onPeek = [this, when = std::move(when), way](int call) {
            if (cancelled || !when(call)) {
                return;
            }
            cancelled = true;
            if (way == tcCancelWay::PAGE_BUTTON) {
                backend.Click(Backdrop().installingPage.m_hWnd, IDCANCEL);
            } else {
                backend.ClickCloseBox(Backdrop().m_hWnd);
            }
        };
        WalkToInstall();
        std::string closing;
        Step([this, &closing] {
            CBackdropDlg& backdrop = Backdrop();
            EXPECT_EQ(g_activePage, &backdrop.completedPage);
            EXPECT_TRUE(backdrop.settings.installFailed);
            closing = backend.Find(backdrop.completedPage.resultText.m_hWnd)->text;
            backend.Click(backdrop.completedPage.m_hWnd, IDOK);
        });
        RunWizard();
        EXPECT_TRUE(cancelled) << "the moment to cancel never came";
        return closing;
    }

    /// The run told the cancel and what was left, showed no error box, ran no later step and
    /// left the install directory (made by the Paths page) as empty as it was.
    void ExpectToldAndCleanedUp(const std::string& closing,
                                const std::vector<std::string>& captions) {
        EXPECT_EQ(BoxCaptions(), captions);
        EXPECT_EQ(closing.rfind(std::string(CANCELLED_TEXT) + PARAGRAPH_BREAK + "Removed the ", 0),
                  0u)
            << closing;
        EXPECT_NE(
            closing.find(NamedWithHost("c:\\halven\\", "c/halven") + " is left as it was before."),
            std::string::npos)
            << closing;
        EXPECT_FALSE(fs::exists(DesktopLauncher()));
        EXPECT_TRUE(fs::is_directory(Host("c/halven")));
        EXPECT_TRUE(fs::is_empty(Host("c/halven"))) << "what the run created was kept";
    }

    bool cancelled = false;
};

TEST_F(WizardCancel, MidTransferByThePageStopsAndTellsWhatWasLeft) {
    const std::string closing =
        CancelWhen([](int call) { return call == 3; }, tcCancelWay::PAGE_BUTTON);
    ExpectToldAndCleanedUp(closing, {"Create Path", "Cancel Setup?"});
}

TEST_F(WizardCancel, MidTransferThroughTheBackdropIsTheSameCancel) {
    const std::string closing =
        CancelWhen([](int call) { return call == 3; }, tcCancelWay::BACKDROP_CLOSE_BOX);
    ExpectToldAndCleanedUp(closing, {"Create Path", "Cancel Setup?"});
}

/// True while the Installing page says the sound setup runs.
bool SoundSetupRuns(ui::tcHeadlessBackend& backend) {
    const HWND caption = RunningBackdrop()->installingPage.fileCaption.m_hWnd;
    return backend.Find(caption)->text == "Running Halvenmoor Sound Setup...";
}

TEST_F(WizardCancel, WhileTheSoundSetupRunsEndsItAndRunsNoLaterStep) {
    for (const tcCancelWay way : {tcCancelWay::PAGE_BUTTON, tcCancelWay::BACKDROP_CLOSE_BOX}) {
        SCOPED_TRACE(way == tcCancelWay::PAGE_BUTTON ? "page button" : "backdrop close box");
        cancelled = false;
        backend.messageBoxes.clear();
        // Each run starts from the CD's start folder (the last one ended in the install
        // directory, which Windows cannot remove while it is the current directory).
        StartFrom("disc/start");
        fs::remove_all(Host("c/halven"));
        // Without the cancel it would run for ten minutes (on Windows: until it is ended). The
        // patch, the last step, would leave its mark outside the install directory.
#ifdef _WIN32
        WriteFile("disc/cd/halven/setup.exe", testsupport::DosStandIn({"wait"}));
        WriteFile("disc/start/hal213.exe",
                  testsupport::DosStandIn({"write ..\\patch.ran ran", "exit 100"}));
#else
        std::ofstream(Host("disc/cd/halven/setup.exe"), std::ios::binary)
            << "#!/bin/sh\nexec sleep 600\n";
        std::ofstream(Host("disc/start/hal213.exe"), std::ios::binary)
            << "#!/bin/sh\necho ran > '" << Host("c/patch.ran").string() << "'\nexit 100\n";
#endif
        const std::string closing =
            CancelWhen([this](int) { return SoundSetupRuns(backend); }, way);
        ExpectToldAndCleanedUp(closing, {"Create Path", "Installation Warning", "Cancel Setup?"});
        EXPECT_FALSE(fs::exists(Host("c/patch.ran"))) << "a later step ran after the cancel";
    }
}

} // namespace

#ifdef _WIN32
namespace {

// hminstall.exe without arguments, played by a scripted user on the headless backend. The
// substitute drives are the system's, so the program sees the install drive and the CD's
// folder; that the CD's letter is a CD drive is known only to this process, which made it, so
// the program's CD search passes it over and the user types it.
using WindowsProgram = tcWizardTest;

/// Runs hminstall.exe with no arguments in the current directory, with this process's
/// environment; answers its exit status, with its standard error in log.
int RunProgram(const std::string& program, const fs::path& log) {
    EXPECT_TRUE(fs::exists(program)) << "build hminstall first: " << program;
    // The command interpreter strips the outer quotes of a command that starts with one.
    const std::string command = "cd . && \"" + program + "\" > NUL 2> \"" + log.string() + "\"";
    return std::system(command.c_str());
}

TEST_F(WindowsProgram, WithoutArgumentsItRunsTheWizardToTheEndOnAScriptedUser) {
    MakeCd("disc", 'd');
    StartFrom("disc/start");
    testsupport::tcEnvironment script;
    script.Set("HMINSTALL_UI_SCRIPT",
               "click next; click next; type 1003 " + Dos("c:\\halven") +
                   "; type 1009 d:\\; answer Create Path=yes; click next; click next; click ok");
    EXPECT_EQ(RunProgram(StartedPath(HM_BINARY_DIR) + "\\app\\hminstall.exe", Host("log")), 0);
    const std::string log = testsupport::ReadHostFile(Host("log"));
    EXPECT_NE(log.find(Dos("box: Create Path: The directory 'c:\\halven\\' does not exist.")),
              std::string::npos)
        << log;
    EXPECT_NE(log.find("box: Installation Warning:"), std::string::npos) << log;
    EXPECT_TRUE(fs::exists(Host("c/halven/vault2/objects.dat")));
    ExpectSetupAndPatchRan();
    EXPECT_TRUE(fs::exists(DesktopLauncher()));
}

TEST_F(WindowsProgram, ABadScriptIsRefusedBeforeAnyWindow) {
    fs::create_directories(Host("start"));
    StartFrom("start");
    testsupport::tcEnvironment script;
    script.Set("HMINSTALL_UI_SCRIPT", "click next; dance");
    EXPECT_EQ(RunProgram(StartedPath(HM_BINARY_DIR) + "\\app\\hminstall.exe", Host("log")), 2);
    EXPECT_NE(testsupport::ReadHostFile(Host("log")).find("unknown action \"dance\""),
              std::string::npos);
}

} // namespace
#endif

namespace {

/// Runs the hminstall program with no arguments in a scratch start directory; answers its exit
/// status, with its standard error in log.
int RunProgram(const fs::path& startDir, const std::string& environment, const fs::path& log) {
    const std::string program = std::string(HM_BINARY_DIR) + "/app/hminstall";
    EXPECT_TRUE(fs::exists(program)) << "build hminstall first: " << program;
    const fs::path status = log.string() + ".status";
    // Without a display the program can only be the headless wizard; a hang would be a fault.
    const std::string command = "cd '" + startDir.string() +
                                "' && env -u DISPLAY -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM " +
                                environment + " timeout 60 '" + program + "' > /dev/null 2> '" +
                                log.string() + "'; echo $? > '" + status.string() + "'";
    [[maybe_unused]] const int shell = std::system(command.c_str());
    std::ifstream in(status);
    int code = -1;
    in >> code;
    return code;
}

TEST_F(tcWizardTest, ProgramWithoutArgumentsRunsTheWizardToTheEndOnAScriptedUser) {
    MakeCd("disc", 'd');
    const std::string drives = "HOME='" + Host("c").string() + "' HMINSTALL_DRIVE_C='" +
                               Host("c").string() + "' HMINSTALL_DRIVE_D='" +
                               Host("disc/cd").string() + ":cdrom' ";
    const std::string script = "HMINSTALL_UI_SCRIPT='click next; click next; answer Create "
                               "Path=yes; click next; click next; click ok'";
    EXPECT_EQ(RunProgram(Host("disc/start"), drives + script, Host("log")), 0);
    const std::string log = testsupport::ReadHostFile(Host("log"));
    EXPECT_NE(log.find("box: Create Path: The directory 'c:\\halven\\' does not exist."),
              std::string::npos)
        << log;
    EXPECT_NE(log.find("box: Installation Warning:"), std::string::npos) << log;
    EXPECT_TRUE(fs::exists(Host("c/halven/vault2/objects.dat")));
    EXPECT_TRUE(fs::exists(Host("c/halven/hal213.ran")));
    EXPECT_TRUE(fs::exists(Host("c/Desktop/Halvenmoor.desktop")));
}

TEST_F(tcWizardTest, ProgramWithoutWindowSystemOrWithABadScriptSaysSo) {
    fs::create_directories(Host("start"));
    EXPECT_EQ(RunProgram(Host("start"), "-u HMINSTALL_UI_SCRIPT", Host("log")), 2);
    EXPECT_NE(testsupport::ReadHostFile(Host("log")).find("the wizard needs a display"),
              std::string::npos);
    EXPECT_EQ(RunProgram(Host("start"), "HMINSTALL_UI_SCRIPT='click next; dance'", Host("log")), 2);
    EXPECT_NE(testsupport::ReadHostFile(Host("log")).find("unknown action \"dance\""),
              std::string::npos);
}

} // namespace
