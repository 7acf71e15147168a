// The install sequence end to end on generated CDs: steps, boxes, status lines, files written.
#include "install_support.h"

#include "lib/WinShell.h"

namespace integration {
namespace {

const char* const WARNING = "box Installation Warning";
const char* const SETUP_RUNNING = "status Running Halvenmoor Sound Setup...";
const char* const SETUP_FINISHED = "status Finished Halvenmoor Sound Setup...";
const char* const PATCH_RUNNING = "status Installing Patch v2.13...";
const char* const PATCH_FINISHED = "status Finished installing Patch v2.13...";

using tcInstallSequenceTest = tcInstallFixture;

// ---------------------------------------------------------------------------------------------
// Choices of the options page and what they lead to.

struct tcChoiceCase {
    const char* name;
    bool runSoundSetup, playWithoutCd, modifyZCfg, addDesktopShortcut, installPatch;
    std::vector<std::string> calls; // a small CD is always short of the totals: one warning
};

void PrintTo(const tcChoiceCase& row, std::ostream* out) {
    *out << row.name;
}

class tcChoiceTest : public tcInstallFixture, public ::testing::WithParamInterface<tcChoiceCase> {};

TEST_P(tcChoiceTest, RunsExactlyTheChosenStepsInOrder) {
    const tcChoiceCase& choice = GetParam();
    settings.runSoundSetup = choice.runSoundSetup;
    settings.playWithoutCd = choice.playWithoutCd;
    settings.modifyZCfg = choice.modifyZCfg;
    settings.addDesktopShortcut = choice.addDesktopShortcut;
    settings.installPatch = choice.installPatch;

    EXPECT_TRUE(RunInstall(host, settings));
    EXPECT_EQ(host.calls, choice.calls);
    ExpectInstalledTree(Installed());

    // The programs ran in the install directory, which stays the current directory.
    EXPECT_EQ(fs::exists(Installed("setup.ran")), choice.runSoundSetup);
    EXPECT_EQ(fs::exists(Installed("hal213.ran")), choice.installPatch);
    if (choice.runSoundSetup) {
        EXPECT_EQ(ReadHostFile(Installed("setup.ran")), Installed().parent_path().string() + "\n")
            << "the sound setup ran elsewhere";
    }
    if (choice.installPatch) {
        EXPECT_EQ(ReadHostFile(Installed("hal213.exe")), ReadHostFile(Start("hal213.exe")));
    }
    EXPECT_EQ(fs::exists(Installed("z.cfg")), choice.modifyZCfg);
    EXPECT_EQ(fs::exists(Launcher()), choice.addDesktopShortcut);
}

INSTANTIATE_TEST_SUITE_P(
    Choices, tcChoiceTest,
    ::testing::Values(
        tcChoiceCase{"Everything",
                     true,
                     false,
                     true,
                     true,
                     true,
                     {WARNING, SETUP_RUNNING, SETUP_FINISHED, PATCH_RUNNING, PATCH_FINISHED}},
        tcChoiceCase{"Nothing", false, false, false, false, false, {WARNING}},
        tcChoiceCase{"EverythingWithoutTheCd",
                     true,
                     true,
                     true,
                     true,
                     true,
                     {WARNING, SETUP_RUNNING, SETUP_FINISHED, PATCH_RUNNING, PATCH_FINISHED}},
        tcChoiceCase{"OnlyTheFilesTheGameNeeds", false, true, true, true, false, {WARNING}},
        tcChoiceCase{"OnlyThePrograms",
                     true,
                     false,
                     false,
                     false,
                     true,
                     {WARNING, SETUP_RUNNING, SETUP_FINISHED, PATCH_RUNNING, PATCH_FINISHED}}),
    [](const ::testing::TestParamInfo<tcChoiceCase>& param) { return param.param.name; });

TEST_F(tcInstallSequenceTest, PlayingFromTheCdPointsTheGameAtTheCd) {
    ChooseNoSteps();
    settings.modifyZCfg = true;
    settings.addDesktopShortcut = true;
    ASSERT_TRUE(RunInstall(host, settings));

    const fs::path zcfg = Installed("z.cfg");
    EXPECT_EQ(ZCfgValue(zcfg, "pathCD"), "d:\\halven\\vault2\\");
    EXPECT_EQ(ZCfgValue(zcfg, "path"), "c:\\halven\\vault2\\");
    EXPECT_EQ(ZCfgValue(zcfg, "cheatmode"), "1") << "the default record keeps its own key";
    EXPECT_EQ(ReadDosLines(zcfg).size(), 14u) << "the three keys replace default records";

    EXPECT_EQ(LauncherValue(Launcher(), "Exec"), Installed("halven.exe").string());
    EXPECT_EQ(LauncherValue(Launcher(), "Path"), Installed().parent_path().string());
    EXPECT_EQ(LauncherValue(Launcher(), "Icon"), Installed("halven.ico").string());
    EXPECT_EQ(LauncherValue(Launcher(), "Name"), "Halvenmoor");
    EXPECT_EQ(LauncherValue(Launcher(), "Comment"), "KOV: Halvenmoor");
}

TEST_F(tcInstallSequenceTest, PlayingWithoutTheCdPointsTheGameAtTheInstalledData) {
    ChooseNoSteps();
    settings.playWithoutCd = true;
    settings.modifyZCfg = true;
    settings.addDesktopShortcut = true;
    ASSERT_TRUE(RunInstall(host, settings));

    EXPECT_EQ(ZCfgValue(Installed("z.cfg"), "pathCD"), "c:\\halven\\vault2\\");
    EXPECT_EQ(ZCfgValue(Installed("z.cfg"), "path"), "c:\\halven\\vault2\\");
    EXPECT_EQ(LauncherValue(Launcher(), "Exec"), Installed("moor.exe").string() + " z.cfg");
}

TEST_F(tcInstallSequenceTest, ExistingZCfgKeepsItsOtherLinesAndKeyCase) {
    ChooseNoSteps();
    settings.modifyZCfg = true;
    WriteHostFile(Installed("z.cfg"), "type hmoor_huge\r\nCHEATMODE 0\r\nsound sb16\r\n");
    ASSERT_TRUE(RunInstall(host, settings));
    EXPECT_EQ(
        ReadDosLines(Installed("z.cfg")),
        (std::vector<std::string>{"type hmoor_huge", "CHEATMODE 1", "sound sb16", "",
                                  "pathCD d:\\halven\\vault2\\", "path c:\\halven\\vault2\\"}));
}

// ---------------------------------------------------------------------------------------------
// The totals check.

struct tcTotalsCase {
    const char* name;
    int missingFiles;
    int missingBytes;
    bool warned;
};

void PrintTo(const tcTotalsCase& row, std::ostream* out) {
    *out << row.name;
}

class tcTotalsTest : public tcInstallFixture, public ::testing::WithParamInterface<tcTotalsCase> {};

TEST_P(tcTotalsTest, WarnsOnlyBeyondTheTolerance) {
    const tcTotalsCase& totals = GetParam();
    ChooseNoSteps();
    CopyProgress counts;
    counts.expectedFiles = GAME_EXPECTED_FILES;
    counts.filesFound = GAME_EXPECTED_FILES - totals.missingFiles;
    counts.expectedBytes = GAME_EXPECTED_BYTES;
    counts.bytesCopied = GAME_EXPECTED_BYTES - totals.missingBytes;
    host.totals = counts;

    EXPECT_TRUE(RunInstall(host, settings)) << "the warning does not change the result";
    ASSERT_EQ(host.HasBox("Installation Warning"), totals.warned);
    EXPECT_EQ(host.boxes.size(), totals.warned ? 1u : 0u);
    if (totals.warned) {
        EXPECT_EQ(host.boxes[0].style, win32::MB_ICONWARNING);
        EXPECT_NE(host.boxes[0].text.find("Expected 540 MB"), std::string::npos);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Tolerance, tcTotalsTest,
    ::testing::Values(tcTotalsCase{"Exact", 0, 0, false},
                      tcTotalsCase{"TenFilesAndTwoMillionBytesShort", 10, 2000000, false},
                      tcTotalsCase{"TenFilesAndTwoMillionBytesOver", -10, -2000000, false},
                      tcTotalsCase{"ElevenFilesShort", 11, 0, true},
                      tcTotalsCase{"ElevenFilesOver", -11, 0, true},
                      tcTotalsCase{"OneByteTooManyShort", 0, 2000001, true},
                      tcTotalsCase{"OneByteTooManyOver", 0, -2000001, true}),
    [](const ::testing::TestParamInfo<tcTotalsCase>& param) { return param.param.name; });

TEST_F(tcInstallSequenceTest, WarningTextGivesWholeMegabytesAndFileCounts) {
    ChooseNoSteps();
    ASSERT_TRUE(RunInstall(host, settings));
    const CopyProgress last = host.reports.back();
    ASSERT_EQ(host.boxes.size(), 1u);
    const std::string expected =
        "Possible bad or incomplete game source CD/directory. Incorrect number of files or bytes "
        "found!\n\r\n\r          Expected 540 MB, Copied 0 MB\n\r          Expected 1562 Files, "
        "Found " +
        std::to_string(last.filesFound) +
        " Files\n\r\n\rIf you experience problems running the game, you may need to install "
        "again or copy files manually.";
    EXPECT_EQ(host.boxes[0].text, expected);
    EXPECT_EQ(host.boxes[0].caption, "Installation Warning");
    EXPECT_EQ(last.filesFound, 20) << "mkcd --small: 18 copied files and the two entries";
    EXPECT_EQ(last.bytesCopied, 600000);
}

// ---------------------------------------------------------------------------------------------
// The transfer: failures, a missing directory, cancel.

TEST_F(tcInstallSequenceTest, FailureInTheFirstDirectorySkipsTheRestButSendsTheFinalReport) {
    // A directory where the sound setup's copy should go: its destination cannot be opened.
    fs::create_directories(Installed("setup.exe"));
    EXPECT_FALSE(RunInstall(host, settings));

    EXPECT_EQ(host.calls, std::vector<std::string>{"box Installation Error"});
    EXPECT_EQ(host.boxes[0].text, "Failed to open the file 'c:\\halven\\setup.exe' for writing!");
    EXPECT_EQ(host.boxes[0].style, win32::MB_OK);
    EXPECT_FALSE(fs::exists(Installed("vault2"))) << "later directories were copied";
    for (const std::string& name : host.reportNames) {
        EXPECT_EQ(name.find("vault2"), std::string::npos) << name;
        EXPECT_EQ(name.find("terrain.dat"), std::string::npos) << "the archive was extracted";
    }
    ASSERT_FALSE(host.reports.empty());
    EXPECT_EQ(host.reportNames.back(), "") << "no final report";
    EXPECT_EQ(host.reports.back().fileBytesDone, 0);
    EXPECT_FALSE(fs::exists(Installed("z.cfg"))) << "an optional step ran";
}

TEST_F(tcInstallSequenceTest, MissingSubDirectoryIsCreatedEmptyAndShowsOnlyInTheTotals) {
    ChooseNoSteps();
    fs::remove_all(Cd("halven/vault2/books"));
    EXPECT_TRUE(RunInstall(host, settings));
    EXPECT_EQ(host.calls, std::vector<std::string>{WARNING});
    EXPECT_TRUE(fs::is_directory(Installed("vault2/books")));
    EXPECT_TRUE(fs::is_empty(Installed("vault2/books")));
    ExpectInstalledTree(Installed());
}

TEST_F(tcInstallSequenceTest, CancelDuringTheTransferStopsWithoutBoxOrStep) {
    host.cancelAtReport = 3;
    EXPECT_FALSE(RunInstall(host, settings));
    EXPECT_TRUE(host.calls.empty()) << host.calls.front();
    // The stopped copy, then the transfer's final report.
    ASSERT_EQ(host.reports.size(), 5u);
    EXPECT_EQ(host.reportNames.back(), "");
    EXPECT_FALSE(fs::exists(Installed("vault2")));
    EXPECT_FALSE(fs::exists(Installed("setup.ran")));
    EXPECT_FALSE(fs::exists(Installed("z.cfg")));
    EXPECT_FALSE(fs::exists(Launcher()));
}

TEST_F(tcInstallSequenceTest, CancelAtTheVeryLastReportFailsEvenAFullTransfer) {
    host.cancelAtFinalReport = true;
    EXPECT_FALSE(RunInstall(host, settings));
    EXPECT_TRUE(host.calls.empty());
    ExpectInstalledTree(Installed());
    EXPECT_FALSE(fs::exists(Installed("z.cfg")));
}

TEST_F(tcInstallSequenceTest, PathsWithBlanksAndShellCharactersAreTakenLiterally) {
    const std::string dir = "my games & $(touch pwned); `touch pwned2` 'q' | > x";
    fs::create_directories(root / "c" / dir);
    settings.installPath = "c:\\" + dir + "\\halven\\";
    settings.playWithoutCd = true;
    crt::chdir("c:\\");

    EXPECT_TRUE(RunInstall(host, settings));
    EXPECT_EQ(host.calls, (std::vector<std::string>{WARNING, SETUP_RUNNING, SETUP_FINISHED,
                                                    PATCH_RUNNING, PATCH_FINISHED}));
    const fs::path installed = root / "c" / dir / "halven";
    ExpectInstalledTree(installed);
    EXPECT_EQ(ReadHostFile(installed / "setup.ran"), installed.string() + "\n");
    EXPECT_TRUE(fs::exists(installed / "hal213.ran"));
    EXPECT_EQ(ZCfgValue(installed / "z.cfg", "path"), settings.installPath + "vault2\\");
    EXPECT_NE(LauncherValue(Launcher(), "Exec"), "<none>");
    for (const fs::directory_entry& entry : fs::recursive_directory_iterator(root)) {
        const std::string name = entry.path().filename().string();
        EXPECT_TRUE(name != "pwned" && name != "pwned2" && name != "x") << entry.path();
    }
}

// ---------------------------------------------------------------------------------------------
// The optional steps' failures: each shows its box, fails the run, and keeps the later steps.

TEST_F(tcInstallSequenceTest, SoundSetupThatCannotStartShowsItsBoxAndTheRestRuns) {
    fs::remove(Cd("halven/setup.exe"));
    EXPECT_FALSE(RunInstall(host, settings));
    EXPECT_EQ(host.calls, (std::vector<std::string>{WARNING, SETUP_RUNNING, "box File Error",
                                                    PATCH_RUNNING, PATCH_FINISHED}));
    EXPECT_EQ(host.Box("File Error").text, "Error attempting to run setup!");
    EXPECT_EQ(host.Box("File Error").style, win32::MB_ICONWARNING);
    EXPECT_TRUE(fs::exists(Installed("z.cfg")));
    EXPECT_TRUE(fs::exists(Launcher()));
}

TEST_F(tcInstallSequenceTest, SoundSetupSucceedsWhateverItsExitCode) {
    ChooseNoSteps();
    settings.runSoundSetup = true;
    WriteHostFile(Cd("halven/setup.exe"), Script("exit 7"));
    EXPECT_TRUE(RunInstall(host, settings));
    EXPECT_EQ(host.calls, (std::vector<std::string>{WARNING, SETUP_RUNNING, SETUP_FINISHED}));
}

struct tcPatchCase {
    const char* name;
    int exitCode;
    bool succeeds;
    std::vector<std::string> calls;
};

void PrintTo(const tcPatchCase& row, std::ostream* out) {
    *out << row.name;
}

class tcPatchExitTest : public tcInstallFixture,
                        public ::testing::WithParamInterface<tcPatchCase> {};

TEST_P(tcPatchExitTest, OnlyExitCodeOneHundredCountsAsSuccess) {
    const tcPatchCase& patch = GetParam();
    ChooseNoSteps();
    settings.installPatch = true;
    WriteHostFile(Start("hal213.exe"), Script("exit " + std::to_string(patch.exitCode)));
    EXPECT_EQ(RunInstall(host, settings), patch.succeeds);
    EXPECT_EQ(host.calls, patch.calls);
    if (host.HasBox("Patch Error")) {
        EXPECT_EQ(host.Box("Patch Error").text,
                  "The Halvenmoor patch returned an error code.\n\rThe "
                  "patch may not have installed correctly!");
        EXPECT_EQ(host.Box("Patch Error").style, win32::MB_ICONWARNING);
    }
}

INSTANTIATE_TEST_SUITE_P(
    ExitCodes, tcPatchExitTest,
    ::testing::Values(tcPatchCase{"Success", 100, true, {WARNING, PATCH_RUNNING, PATCH_FINISHED}},
                      tcPatchCase{"Zero", 0, false, {WARNING, PATCH_RUNNING, "box Patch Error"}},
                      tcPatchCase{"One", 1, false, {WARNING, PATCH_RUNNING, "box Patch Error"}}),
    [](const ::testing::TestParamInfo<tcPatchCase>& param) { return param.param.name; });

TEST_F(tcInstallSequenceTest, PatchMissingFromTheStartDirectoryIsACopyError) {
    ChooseNoSteps();
    settings.installPatch = true;
    fs::remove(Start("hal213.exe"));
    EXPECT_FALSE(RunInstall(host, settings));
    EXPECT_EQ(host.calls, (std::vector<std::string>{WARNING, PATCH_RUNNING, "box Copy Error"}));
    EXPECT_EQ(host.boxes.back().text, "Error copying the patch to the game directory!");
    EXPECT_EQ(host.boxes.back().style, win32::MB_ICONWARNING);
}

TEST_F(tcInstallSequenceTest, PatchThatCannotStartIsAFileErrorAndStaysCopied) {
    ChooseNoSteps();
    settings.installPatch = true;
    WriteHostFile(Start("hal213.exe"), "MZ\x90"); // a DOS image too short for its header
    EXPECT_FALSE(RunInstall(host, settings));
    EXPECT_EQ(host.calls, (std::vector<std::string>{WARNING, PATCH_RUNNING, "box File Error"}));
    EXPECT_EQ(host.boxes.back().text, "Error attempting to run the patch!");
    EXPECT_EQ(host.boxes.back().style, win32::MB_ICONWARNING);
    EXPECT_EQ(ReadHostFile(Installed("hal213.exe")), "MZ\x90");
}

TEST_F(tcInstallSequenceTest, ZCfgThatCannotBeReadDoesNotKeepTheShortcutAndPatchFromRunning) {
    settings.runSoundSetup = false;
    std::string tooLong;
    for (int i = 0; i < 40; ++i) {
        tooLong += "key" + std::to_string(i) + " value\r\n";
    }
    WriteHostFile(Installed("z.cfg"), tooLong);
    EXPECT_FALSE(RunInstall(host, settings));
    EXPECT_EQ(host.calls,
              (std::vector<std::string>{WARNING, "box File Error", PATCH_RUNNING, PATCH_FINISHED}));
    EXPECT_EQ(host.Box("File Error").text, "Failed to read or create the Z.CFG file!");
    EXPECT_EQ(host.Box("File Error").style, win32::MB_OK);
    EXPECT_EQ(ReadHostFile(Installed("z.cfg")), tooLong) << "the file was rewritten";
    EXPECT_TRUE(fs::exists(Launcher()));
    EXPECT_TRUE(fs::exists(Installed("hal213.ran")));
}

TEST_F(tcInstallSequenceTest, ZCfgThatCannotBeSavedDoesNotKeepTheShortcutAndPatchFromRunning) {
    settings.runSoundSetup = false;
    // The name leads into a directory that does not exist: reading falls back to the defaults,
    // and writing cannot create the file.
    fs::create_directories(Installed());
    fs::create_symlink(root / "missing" / "z.cfg", Installed("z.cfg"));
    EXPECT_FALSE(RunInstall(host, settings));
    EXPECT_EQ(host.calls,
              (std::vector<std::string>{WARNING, "box File Error", PATCH_RUNNING, PATCH_FINISHED}));
    EXPECT_EQ(host.Box("File Error").text, "Failed to save the Z.CFG file!");
    EXPECT_EQ(host.Box("File Error").style, win32::MB_OK);
    EXPECT_TRUE(fs::exists(Launcher()));
    EXPECT_TRUE(fs::exists(Installed("hal213.ran")));
}

TEST_F(tcInstallSequenceTest, MissingDesktopAndMenuFoldersAreAFileError) {
    ChooseNoSteps();
    settings.addDesktopShortcut = true;
    settings.installPatch = true;
    // No home to find either folder in (a missing desktop alone still gets the menu entry).
    environment.Set("HOME", "relative");
    environment.Set("XDG_DATA_HOME", std::nullopt);
    EXPECT_FALSE(RunInstall(host, settings));
    EXPECT_EQ(host.calls,
              (std::vector<std::string>{WARNING, "box File Error", PATCH_RUNNING, PATCH_FINISHED}));
    EXPECT_EQ(host.Box("File Error").text, "Failed to find the desktop path!");
    EXPECT_EQ(host.Box("File Error").style, win32::MB_OK);
}

TEST_F(tcInstallSequenceTest, LauncherThatCannotBeSavedIsAShortcutError) {
    ChooseNoSteps();
    settings.addDesktopShortcut = true;
    fs::create_directories(Launcher()); // a directory holds the launcher's name
    EXPECT_FALSE(RunInstall(host, settings));
    EXPECT_EQ(host.calls, (std::vector<std::string>{WARNING, "box Shortcut Error"}));
    EXPECT_EQ(host.boxes.back().text.rfind("Failed to create the desktop shortcut!\n\r", 0), 0u)
        << "the system's reason follows: " << host.boxes.back().text;
    EXPECT_EQ(host.boxes.back().style, win32::MB_OK);
}

// ---------------------------------------------------------------------------------------------
// Awaiting the started programs.

TEST_F(tcInstallSequenceTest, QuitRequestWhileTheSoundSetupRunsEndsTheStepWithoutBox) {
    settings.addDesktopShortcut = false;
    WriteHostFile(Cd("halven/setup.exe"), Script("sleep 0.5"));
    host.quitAtProgramPump = 1;
    EXPECT_FALSE(RunInstall(host, settings));
    EXPECT_EQ(host.calls, (std::vector<std::string>{WARNING, SETUP_RUNNING, "quit", PATCH_RUNNING,
                                                    PATCH_FINISHED}));
    EXPECT_TRUE(fs::exists(Installed("z.cfg"))) << "the later steps still run";
}

TEST_F(tcInstallSequenceTest, QuitRequestWhileThePatchRunsFailsWithoutBox) {
    ChooseNoSteps();
    settings.installPatch = true;
    WriteHostFile(Start("hal213.exe"), Script("sleep 0.5; exit 100"));
    host.quitAtProgramPump = 2;
    EXPECT_FALSE(RunInstall(host, settings));
    EXPECT_EQ(host.calls, (std::vector<std::string>{WARNING, PATCH_RUNNING, "quit"}));
}

TEST_F(tcInstallSequenceTest, WaitingForAProgramPumpsAtEveryPollAndWaitsBetweenPolls) {
    WriteHostFile(root / "c" / "slow.sh", Script("sleep 0.3; exit 42"));
    const std::intptr_t process = RunProgram("c:\\slow.sh");
    ASSERT_NE(process, -1);
    win32::DWORD exitCode = 0;
    ASSERT_TRUE(WaitForProgram(host, process, exitCode));
    EXPECT_EQ(exitCode, 42u);
    EXPECT_GE(host.pumps, 2);
    EXPECT_EQ(host.waits, host.pumps) << "every poll that found it running waits once";
    EXPECT_EQ(host.lastWait, PROGRAM_POLL_MILLISECONDS);
    // 0.3 s at a few milliseconds per poll: tens of polls, never the millions of a spin.
    EXPECT_LT(host.pumps, 2000);
}

TEST_F(tcInstallSequenceTest, HostThatNeverStopsRunsTheWholeSequenceWithoutWindows) {
    // A host answering 0 to every report and never cancelling, as the sequence's simplest user.
    class tcSilentHost final : public tcInstallHost {
    public:
        int OnProgress(CopyProgress* report) override {
            last = *report;
            return 0;
        }
        CopyProgress LastProgress() const override { return last; }
        bool IsCancelRequested() const override { return false; }
        int PumpPendingMessages() override { return 0; }
        void SetStatusText(const char*) override {}
        void ShowMessageBox(const char*, const char*, win32::UINT) override { ++boxes; }
        win32::HWND OwnerWindow() const override { return nullptr; }
        CopyProgress last;
        int boxes = 0;
    } silent;
    EXPECT_TRUE(RunInstall(silent, settings));
    EXPECT_EQ(silent.boxes, 1) << "only the totals warning of a small CD";
    ExpectInstalledTree(Installed());
    EXPECT_TRUE(fs::exists(Installed("hal213.ran")));
}

} // namespace
} // namespace integration
