// The install sequence end to end on generated CDs: steps, boxes, status lines, files written.
#include "install_support.h"

#include "lib/WinShell.h"

#include <cerrno>
#include <cstring>

namespace integration {
namespace {

// Drives RunInstall against a recording host and checks two things: the ordered list of boxes,
// status lines and stop requests the host saw, and the files left on disk. Each scenario shapes
// the generated CD, the start directory, the settings or the environment before the run, because
// the sequence reads them as it goes. The transfer and its totals check come first, then the
// chosen optional steps, with the patch after the Z.CFG and shortcut steps. A failed optional step
// shows a box and fails the run but lets later steps go on, whereas a failed transfer, a cancel or
// a quit request ends the run and has its files removed. Some tests call the waiting, size and
// precheck functions directly.
const char* const WARNING = "box Installation Warning";
// These texts are compared whole with entries of host.calls: "status " plus the status line, or
// "box " plus the caption. A change of wording in the sequence, down to the trailing dots, has to
// be repeated here.
const char* const SETUP_RUNNING = "status Running Halvenmoor Sound Setup...";
const char* const SETUP_FINISHED = "status Finished Halvenmoor Sound Setup...";
const char* const PATCH_RUNNING = "status Installing Patch v2.13...";
const char* const PATCH_FINISHED = "status Finished installing Patch v2.13...";
const char* const CANCELLING = "status Cancelling the installation...";

using tcInstallSequenceTest = tcInstallFixture;

// ---------------------------------------------------------------------------------------------
// Choices of the options page and what they lead to.

struct tcChoiceCase {
    // Becomes the last part of the generated test's name, so it must be unique within the table
    // and hold only letters, digits and underscores, as GoogleTest requires.
    const char* name;
    // The rows fill these by position, and five bools in a row convert silently: two flags swapped
    // here or in a row still compile and only show up as a wrong call list.
    bool runSoundSetup, playWithoutCd, modifyZCfg, addDesktopShortcut, installPatch;
    std::vector<std::string> calls; // a small CD is always short of the totals: one warning
};

// GoogleTest finds this overload through the argument's namespace and uses it to print the row in
// failure messages; without it the struct would be printed as raw bytes. It has to stay in the
// namespace of tcChoiceCase.
void PrintTo(const tcChoiceCase& row, std::ostream* out) {
    *out << row.name;
}

// TEST_P needs both bases: the fixture supplies the directories, host and settings, and
// WithParamInterface supplies GetParam().
class tcChoiceTest : public tcInstallFixture, public ::testing::WithParamInterface<tcChoiceCase> {};

// Copies the row's five flags into the settings, runs once, then checks each step by its trace on
// disk as well as by the calls. The disk checks matter because a successful Z.CFG or shortcut step
// adds nothing to host.calls, so those two could be skipped unnoticed.
TEST_P(tcChoiceTest, RunsExactlyTheChosenStepsInOrder) {
    const tcChoiceCase& choice = GetParam();
    settings.runSoundSetup = choice.runSoundSetup;
    settings.playWithoutCd = choice.playWithoutCd;
    settings.modifyZCfg = choice.modifyZCfg;
    settings.addDesktopShortcut = choice.addDesktopShortcut;
    settings.installPatch = choice.installPatch;

    // The run returns true although every row expects the totals warning: that box informs the
    // user and is not a failure.
    EXPECT_TRUE(RunInstall(host, settings));
    EXPECT_EQ(host.calls, choice.calls);
    ExpectInstalledTree(Installed());

    // The programs ran in the install directory, which stays the current directory.
    EXPECT_EQ(fs::exists(Installed("setup.ran")), choice.runSoundSetup);
    // The .ran files are left by the programs themselves, so their existence proves that a program
    // really ran, not just that its status line was shown.
    EXPECT_EQ(fs::exists(Installed("hal213.ran")), choice.installPatch);
    if (choice.runSoundSetup) {
        EXPECT_TRUE(RanIn(Installed("setup.ran"), Installed().parent_path()))
            << "the sound setup ran elsewhere: " << ReadHostFile(Installed("setup.ran"));
    }
    // The patch comes from the start directory, not from the CD, and its step copies it into the
    // install directory before running it there; the two files must therefore match byte for byte.
    if (choice.installPatch) {
        EXPECT_EQ(ReadHostFile(Installed("hal213.exe")), ReadHostFile(Start("hal213.exe")));
    }
    // Equality in both directions: a step that was not chosen must leave no file behind, just as a
    // chosen one must leave its file.
    EXPECT_EQ(fs::exists(Installed("z.cfg")), choice.modifyZCfg);
    EXPECT_EQ(fs::exists(Launcher()), choice.addDesktopShortcut);
}

// OnlyTheFilesTheGameNeeds expects the warning alone although two steps run, since those steps are
// silent on success. The lambda at the end turns row names into test names in place of plain
// indexes.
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

// With playWithoutCd left off, pathCD names the CD drive while path names the install drive, and
// the launcher starts halven.exe without arguments. The next test is the counterpart, where both
// keys name the install drive and the launcher starts moor.exe with z.cfg.
TEST_F(tcInstallSequenceTest, PlayingFromTheCdPointsTheGameAtTheCd) {
    ChooseNoSteps();
    settings.modifyZCfg = true;
    settings.addDesktopShortcut = true;
    ASSERT_TRUE(RunInstall(host, settings));

    const fs::path zcfg = Installed("z.cfg");
    EXPECT_EQ(ZCfgValue(zcfg, "pathCD"), Dos(CD_DRIVE, "halven\\vault2\\"));
    EXPECT_EQ(ZCfgValue(zcfg, "path"), Dos(INSTALL_DRIVE, "halven\\vault2\\"));
    EXPECT_EQ(ZCfgValue(zcfg, "cheatmode"), "1") << "the default record keeps its own key";
    // With no Z.CFG there beforehand, the file is built from default records. A key appended
    // instead of replaced would raise the count above 14, which the value checks alone would not
    // reveal.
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

    EXPECT_EQ(ZCfgValue(Installed("z.cfg"), "pathCD"), Dos(INSTALL_DRIVE, "halven\\vault2\\"));
    EXPECT_EQ(ZCfgValue(Installed("z.cfg"), "path"), Dos(INSTALL_DRIVE, "halven\\vault2\\"));
    // The launcher names a different program here and passes z.cfg as its argument, so the choice
    // made on the options page changes Exec as well as pathCD.
    EXPECT_EQ(LauncherValue(Launcher(), "Exec"), Installed("moor.exe").string() + " z.cfg");
}

// Keys are matched without regard to case and keep the spelling found in the file: "CHEATMODE 0"
// becomes "CHEATMODE 1" in place. The two keys that are absent are appended in the order pathCD,
// path, so three lines become five and the unrelated ones stay where they were.
TEST_F(tcInstallSequenceTest, ExistingZCfgKeepsItsOtherLinesAndKeyCase) {
    ChooseNoSteps();
    settings.modifyZCfg = true;
    // Written before the run into the install directory, which makes this an install over an
    // existing one. The lines end in CR LF, as in a DOS text file.
    WriteHostFile(Installed("z.cfg"), "type hmoor_huge\r\nCHEATMODE 0\r\nsound sb16\r\n");
    ASSERT_TRUE(RunInstall(host, settings));
    EXPECT_EQ(ReadDosLines(Installed("z.cfg")),
              (std::vector<std::string>{"type hmoor_huge", "CHEATMODE 1", "sound sb16",
                                        "pathCD " + Dos(CD_DRIVE, "halven\\vault2\\"),
                                        "path " + Dos(INSTALL_DRIVE, "halven\\vault2\\")}));
}

// ---------------------------------------------------------------------------------------------
// The totals check.

struct tcTotalsCase {
    const char* name;
    // Both amounts are subtracted from the expected totals, so a negative number means a surplus:
    // -11 gives GAME_EXPECTED_FILES + 11 files found.
    int missingFiles;
    int missingBytes;
    bool warned;
};

// Lets GoogleTest print a failing row by its name; it must stay beside tcTotalsCase to be found.
void PrintTo(const tcTotalsCase& row, std::ostream* out) {
    *out << row.name;
}

class tcTotalsTest : public tcInstallFixture, public ::testing::WithParamInterface<tcTotalsCase> {};

// Feeds chosen totals to the check through host.totals, so that the limits can be tried exactly
// without a CD of full size. The optional steps are switched off, which leaves the totals warning
// as the only box that may appear.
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
    // An ASSERT, because the lines below index boxes[0] and would read past an empty vector if the
    // expected warning had not been shown.
    ASSERT_EQ(host.HasBox("Installation Warning"), totals.warned);
    EXPECT_EQ(host.boxes.size(), totals.warned ? 1u : 0u);
    if (totals.warned) {
        EXPECT_EQ(host.boxes[0].style, win32::MB_ICONWARNING);
        EXPECT_NE(host.boxes[0].text.find("Expected 540 MB"), std::string::npos);
    }
}

// The limits are inclusive and apply in both directions: 10 files and 2000000 bytes off are
// accepted even together, while 11 files or 2000001 bytes off warn on their own. Each warning row
// breaks just one limit, so a check that ignored either count would fail here.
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

// Compares the whole message, including its "\n\r" order and its leading blanks, with the counts
// taken from the run's last progress report.
TEST_F(tcInstallSequenceTest, WarningTextGivesWholeMegabytesAndFileCounts) {
    ChooseNoSteps();
    ASSERT_TRUE(RunInstall(host, settings));
    // The last report carries the final counts, which are the ones the warning must quote.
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
    // 600000 bytes is less than one megabyte, which is why the text above says "Copied 0 MB": the
    // figure is cut down to whole megabytes, not rounded up.
    EXPECT_EQ(last.bytesCopied, 600000);
}

// ---------------------------------------------------------------------------------------------
// The transfer: failures, a missing directory, cancel.

TEST_F(tcInstallSequenceTest, FailureInTheFirstDirectorySkipsTheRestButSendsTheFinalReport) {
    // A directory where the sound setup's copy should go: its destination cannot be opened.
    fs::create_directories(Installed("setup.exe"));
    // The settings are left at their defaults, with optional steps chosen, so the missing z.cfg
    // checked at the end shows that a failed transfer keeps those steps from starting.
    EXPECT_FALSE(RunInstall(host, settings));

    // The list holds the error box alone: neither the totals warning nor a step's status line may
    // follow a failed transfer.
    EXPECT_EQ(host.calls, std::vector<std::string>{"box Installation Error"});
    EXPECT_EQ(host.boxes[0].text, "Failed to open the file '" +
                                      Dos(INSTALL_DRIVE, "halven\\setup.exe") +
                                      "' for writing!\nIs a directory");
    EXPECT_EQ(host.boxes[0].style, win32::MB_OK);
    EXPECT_FALSE(fs::exists(Installed("vault2"))) << "later directories were copied";
    // The reports name the file in progress, so no name from vault2 and no terrain.dat shows that
    // neither the later directories nor the archive were even begun.
    for (const std::string& name : host.reportNames) {
        EXPECT_EQ(name.find("vault2"), std::string::npos) << name;
        EXPECT_EQ(name.find("terrain.dat"), std::string::npos) << "the archive was extracted";
    }
    // Guards the back() calls below, which are undefined on an empty vector.
    ASSERT_FALSE(host.reports.empty());
    // The closing report is recognised by its empty file name. It has to arrive even after a
    // failure, with no bytes of a file under way.
    EXPECT_EQ(host.reportNames.back(), "") << "no final report";
    EXPECT_EQ(host.reports.back().fileBytesDone, 0);
    EXPECT_FALSE(fs::exists(Installed("z.cfg"))) << "an optional step ran";
}

// A source directory missing from the CD is not an error of its own: the destination is still made
// and the run succeeds. The only trace is fewer files in the totals, and a small CD draws that
// warning anyway.
TEST_F(tcInstallSequenceTest, MissingSubDirectoryIsCreatedEmptyAndShowsOnlyInTheTotals) {
    ChooseNoSteps();
    fs::remove_all(Cd("halven/vault2/books"));
    EXPECT_TRUE(RunInstall(host, settings));
    EXPECT_EQ(host.calls, std::vector<std::string>{WARNING});
    EXPECT_TRUE(fs::is_directory(Installed("vault2/books")));
    EXPECT_TRUE(fs::is_empty(Installed("vault2/books")));
    ExpectInstalledTree(Installed());
}

// The cancel is raised at the third report, while the first directory is still being copied. A
// cancel is the user's own wish, so it fails the run without an error box, a totals warning or any
// step.
TEST_F(tcInstallSequenceTest, CancelDuringTheTransferStopsWithoutBoxOrStep) {
    host.cancelAtReport = 3;
    EXPECT_FALSE(RunInstall(host, settings));
    // front() is evaluated only if the expectation fails, that is when calls is not empty, so the
    // message cannot read from an empty vector.
    EXPECT_TRUE(host.calls.empty()) << host.calls.front();
    // The stopped copy, then the transfer's final report.
    ASSERT_EQ(host.reports.size(), 5u);
    EXPECT_EQ(host.reportNames.back(), "");
    EXPECT_FALSE(fs::exists(Installed("vault2")));
    EXPECT_FALSE(fs::exists(Installed("setup.ran")));
    EXPECT_FALSE(fs::exists(Installed("z.cfg")));
    EXPECT_FALSE(fs::exists(Launcher()));
}

// By the final report every file has already been written, yet a cancel there still counts: the
// run returns false, is marked as cancelled, and the complete copy is taken away again.
TEST_F(tcInstallSequenceTest, CancelAtTheVeryLastReportFailsEvenAFullTransferAndRemovesIt) {
    host.cancelAtFinalReport = true;
    tcInstallRun run;
    EXPECT_FALSE(RunInstall(host, settings, run));
    EXPECT_TRUE(host.calls.empty());
    EXPECT_TRUE(run.cancelled);
    EXPECT_FALSE(fs::exists(Installed())) << "the install directory this run created is left";
#ifdef _WIN32
    const std::string where = Dos(INSTALL_DRIVE, "halven\\"); // the host's own path
#else
    // Away from Windows the text gives the DOS path followed by the host directory it is mapped
    // to, since the DOS path alone would not tell the user where to look.
    const std::string where = "c:\\halven\\ (" + Installed().parent_path().string() + ")";
#endif
    // The 20 files agree with the totals of the warning test: 18 copied from the CD and two
    // extracted from the archive. The folders are counted apart.
    EXPECT_EQ(run.cleanupText, "Removed the 20 files and 5 folders this installation had "
                               "created. Nothing is left of it in " +
                                   where + ".");
}

// Installs below a directory whose name is full of shell syntax, with both programs run from
// there. If any path were pasted into a command line unquoted, the shell would create a tell-tale
// file or fail to find the program.
TEST_F(tcInstallSequenceTest, PathsWithBlanksAndShellCharactersAreTakenLiterally) {
#ifdef _WIN32
    // What cmd.exe would act on; a Windows name cannot hold | > < or '"'.
    const std::string dir = "my games & mkdir pwned & %COMSPEC% ^& (pwned2) !x! 'q';";
#else
    const std::string dir = "my games & $(touch pwned); `touch pwned2` 'q' | > x";
#endif
    // Only the parent is made here; the last part, halven, is left for the installer to create.
    fs::create_directories(InstallDrive() / dir);
    settings.installPath = Dos(INSTALL_DRIVE, dir + "\\halven\\");
    settings.playWithoutCd = true;
    // The embedded commands use relative names, so they would write into the current directory.
    // Moving to the install drive first keeps such a file away from wherever the test was started.
    crt::chdir(Dos(INSTALL_DRIVE).c_str());

    EXPECT_TRUE(RunInstall(host, settings));
    EXPECT_EQ(host.calls, (std::vector<std::string>{WARNING, SETUP_RUNNING, SETUP_FINISHED,
                                                    PATCH_RUNNING, PATCH_FINISHED}));
    const fs::path installed = InstallDrive() / dir / "halven";
    ExpectInstalledTree(installed);
    EXPECT_TRUE(RanIn(installed / "setup.ran", installed)) << ReadHostFile(installed / "setup.ran");
    EXPECT_TRUE(fs::exists(installed / "hal213.ran"));
    // Z.CFG has to hold the path exactly as chosen, with "vault2\\" added and no escaping of the
    // special characters.
    EXPECT_EQ(ZCfgValue(installed / "z.cfg", "path"), settings.installPath + "vault2\\");
    EXPECT_NE(LauncherValue(Launcher(), "Exec"), "<none>");
    // Searches the whole test tree for the names the embedded commands would create; "x" is what
    // the redirection "> x" would leave. The directory itself is not a false hit, since its name
    // is compared as a whole.
    for (const fs::directory_entry& entry : fs::recursive_directory_iterator(root)) {
        const std::string name = entry.path().filename().string();
        EXPECT_TRUE(name != "pwned" && name != "pwned2" && name != "x") << entry.path();
    }
}

// ---------------------------------------------------------------------------------------------
// The optional steps' failures: each shows its box, fails the run, and keeps the later steps.

TEST_F(tcInstallSequenceTest, SoundSetupThatCannotStartShowsItsBoxAndTheRestRuns) {
    // Removed from the CD rather than from the install directory, so the transfer has nothing to
    // copy. That is no transfer error, and the absence first matters when the step tries to start
    // the program.
    fs::remove(Cd("halven/setup.exe"));
    EXPECT_FALSE(RunInstall(host, settings));
    EXPECT_EQ(host.calls, (std::vector<std::string>{WARNING, SETUP_RUNNING, "box File Error",
                                                    PATCH_RUNNING, PATCH_FINISHED}));
    // The reason is the system's text for ENOENT, fetched with strerror so that the test follows
    // the C library's wording.
    EXPECT_EQ(host.Box("File Error").text,
              std::string("Error attempting to run setup!\n\r") + std::strerror(ENOENT));
    EXPECT_EQ(host.Box("File Error").style, win32::MB_ICONWARNING);
    EXPECT_TRUE(fs::exists(Installed("z.cfg")));
    EXPECT_TRUE(fs::exists(Launcher()));
}

// The sound setup's exit code is ignored: 7 still gives the finished line, no box and a successful
// run. The patch is treated differently, as the tests below show.
TEST_F(tcInstallSequenceTest, SoundSetupSucceedsWhateverItsExitCode) {
    ChooseNoSteps();
    settings.runSoundSetup = true;
    // StandInProgram takes the behaviour twice, as shell text and as a list of single commands for
    // Windows. Both must describe the same program, or the platforms would test different things.
    WriteHostFile(Cd("halven/setup.exe"), StandInProgram("exit 7", {"exit 7"}));
    EXPECT_TRUE(RunInstall(host, settings));
    EXPECT_EQ(host.calls, (std::vector<std::string>{WARNING, SETUP_RUNNING, SETUP_FINISHED}));
}

struct tcPatchCase {
    const char* name;
    // The code the patch program ends with; the test writes a program that does nothing but exit
    // with it.
    int exitCode;
    bool succeeds;
    std::vector<std::string> calls;
};

// Prints a failing row by its name in GoogleTest's messages.
void PrintTo(const tcPatchCase& row, std::ostream* out) {
    *out << row.name;
}

class tcPatchExitTest : public tcInstallFixture,
                        public ::testing::WithParamInterface<tcPatchCase> {};

// The patch signals success with 100, against the usual convention, so 0 has to be reported as an
// error just as 1 is. A maintainer who "simplifies" this to a zero check breaks the first two
// rows.
TEST_P(tcPatchExitTest, OnlyExitCodeOneHundredCountsAsSuccess) {
    const tcPatchCase& patch = GetParam();
    ChooseNoSteps();
    settings.installPatch = true;
    const std::string exit = "exit " + std::to_string(patch.exitCode);
    WriteHostFile(Start("hal213.exe"), StandInProgram(exit, {exit}));
    EXPECT_EQ(RunInstall(host, settings), patch.succeeds);
    EXPECT_EQ(host.calls, patch.calls);
    // The box text is checked only where a box came up; whether one was due is already settled by
    // the comparison of the calls above.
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

// The status line is shown before the copy, so PATCH_RUNNING appears even though the patch never
// starts. The caption tells the two failures apart: "Copy Error" for the copy, "File Error" for
// the start.
TEST_F(tcInstallSequenceTest, PatchMissingFromTheStartDirectoryIsACopyError) {
    ChooseNoSteps();
    settings.installPatch = true;
    fs::remove(Start("hal213.exe"));
    EXPECT_FALSE(RunInstall(host, settings));
    EXPECT_EQ(host.calls, (std::vector<std::string>{WARNING, PATCH_RUNNING, "box Copy Error"}));
    // back() and not [0], because the totals warning of the small CD is the first box.
    EXPECT_EQ(host.boxes.back().text,
              std::string("Error copying the patch to the game directory!\n\r") +
                  std::strerror(ENOENT));
    EXPECT_EQ(host.boxes.back().style, win32::MB_ICONWARNING);
}

// The copy succeeds and only the start fails, with ENOEXEC. The step does not undo its copy, so
// the same three bytes remain in the install directory.
TEST_F(tcInstallSequenceTest, PatchThatCannotStartIsAFileErrorAndStaysCopied) {
    ChooseNoSteps();
    settings.installPatch = true;
    WriteHostFile(Start("hal213.exe"), "MZ\x90"); // a DOS image too short for its header
    // A DOSBox that is found, and never reached; on Windows only a Windows program is one.
#ifdef _WIN32
    environment.Set("HMINSTALL_DOSBOX", DOSBOX_STANDIN.string());
#else
    environment.Set("HMINSTALL_DOSBOX", "/bin/true");
#endif
    EXPECT_FALSE(RunInstall(host, settings));
    EXPECT_EQ(host.calls, (std::vector<std::string>{WARNING, PATCH_RUNNING, "box File Error"}));
    EXPECT_EQ(host.boxes.back().text,
              std::string("Error attempting to run the patch!\n\r") + std::strerror(ENOEXEC));
    EXPECT_EQ(host.boxes.back().style, win32::MB_ICONWARNING);
    EXPECT_EQ(ReadHostFile(Installed("hal213.exe")), "MZ\x90");
}

// The file is already too long when it is read: 40 lines against a limit of 32 records. The step
// gives up without touching the file, and the launcher and patch steps still run while the result
// as a whole is false.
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
    EXPECT_EQ(host.Box("File Error").text,
              "Failed to read or create the Z.CFG file!\n\rThe file '" + settings.installPath +
                  "z.cfg' has 40 lines, more than the 32 Z.CFG records that can be kept!");
    EXPECT_EQ(host.Box("File Error").style, win32::MB_OK);
    EXPECT_EQ(ReadHostFile(Installed("z.cfg")), tooLong) << "the file was rewritten";
    EXPECT_TRUE(fs::exists(Launcher()));
    EXPECT_TRUE(fs::exists(Installed("hal213.ran")));
}

// Here reading works, since 31 lines fit, and the failure comes while the keys are added: the
// first takes record 32 and the second finds none free. The file must not be written until all
// three keys are in, or the user would be left with a half-edited Z.CFG.
TEST_F(tcInstallSequenceTest, ZCfgThatCannotBeSavedDoesNotKeepTheShortcutAndPatchFromRunning) {
    settings.runSoundSetup = false;
    // 31 lines read, but leave room for only one of the three keys.
    std::string full;
    for (int i = 0; i < 31; ++i) {
        full += "key" + std::to_string(i) + " value\r\n";
    }
    WriteHostFile(Installed("z.cfg"), full);
    EXPECT_FALSE(RunInstall(host, settings));
    EXPECT_EQ(host.calls,
              (std::vector<std::string>{WARNING, "box File Error", PATCH_RUNNING, PATCH_FINISHED}));
    EXPECT_EQ(host.Box("File Error").text,
              "Failed to save the Z.CFG file!\n\r'" + settings.installPath +
                  "z.cfg': Exceeded the number of Z.CFG records (32)!");
    // Compares the bytes, so even a rewrite with only the first key added would be noticed.
    EXPECT_EQ(ReadHostFile(Installed("z.cfg")), full) << "the file was rewritten";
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
    // Unset because this variable can name the user's data folder directly, and the menu folder
    // could then be found without HOME.
    environment.Set("XDG_DATA_HOME", std::nullopt);
    EXPECT_FALSE(RunInstall(host, settings));
    EXPECT_EQ(host.calls,
              (std::vector<std::string>{WARNING, "box File Error", PATCH_RUNNING, PATCH_FINISHED}));
    EXPECT_EQ(host.Box("File Error").text, "Failed to find the desktop path!");
    EXPECT_EQ(host.Box("File Error").style, win32::MB_OK);
}

// A directory where the launcher file belongs makes the save fail, whatever rights the user
// running the test has.
TEST_F(tcInstallSequenceTest, LauncherThatCannotBeSavedIsAShortcutError) {
    ChooseNoSteps();
    settings.addDesktopShortcut = true;
    fs::create_directories(Launcher()); // a directory holds the launcher's name
    EXPECT_FALSE(RunInstall(host, settings));
    EXPECT_EQ(host.calls, (std::vector<std::string>{WARNING, "box Shortcut Error"}));
    // rfind with position 0 matches only at the start of the text, so this is a prefix test. The
    // rest is the system's reason, which is not fixed here.
    EXPECT_EQ(host.boxes.back().text.rfind("Failed to create the desktop shortcut!\n\r", 0), 0u)
        << "the system's reason follows: " << host.boxes.back().text;
    EXPECT_EQ(host.boxes.back().style, win32::MB_OK);
}

// ---------------------------------------------------------------------------------------------
// Awaiting the started programs.

TEST_F(tcInstallSequenceTest, QuitRequestWhileTheSoundSetupRunsEndsItAndStopsTheSequence) {
    // The script notes its process number and then replaces itself with sleep through exec. The
    // number therefore stays valid for the sleeping program, and no child is left outside the
    // process that the installer ends.
    WriteHostFile(Cd("halven/setup.exe"),
                  StandInProgram("echo $$ > " + (root / "setup.pid").string() + "; exec sleep 600",
                                 {"wait"}));
    host.quitAtProgramPump = 1;
    tcInstallRun run;
    EXPECT_FALSE(RunInstall(host, settings, run));
    // A quit request ends the list at once: no finished line, no box and, unlike a cancel, no
    // "Cancelling" status.
    EXPECT_EQ(host.calls, (std::vector<std::string>{WARNING, SETUP_RUNNING, "quit"}));
    EXPECT_TRUE(run.cancelled);
    EXPECT_FALSE(fs::exists(Launcher()));
    EXPECT_FALSE(fs::exists(Installed()))
        << "the run's files stay after a stop: " << run.cleanupText;
#ifdef _WIN32
    const std::vector<std::string> left = ProgramsLeftRunning(root.string());
    EXPECT_TRUE(left.empty()) << "left running: " << left.front();
#else
    // Left running: its process is still there, as the stand-in or the sleep it became (on a
    // busy machine the number may already be another program's).
    const std::string pid = ReadHostFile(root / "setup.pid");
    // The program may have been ended before it wrote its number; then there is no process to look
    // up.
    if (pid != "<missing>") {
        // The substr drops the newline that echo put after the number, which would otherwise
        // become part of the /proc path.
        const std::string command =
            ReadProcFile(fs::path("/proc") / pid.substr(0, pid.size() - 1) / "cmdline");
        EXPECT_TRUE(command.find("sleep") == std::string::npos &&
                    command.find("setup") == std::string::npos)
            << "left running: " << command;
    }
#endif
}

// Left alone, this patch would exit with 100 and count as a success. The quit at the second pump
// comes while it still sleeps, so the step fails, and without the "Patch Error" box because the
// patch itself did nothing wrong.
TEST_F(tcInstallSequenceTest, QuitRequestWhileThePatchRunsFailsWithoutBox) {
    ChooseNoSteps();
    settings.installPatch = true;
    WriteHostFile(Start("hal213.exe"),
                  StandInProgram("sleep 0.5; exit 100", {"sleep 500", "exit 100"}));
    host.quitAtProgramPump = 2;
    EXPECT_FALSE(RunInstall(host, settings));
    EXPECT_EQ(host.calls, (std::vector<std::string>{WARNING, PATCH_RUNNING, "quit"}));
}

// Calls RunProgram and WaitForProgram without the sequence, to check the polling loop: each round
// that finds the program still running lets the host handle its messages once and wait once.
TEST_F(tcInstallSequenceTest, WaitingForAProgramPumpsAtEveryPollAndWaitsBetweenPolls) {
    WriteHostFile(InstallDrive() / StandInName("slow"),
                  StandInProgram("sleep 0.3; exit 42", {"sleep 300", "exit 42"}));
    const std::intptr_t process = RunProgram(Dos(INSTALL_DRIVE, StandInName("slow")).c_str());
    // RunProgram returns -1 when the program cannot be started; waiting on that value would make
    // no sense, so the test stops here.
    ASSERT_NE(process, -1);
    win32::DWORD exitCode = 0;
    // The last argument is the time limit in seconds, and 0 means none. The code 42 then has to
    // come through unchanged.
    ASSERT_EQ(WaitForProgram(host, process, exitCode, 0), tcProgramEnd::ENDED);
    EXPECT_EQ(exitCode, 42u);
    EXPECT_GE(host.pumps, 2);
    EXPECT_EQ(host.waits, host.pumps) << "every poll that found it running waits once";
    EXPECT_EQ(host.lastWait, PROGRAM_POLL_MILLISECONDS);
    // 0.3 s at a few milliseconds per poll: tens of polls, never the millions of a spin.
    EXPECT_LT(host.pumps, 2000);
}

// Shows the least a host must do for a full default run: keep the last report, answer 0 and never
// ask to stop. No owner window is needed.
TEST_F(tcInstallSequenceTest, HostThatNeverStopsRunsTheWholeSequenceWithoutWindows) {
    // A host answering 0 to every report and never cancelling, as the sequence's simplest user.
    class tcSilentHost final : public tcInstallHost {
    public:
        // The report is copied, not its pointer kept, so LastProgress() can still answer after the
        // transfer has returned.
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

#ifdef __linux__
TEST_F(tcInstallSequenceTest, AfterTheInstallTheProgramHoldsNothingOpenOnTheCdOrInTheGame) {
    // An open descriptor or the current directory there, even a directory's, keeps the player
    // from ejecting the CD or unmounting the drive while the wizard still shows its last page.
    ChooseNoSteps();
    settings.modifyZCfg = true;
    ASSERT_TRUE(RunInstall(host, settings));
    // The links in /proc show resolved paths, so the trees are resolved too; with a symbolic link
    // somewhere in the test directory's path, the comparison would otherwise never match.
    for (const fs::path& tree : {fs::canonical(Installed()), fs::canonical(Cd())}) {
        const auto inTree = [&tree](const std::string& target) {
            // The added "/" keeps a sibling whose name merely begins the same way, such as halven2
            // beside halven, from counting as inside.
            return target == tree.string() || target.rfind(tree.string() + "/", 0) == 0;
        };
        EXPECT_FALSE(inTree(fs::read_symlink("/proc/self/cwd").string()))
            << "the current directory is in " << tree;
        for (const auto& entry : fs::directory_iterator("/proc/self/fd")) {
            // Reading a link may fail, for instance if a descriptor is closed meanwhile. The error
            // code form avoids an exception, and such an entry is passed over.
            std::error_code ec;
            const std::string target = fs::read_symlink(entry.path(), ec).string();
            EXPECT_FALSE(!ec && inTree(target))
                << "descriptor " << entry.path().filename() << " is open on " << target;
        }
    }
}
#endif

// ---------------------------------------------------------------------------------------------
// Cancel while a program runs, the time limit, and the cleanup of a stopped run.

/// A stand-in program that notes its start outside the install directory and never ends.
std::string ProgramThatNeverEnds(const fs::path& startedMark) {
    // The mark is written before the sleep, so its existence shows that the program has truly
    // started. exec leaves a single process to end, and 600 seconds is far longer than a test
    // waits.
    return StandInProgram("echo started > '" + startedMark.string() + "'; exec sleep 600",
                          {"write " + startedMark.string() + " started", "wait"});
}

// Cancels at the first pump, once during the sound setup and once during the patch. Both give the
// same tail of calls: the cancel, then the "Cancelling" status, with no finished line and no box.
TEST_F(tcInstallSequenceTest, CancelWhileAProgramRunsEndsItAndRunsNoLaterStep) {
    struct tcCase {
        const char* name;
        bool inSoundSetup;
        std::vector<std::string> calls;
    };
    const tcCase cases[] = {
        {"SoundSetup", true, {WARNING, SETUP_RUNNING, "cancel", CANCELLING}},
        {"Patch", false, {WARNING, PATCH_RUNNING, "cancel", CANCELLING}},
    };
    for (const tcCase& row : cases) {
        SCOPED_TRACE(row.name);
        // A fresh host for each row, since the recorded calls would otherwise run on from the
        // previous one.
        tcRecordingHost cancelling;
        cancelling.cancelAtProgramPump = 1;
        // The settings are shared by the rows, so each row sets both flags explicitly instead of
        // relying on what the one before left.
        settings.runSoundSetup = row.inSoundSetup;
        settings.modifyZCfg = !row.inSoundSetup; // the patch runs after the Z.CFG step
        const fs::path mark = root / (std::string(row.name) + ".started");
        WriteHostFile(Cd("halven/setup.exe"), ProgramThatNeverEnds(mark));
        WriteHostFile(Start("hal213.exe"), ProgramThatNeverEnds(mark));
        tcInstallRun run;
        EXPECT_FALSE(RunInstall(cancelling, settings, run));
        EXPECT_EQ(cancelling.calls, row.calls);
        EXPECT_TRUE(run.cancelled);
        EXPECT_TRUE(run.cleanedUp);
        // In the patch row the shortcut step has already run when the cancel comes, so the missing
        // launcher also shows that the cleanup reaches files outside the install directory.
        EXPECT_FALSE(fs::exists(Launcher())) << "the launcher was written after the cancel";
        EXPECT_FALSE(fs::exists(Installed()))
            << "what the run created was kept: " << run.cleanupText;
        EXPECT_TRUE(ProgramsLeftRunning(mark.string()).empty()) << "the program was left running";
    }
}

// First checks WaitForProgram alone with a limit of one second, then, away from Windows, the same
// limit inside the sequence, where it comes from the environment.
TEST_F(tcInstallSequenceTest, ProgramPastTheTimeLimitIsEndedAndReported) {
    WriteHostFile(InstallDrive() / StandInName("forever"),
                  ProgramThatNeverEnds(root / "forever.started"));
    const std::intptr_t process = RunProgram(Dos(INSTALL_DRIVE, StandInName("forever")).c_str());
    ASSERT_NE(process, -1);
    // An arbitrary value that the wait must leave alone, which shows that a timed-out program
    // reports no exit code to its caller.
    win32::DWORD exitCode = 12345;
    EXPECT_EQ(WaitForProgram(host, process, exitCode, 1), tcProgramEnd::TIMED_OUT);
    EXPECT_EQ(exitCode, 12345u) << "an ended program has no exit code of its own";
    win32::DWORD code = 0;
    // The process handle is still valid after the timeout, so the system can be asked directly
    // whether the program has really ended.
    ASSERT_TRUE(win32::GetExitCodeProcess(reinterpret_cast<win32::HANDLE>(process), &code));
    EXPECT_NE(code, win32::STILL_ACTIVE);
#ifndef _WIN32 // a Windows desktop always has a display: no time limit there
    // In the sequence the step fails with its box, and the later steps still run.
    environment.Set("DISPLAY", std::nullopt);
    environment.Set("WAYLAND_DISPLAY", std::nullopt);
    environment.Set("HMINSTALL_DOS_TIMEOUT", "1");
    ChooseNoSteps();
    settings.runSoundSetup = true;
    settings.modifyZCfg = true;
    WriteHostFile(Cd("halven/setup.exe"), ProgramThatNeverEnds(root / "setup.started"));
    EXPECT_FALSE(RunInstall(host, settings));
    EXPECT_EQ(host.calls, (std::vector<std::string>{WARNING, SETUP_RUNNING, "box Program Error"}));
    // Only the start of the message is compared. It includes the limit of 1 taken from
    // HMINSTALL_DOS_TIMEOUT, which shows that the variable reached the step.
    EXPECT_EQ(host.Box("Program Error")
                  .text.rfind(
                      "c:\\halven\\setup.exe ran for more than 1 seconds without a display and was "
                      "ended",
                      0),
              0u)
        << host.Box("Program Error").text;
    EXPECT_TRUE(fs::exists(Installed("z.cfg"))) << "a timed-out step is a failure, not a stop";
#endif
}

// With a display the answer is 0, no limit, even when the variable asks for 5 seconds. Without one
// the variable counts only if it is a positive number: "7" gives 7, while "0" and "soon" fall back
// to the default, so nobody can switch the limit off by accident.
TEST_F(tcInstallSequenceTest, TimeLimitAppliesOnlyWithoutADisplay) {
    struct tcCase {
        const char* display;
        const char* limit;
        int seconds;
    };
    const tcCase cases[] = {
        {":0", "5", 0},
        {nullptr, nullptr, DEFAULT_PROGRAM_TIME_LIMIT},
        {nullptr, "7", 7},
        {nullptr, "0", DEFAULT_PROGRAM_TIME_LIMIT},
        {nullptr, "soon", DEFAULT_PROGRAM_TIME_LIMIT},
    };
    environment.Set("WAYLAND_DISPLAY", std::nullopt);
    for (const tcCase& row : cases) {
        // A null entry becomes nullopt, which removes the variable; that is a different case from
        // setting it to an empty string.
        environment.Set("DISPLAY",
                        row.display ? std::optional<std::string>(row.display) : std::nullopt);
        environment.Set("HMINSTALL_DOS_TIMEOUT",
                        row.limit ? std::optional<std::string>(row.limit) : std::nullopt);
#ifdef _WIN32
        // A Windows desktop always has a display: a program is never ended for its time.
        EXPECT_EQ(ProgramTimeLimitSeconds(), 0)
#else
        EXPECT_EQ(ProgramTimeLimitSeconds(), row.seconds)
#endif
            << (row.display ? row.display : "-") << " " << (row.limit ? row.limit : "-");
    }
}

// The cleanup after a cancel must restore an earlier install: new files and folders go, the user's
// files stay, Z.CFG gets its old bytes back and links are removed without being followed.
TEST_F(tcInstallSequenceTest, CleanupAfterACancelLeavesExactlyWhatWasThere) {
    // An earlier install with the user's own files, a link to a folder outside, and Z.CFG.
    const fs::path outside = root / "outside";
    WriteHostFile(outside / "keep.txt", "not the installer's");
    WriteHostFile(Installed("z.cfg"), "type hmoor_huge\r\nsound sb16\r\n");
    WriteHostFile(Installed("saves/game1.sav"), "saved game");
    WriteHostFile(Installed("vault2/mine.txt"), "mine");
#ifndef _WIN32 // a Windows user needs a privilege for symbolic links
    fs::create_directory_symlink(outside, Installed("outside-link"));
#endif
    // Taken after the last preparation and before the run, this list is the standard the tree is
    // held to afterwards.
    const std::vector<std::string> before = TreeEntries(Installed());

    // The patch runs after Z.CFG was edited; it leaves a link of its own to the outside folder
    // and a folder with a file, then is cancelled.
    settings.runSoundSetup = false;
    WriteHostFile(Start("hal213.exe"),
                  StandInProgram("ln -s '" + outside.string() +
                                     "' newlink; mkdir -p made/deeper; echo x "
                                     "> made/deeper/file; echo started > '" +
                                     (root / "p.started").string() + "'; exec sleep 600",
                                 {"mkdir made/deeper", "write made/deeper/file x",
                                  "write " + (root / "p.started").string() + " started", "wait"}));
    // Cancelling at a fixed pump could come before the script has made its link and folders, and
    // the test would then pass without anything to clean. Waiting for the mark, which is written
    // last, rules that out.
    host.cancelOnceExists = root / "p.started"; // the script has made its entries
    tcInstallRun run;
    EXPECT_FALSE(RunInstall(host, settings, run));
    ASSERT_TRUE(run.cancelled);

    // Covers the patch's own link and folders as well as the installer's files: in a directory of
    // its own, the install removes whatever was not there before.
    EXPECT_EQ(TreeEntries(Installed()), before);
    EXPECT_EQ(ReadHostFile(Installed("z.cfg")), "type hmoor_huge\r\nsound sb16\r\n")
        << "Z.CFG keeps the user's bytes";
    EXPECT_EQ(ReadHostFile(outside / "keep.txt"), "not the installer's") << "a link was followed";
    EXPECT_FALSE(fs::exists(Launcher()));
    EXPECT_EQ(host.calls.back(), CANCELLING);
#ifdef _WIN32
    const std::string entries = "4 entries"; // no link
#else
    // Five: saves, game1.sav, vault2, mine.txt and the link. Z.CFG is mentioned separately in the
    // message and not counted, and without the link on Windows four remain.
    const std::string entries = "5 entries";
#endif
    EXPECT_NE(run.cleanupText.find("keeps the " + entries +
                                   " that were there before, with Z.CFG as it was."),
              std::string::npos)
        << run.cleanupText;
}

// The rule differs from the previous test: there the folders made by the patch were removed, here
// notes.txt stays. In a drive root, a new entry may belong to anything, so only names the install
// itself writes are taken away.
TEST_F(tcInstallSequenceTest, CleanupInADriveRootRemovesOnlyWhatTheInstallWrites) {
    // c:\ holds far more than the game; a file another program makes there meanwhile stays.
    settings.installPath = Dos(INSTALL_DRIVE);
    settings.runSoundSetup = false;
    WriteHostFile(InstallDrive() / "letter.txt", "the user's");
    WriteHostFile(Start("hal213.exe"),
                  StandInProgram("echo mine > notes.txt; echo started > '" +
                                     (root / "p.started").string() + "'; exec sleep 600",
                                 {"write notes.txt mine",
                                  "write " + (root / "p.started").string() + " started", "wait"}));
    host.cancelOnceExists = root / "p.started";
    tcInstallRun run;
    EXPECT_FALSE(RunInstall(host, settings, run));
    ASSERT_TRUE(run.cancelled);
    // Both the old file and the one made during the run remain, while the game's files and the
    // copied patch are gone.
    EXPECT_EQ(TreeEntries(InstallDrive()), (std::vector<std::string>{"letter.txt", "notes.txt"}))
        << run.cleanupText;
}

// A failure late in the transfer, after directories have been copied, is cleaned up like a cancel
// but is not marked as one: cancelled stays false and cleanedUp is true. Failed optional steps, by
// contrast, leave the game in place.
TEST_F(tcInstallSequenceTest, FailedTransferRemovesWhatItCopiedAndTheFolderItMade) {
    ChooseNoSteps();
    fs::remove(Cd("halven/vault2/packed.dat")); // the extraction cannot open the archive
    tcInstallRun run;
    EXPECT_FALSE(RunInstall(host, settings, run));
    EXPECT_EQ(host.calls, std::vector<std::string>{"box Installation Error"});
    EXPECT_FALSE(run.cancelled);
    EXPECT_TRUE(run.cleanedUp);
    EXPECT_FALSE(fs::exists(Installed()));
}

TEST_F(tcInstallSequenceTest, BytesToInstallCountsTheTransferLessWhatIsAlreadyThere) {
    ChooseNoSteps();
    std::uint64_t expected = 0;
    for (const auto& [source, destination] : COPIED_DIRECTORIES) {
        for (const fs::directory_entry& entry : fs::directory_iterator(Cd(source))) {
            if (entry.is_regular_file()) {
                // Rounds each size up to whole 4096-byte blocks, as the space on a disk is used: 1
                // byte counts as 4096, 4097 bytes as 8192, and an empty file as 0. Rounding the
                // sum instead would give too little.
                expected += (entry.file_size() + 4095) / 4096 * 4096;
            }
        }
    }
    // The two files extracted from the archive count with their unpacked sizes, since that is what
    // ends up on the disk.
    for (const char* name : {"terrain.dat", "objects.dat"}) {
        expected += (fs::file_size(Entries(name)) + 4095) / 4096 * 4096;
    }
    EXPECT_EQ(BytesToInstall(settings), expected);

    ASSERT_TRUE(RunInstall(host, settings));
    // The same settings a second time need no further space, because each file to be written
    // already has a counterpart of equal size.
    EXPECT_EQ(BytesToInstall(settings), 0u) << "a reinstall replaces files of the same size";
}

// Checks the test made before the transfer: a DOS program needs DOSBox, and a DOS sound setup also
// needs a display, while scripts need neither. A program whose step is not chosen puts no demand
// on the system.
TEST_F(tcInstallSequenceTest, ProgramStepsNeedDosboxAndTheSoundSetupADisplay) {
    struct tcCase {
        const char* name;
        bool dosSetup, dosPatch, runSoundSetup, installPatch, display, dosbox;
        tcProgramStepProblem problem;
    };
    using P = tcProgramStepProblem;
#ifdef _WIN32
    // A Windows desktop always has a display: only DOSBox can be missing.
    constexpr P WITHOUT_DISPLAY = P::NONE;
    const std::string dosbox = DOSBOX_STANDIN.string();
#else
    constexpr P WITHOUT_DISPLAY = P::SOUND_SETUP_NEEDS_DISPLAY;
    const std::string dosbox = "/bin/true";
#endif
    // Where both are missing, the lack of DOSBox is reported first. The patch asks for no display,
    // so it may run without one, and the sound setup may not.
    const tcCase cases[] = {
        {"ScriptsNeedNeither", false, false, true, true, false, false, P::NONE},
        {"DosSetupWithDisplayAndDosbox", true, false, true, true, true, true, P::NONE},
        {"DosSetupWithoutDisplay", true, false, true, true, false, true, WITHOUT_DISPLAY},
        {"DosSetupNotChosen", true, false, false, true, false, false, P::NONE},
        {"DosPatchWithoutDosbox", false, true, true, true, true, false, P::NO_DOSBOX},
        {"DosPatchWithoutDisplay", false, true, true, true, false, true, P::NONE},
        {"DosSetupWithoutEither", true, false, true, false, false, false, P::NO_DOSBOX},
    };
    const std::string dosProgram = DosExe(dostest::ExitCom(0));
    for (const tcCase& row : cases) {
        SCOPED_TRACE(row.name);
        // Both programs are rewritten for every row, so that none inherits a DOS image from the
        // row before.
        WriteHostFile(Cd("halven/setup.exe"), row.dosSetup ? dosProgram : Script("exit 0"));
        WriteHostFile(Start("hal213.exe"), row.dosPatch ? dosProgram : Script("exit 100"));
        settings.runSoundSetup = row.runSoundSetup;
        settings.installPatch = row.installPatch;
        environment.Set("WAYLAND_DISPLAY", std::nullopt);
        environment.Set("DISPLAY", row.display ? std::optional<std::string>(":0") : std::nullopt);
        environment.Set("HMINSTALL_DOSBOX", row.dosbox ? dosbox : "/nonexistent/dosbox");
        EXPECT_EQ(CheckProgramSteps(settings), row.problem);
    }
    // Refused before anything is copied.
    tcInstallRun run;
    // Relies on the state the last row leaves behind: a DOS sound setup is chosen and
    // HMINSTALL_DOSBOX names a file that does not exist. A row added at the end of the table
    // changes what this run meets.
    EXPECT_FALSE(RunInstall(host, settings, run));
    EXPECT_EQ(host.calls, std::vector<std::string>{"box Installation Error"});
    EXPECT_NE(host.boxes[0].text.find("HMINSTALL_DOSBOX names '/nonexistent/dosbox'"),
              std::string::npos)
        << host.boxes[0].text;
#ifdef _WIN32
    EXPECT_NE(
        host.boxes[0].text.find("Install DOSBox (its Windows build, with dosbox.exe on PATH)"),
        std::string::npos)
        << host.boxes[0].text;
#else
    EXPECT_NE(
        host.boxes[0].text.find("Install DOSBox (Debian package dosbox: sudo apt install dosbox)"),
        std::string::npos)
        << host.boxes[0].text;
#endif
    // No report at all, not even the closing one with the empty name, shows that the refusal came
    // before the transfer.
    EXPECT_TRUE(host.reports.empty()) << "the transfer began";
    EXPECT_FALSE(fs::exists(Installed()));
}

// Covers the display DOSBox needs, then a DOSBox that starts but never runs the setup. The first
// is refused in advance; the second can only be noticed during the step.
TEST_F(tcInstallSequenceTest, DosboxNeedsX11AndADosboxThatNeverRanTheSetupFailsIt) {
    const std::string dosProgram = DosExe(dostest::ExitCom(0));
    WriteHostFile(Cd("halven/setup.exe"), dosProgram);
    WriteHostFile(Start("hal213.exe"), Script("exit 100"));
    environment.Set("HMINSTALL_DOSBOX", "/bin/true");
    // Wayland alone: DOSBox (SDL 1.2, X11 only) would end without running the program.
    const struct {
        const char* display;
        const char* wayland;
        bool patchToo;
        tcProgramStepProblem problem;
    } cases[] = {
        {nullptr, "wayland-0", false, tcProgramStepProblem::DOSBOX_NEEDS_X11},
        {":0", "wayland-0", false, tcProgramStepProblem::NONE}, // XWayland
        {nullptr, nullptr, false, tcProgramStepProblem::SOUND_SETUP_NEEDS_DISPLAY},
    };
    // WAYLAND_DISPLAY alone gives the X11 problem, adding DISPLAY clears it, and with neither set
    // the answer is the general one about a missing display.
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.display ? c.display : "-") + " / " +
                     (c.wayland ? c.wayland : "-"));
        environment.Set("DISPLAY",
                        c.display ? std::optional<std::string>(c.display) : std::nullopt);
        environment.Set("WAYLAND_DISPLAY",
                        c.wayland ? std::optional<std::string>(c.wayland) : std::nullopt);
        EXPECT_EQ(CheckProgramSteps(settings), c.problem);
    }
    // The patch alone needs X11 just as much.
    settings.runSoundSetup = false;
    WriteHostFile(Start("hal213.exe"), dosProgram);
    environment.Set("DISPLAY", std::nullopt);
    environment.Set("WAYLAND_DISPLAY", "wayland-0");
    EXPECT_EQ(CheckProgramSteps(settings), tcProgramStepProblem::DOSBOX_NEEDS_X11);
    settings.runSoundSetup = true;
    // A refusal again leaves a single error box and no install directory; its text points to
    // XWayland as the way out.
    EXPECT_FALSE(RunInstall(host, settings));
    EXPECT_EQ(host.calls, std::vector<std::string>{"box Installation Error"});
    EXPECT_NE(host.boxes[0].text.find("XWayland"), std::string::npos) << host.boxes[0].text;
    EXPECT_FALSE(fs::exists(Installed()));

    // A display that is set but gone (a stale DISPLAY): DOSBox ends without running the setup,
    // and the step fails to start; it never counts as done.
    const fs::path failing = Start("failing-dosbox");
    WriteHostFile(failing, Script("echo 'Error opening terminal: unknown.' >&2\nexit 1"));
    // The file was written as plain data, so the owner's execute right is added; without it the
    // start would fail for another reason than the one under test.
    fs::permissions(failing, fs::perms::owner_exec, fs::perm_options::add);
    environment.Set("HMINSTALL_DOSBOX", failing.string());
    // DISPLAY is set, so the check made in advance lets the run through and the trouble first
    // shows when DOSBox is started.
    environment.Set("DISPLAY", ":97");
    environment.Set("WAYLAND_DISPLAY", std::nullopt);
    settings.installPatch = false;
    // The same host is used again, so the box of the refused run is dropped; otherwise it would
    // stand at the head of the list compared below.
    host.calls.clear();
    host.boxes.clear();
    EXPECT_FALSE(RunInstall(host, settings));
    // The sound setup's own exit code would be ignored, but here it never ran, so the step shows
    // the start error and no finished line.
    EXPECT_EQ(host.calls, (std::vector<std::string>{WARNING, SETUP_RUNNING, "box File Error"}));
    EXPECT_EQ(host.Box("File Error").text.rfind("Error attempting to run setup!", 0), 0u)
        << host.Box("File Error").text;
}

} // namespace
} // namespace integration
