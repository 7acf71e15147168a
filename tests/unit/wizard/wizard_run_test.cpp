// Whole runs of the wizard on generated game CDs: Start to Completed, cancels and quit requests.
#include "wizard_fixture.h"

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
        EXPECT_EQ(backend.Find(backdrop.completedPage.resultText.m_hWnd)->text, SUCCESS_TEXT);
        EXPECT_EQ(backdrop.installingPage.installPathText.m_hWnd != nullptr, true);
        EXPECT_EQ(backend.Find(backdrop.installingPage.installPathText.m_hWnd)->text,
                  "c:\\halven\\");
        finalCaption = backend.Find(backdrop.installingPage.fileCaption.m_hWnd)->text;
        backend.Click(backdrop.completedPage.m_hWnd, IDOK);
    });
    RunWizard();

    // The small CD is far from a whole game, so the totals warning is the only other box.
    EXPECT_EQ(BoxCaptions(), (std::vector<std::string>{"Create Path", "Installation Warning"}));
    EXPECT_TRUE(fs::exists(Host("c/halven/vault2/packed.dat")));
    EXPECT_TRUE(fs::exists(Host("c/halven/vault2/terrain.dat")));
    EXPECT_TRUE(fs::exists(Host("c/halven/z.cfg")));
    EXPECT_TRUE(fs::exists(Host("c/halven/setup.ran")));
    EXPECT_TRUE(fs::exists(Host("c/halven/hal213.ran")));
    EXPECT_TRUE(fs::exists(Host("c/Desktop/Halvenmoor.desktop")));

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

TEST_F(WizardRun, CancelConfirmedMidTransferEndsTheProgramWithoutCompletedPage) {
    AnswerBoxes({{"Create Path", IDYES}, {"Cancel Setup?", IDYES}});
    HWND completed = nullptr;
    backend.onPeek = [this, &completed](int call) {
        completed = Backdrop().completedPage.m_hWnd;
        if (call == 3) {
            backend.Click(Backdrop().installingPage.m_hWnd, IDCANCEL);
        }
    };
    WalkToInstall();
    RunWizard();

    EXPECT_EQ(BoxCaptions(), (std::vector<std::string>{"Create Path", "Cancel Setup?"}));
    EXPECT_FALSE(WasShown(completed));
    EXPECT_FALSE(fs::exists(Host("c/halven/z.cfg"))) << "no optional step ran";
    EXPECT_FALSE(fs::exists(Host("c/halven/vault2/terrain.dat"))) << "no extraction";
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

TEST_F(WizardRun, QuitRequestThroughTheBackdropStopsTheInstallAndShowsTheFailure) {
    AnswerBoxes({{"Create Path", IDYES}, {"Cancel Setup?", IDYES}});
    HWND confirm = nullptr;
    backend.onPeek = [this, &confirm](int call) {
        if (call == 3) {
            confirm = Backdrop().confirmPage.m_hWnd;
            EXPECT_EQ(g_activePage, &Backdrop().confirmPage);
            backend.ClickCloseBox(Backdrop().m_hWnd);
        }
    };
    WalkToInstall();
    Step([this] {
        CBackdropDlg& backdrop = Backdrop();
        EXPECT_EQ(g_activePage, &backdrop.completedPage);
        EXPECT_TRUE(backdrop.settings.installFailed);
        EXPECT_FALSE(backdrop.installingPage.cancelRequested);
        EXPECT_EQ(backend.Find(backdrop.completedPage.resultText.m_hWnd)->text, FAILURE_TEXT);
        backend.ClickCloseBox(backdrop.completedPage.m_hWnd);
    });
    RunWizard();
    ASSERT_EQ(BoxCaptions(),
              (std::vector<std::string>{"Create Path", "Cancel Setup?", "Installation Error"}));
    // The question came from the Confirm page, the active page during the install.
    EXPECT_EQ(backend.messageBoxes[1].owner, confirm);
    EXPECT_FALSE(fs::exists(Host("c/halven/z.cfg")));
}

/// Acts once, at the first look into the queue while the sound setup runs.
void DuringSoundSetup(ui::tcHeadlessBackend& backend, CBackdropDlg* (*backdrop)(),
                      std::function<void()> act) {
    backend.onPeek = [&backend, backdrop, act = std::move(act), done = false](int) mutable {
        const HWND caption = backdrop()->installingPage.fileCaption.m_hWnd;
        if (!done && backend.Find(caption)->text == "Running Halvenmoor Sound Setup...") {
            done = true;
            act();
        }
    };
}

CBackdropDlg* RunningBackdrop() {
    return dynamic_cast<CBackdropDlg*>(theApp.m_pMainWnd);
}

/// A sound setup that runs long enough to be seen running.
void MakeSlowSoundSetup(const fs::path& setup) {
    std::ofstream(setup, std::ios::binary) << "#!/bin/sh\npwd > setup.ran\nsleep 0.3\nexit 0\n";
}

TEST_F(WizardRun, CancelWhileTheSoundSetupRunsFinishesTheStepsThenEndsTheProgram) {
    MakeSlowSoundSetup(Host("disc/cd/halven/setup.exe"));
    AnswerBoxes({{"Create Path", IDYES}, {"Cancel Setup?", IDYES}});
    HWND completed = nullptr;
    DuringSoundSetup(backend, RunningBackdrop, [this, &completed] {
        completed = Backdrop().completedPage.m_hWnd;
        backend.Click(Backdrop().installingPage.m_hWnd, IDCANCEL);
    });
    WalkToInstall();
    RunWizard();
    EXPECT_EQ(BoxCaptions(),
              (std::vector<std::string>{"Create Path", "Installation Warning", "Cancel Setup?"}));
    EXPECT_TRUE(fs::exists(Host("c/halven/setup.ran"))) << "the setup was awaited";
    EXPECT_TRUE(fs::exists(Host("c/halven/z.cfg"))) << "the later steps still ran";
    EXPECT_TRUE(fs::exists(Host("c/halven/hal213.ran")));
    EXPECT_FALSE(WasShown(completed));
}

TEST_F(WizardRun, QuitRequestWhileTheSoundSetupRunsFailsThatStepOnly) {
    MakeSlowSoundSetup(Host("disc/cd/halven/setup.exe"));
    AnswerBoxes({{"Create Path", IDYES}, {"Cancel Setup?", IDYES}});
    DuringSoundSetup(backend, RunningBackdrop,
                     [this] { backend.ClickCloseBox(Backdrop().m_hWnd); });
    WalkToInstall();
    Step([this] {
        EXPECT_TRUE(Backdrop().settings.installFailed);
        EXPECT_EQ(backend.Find(Backdrop().completedPage.resultText.m_hWnd)->text, FAILURE_TEXT);
        backend.Click(Backdrop().completedPage.m_hWnd, IDOK);
    });
    RunWizard();
    EXPECT_EQ(BoxCaptions(),
              (std::vector<std::string>{"Create Path", "Installation Warning", "Cancel Setup?"}))
        << "the interrupted wait shows no box";
    EXPECT_TRUE(fs::exists(Host("c/halven/z.cfg")));
    EXPECT_TRUE(fs::exists(Host("c/halven/hal213.ran")));
}

} // namespace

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

std::string ReadText(const fs::path& path) {
    std::ifstream in(path, std::ios::binary | std::ios::ate);
    if (!in) {
        return "<missing>";
    }
    std::string text(static_cast<size_t>(in.tellg()), '\0');
    in.seekg(0);
    in.read(text.data(), static_cast<std::streamsize>(text.size()));
    return text;
}

TEST_F(tcWizardTest, ProgramWithoutArgumentsRunsTheWizardToTheEndOnAScriptedUser) {
    MakeCd("disc", 'd');
    const std::string drives = "HOME='" + Host("c").string() + "' HMINSTALL_DRIVE_C='" +
                               Host("c").string() + "' HMINSTALL_DRIVE_D='" +
                               Host("disc/cd").string() + ":cdrom' ";
    const std::string script = "HMINSTALL_UI_SCRIPT='click next; click next; answer Create "
                               "Path=yes; click next; click next; click ok'";
    EXPECT_EQ(RunProgram(Host("disc/start"), drives + script, Host("log")), 0);
    const std::string log = ReadText(Host("log"));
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
    EXPECT_NE(ReadText(Host("log")).find("the wizard needs a display"), std::string::npos);
    EXPECT_EQ(RunProgram(Host("start"), "HMINSTALL_UI_SCRIPT='click next; dance'", Host("log")), 2);
    EXPECT_NE(ReadText(Host("log")).find("unknown action \"dance\""), std::string::npos);
}

} // namespace
