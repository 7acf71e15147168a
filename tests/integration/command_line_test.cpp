// hminstall's unattended command line, run as a program on generated CDs.
#include "install_support.h"
#include "tests/support/mount_namespace.h"

namespace integration {
namespace {

/// hminstall's scratch (tcHminstallTest) for the command-line tests.
class tcCommandLineTest : public tcHminstallTest {
protected:
    tcCommandLineTest() : tcHminstallTest("hm_cli_") {}

    /// The drive letter the child gave the CD, from its opening line.
    static std::string CdDrive(const std::string& err) {
        const std::string opening = "Installing Halvenmoor from ";
        const std::size_t at = err.find(opening);
        return at == std::string::npos ? "<none>" : err.substr(at + opening.size(), 3);
    }
};

// One command line and how it must end. The rows expect 0 where the program only prints something,
// 2 where an argument is refused, and 1 where the arguments are good but the log file cannot be
// opened.
struct tcUsageCase {
    const char* name;
    std::vector<std::string> args;
    int exitCode;
    const char* message; // expected in standard error, or in standard output for --help
};

// GoogleTest finds this overload by the argument's type and uses it in its reports. Without it a
// failing row would be printed as the raw bytes of the struct.
void PrintTo(const tcUsageCase& row, std::ostream* out) {
    *out << row.name;
}

// The base is already a test fixture, so only WithParamInterface is added to it: it brings
// GetParam without a second ::testing::Test base.
class tcUsageTest : public tcCommandLineTest, public ::testing::WithParamInterface<tcUsageCase> {};

// Runs one row of the table. The rows are built when the tests are registered, before a fixture
// and its scratch folder exist, so paths that depend on them are filled in here.
TEST_P(tcUsageTest, AnswersWithItsExitCodeAndNamesWhatWasWrong) {
    const tcUsageCase& usage = GetParam();
    std::vector<std::string> args;
    for (const std::string& arg : usage.args) {
        // "@cd" and "@empty" stand for the generated CD and for a directory without a CD.
        args.push_back(arg == "@cd"      ? CdDir().string()
                       : arg == "@empty" ? (root / "home").string()
                                         : arg);
    }
    const tcRunResult run = Hminstall(args);
    EXPECT_EQ(run.exitCode, usage.exitCode) << run.err;
    // Both streams are searched as one text, because --help answers on standard output while the
    // refusals go to standard error.
    EXPECT_NE((run.err + run.out).find(usage.message), std::string::npos) << run.err << run.out;
    EXPECT_FALSE(fs::exists(Installed())) << "bad usage created the install directory";
}

// The last argument names each test after its row. GoogleTest takes letters, digits and
// underscores there, and two rows must not share a name. The "@empty" directory is used twice:
// once for the refusal itself, once for the host path the message gives for the drive.
INSTANTIATE_TEST_SUITE_P(
    Usage, tcUsageTest,
    ::testing::Values(
        tcUsageCase{"Help", {"--help"}, 0, "--play-without-cd"},
        tcUsageCase{"Version", {"--version"}, 0, "hminstall "},
        tcUsageCase{"UnknownOption", {"--cd", "@cd", "--bogus"}, 2, "--bogus"},
        tcUsageCase{"UnknownOptionWithoutCd", {"--bogus"}, 2, "--bogus"},
        tcUsageCase{"MissingCd", {"--no-patch"}, 2, "--cd"},
        tcUsageCase{"LogInAMissingDirectory",
                    {"--cd", "@cd", "--log", "/nonexistent/hm.log"},
                    1,
                    "cannot open the log file '/nonexistent/hm.log': No such file or directory"},
        tcUsageCase{"EmptyDestination", {"--cd", "@cd", "--dest", ""}, 2, "--dest is empty"},
        tcUsageCase{
            "CdWithoutTheArchive", {"--cd", "@empty"}, 2, "The Halvenmoor CD path is not valid!"},
        tcUsageCase{"CdThatDoesNotExist", {"--cd", "/nonexistent/cd"}, 2, "/nonexistent/cd"},
        tcUsageCase{
            "DosCdWithoutTheArchive", {"--cd", "c:\\"}, 2, "The Halvenmoor CD path is not valid!"},
        tcUsageCase{"CdOnADriveThatIsNotMapped", {"--cd", "q:\\"}, 2, "q: is not mapped"},
        tcUsageCase{"HostCdNamesTheDirectoryItsDriveStandsFor", {"--cd", "@empty"}, 2, " is /"},
        tcUsageCase{"DosboxThatIsNoProgram",
                    {"--cd", "@cd", "--dosbox", "/nonexistent/dosbox"},
                    2,
                    "--dosbox '/nonexistent/dosbox' is not an executable program"}),
    [](const ::testing::TestParamInfo<tcUsageCase>& param) { return param.param.name; });

// No --dest is given, so this also pins down the default destination, which Installed() stands
// for.
TEST_F(tcCommandLineTest, InstallsACompleteTreeFromAHostDirectory) {
    const tcRunResult run = Hminstall({"--cd", CdDir().string()});
    ASSERT_EQ(run.exitCode, 0) << run.err;
    const std::string drive = CdDrive(run.err);
    // With "d:\" the part after the letter is ":\". The letter itself is left open, since the
    // child chooses it, and the check is fatal because the next expectation is built from it.
    ASSERT_EQ(drive.substr(1), ":\\") << run.err;

    // The two entries differ on purpose: pathCD must lead to the data on the CD's drive, path to
    // the data on the install drive.
    EXPECT_EQ(ZCfgValue(Installed("z.cfg"), "pathCD"), drive + "halven\\vault2\\");
    EXPECT_EQ(ZCfgValue(Installed("z.cfg"), "path"), Dos(INSTALL_DRIVE, "halven\\vault2\\"));
    EXPECT_EQ(ReadHostFile(Installed("vault2/terrain.dat")),
              ReadHostFile(Gen() / "entries" / "terrain.dat"));
    EXPECT_TRUE(fs::exists(Installed("setup.ran")));
    EXPECT_TRUE(fs::exists(Installed("hal213.ran")));
    EXPECT_EQ(LauncherValue(Launcher(), "Exec"), Installed("halven.exe").string());
    // The warning about an incomplete installation belongs to a good run here: the generated CD is
    // small, and the exit code checked above is still 0.
    for (const char* line :
         {"Transferred 20 files", "Installation Warning: Possible bad or incomplete",
          "Running Halvenmoor Sound Setup...", "Finished installing Patch v2.13...",
          "Halvenmoor has successfully been installed on your computer!"}) {
        EXPECT_NE(run.err.find(line), std::string::npos) << line << "\n" << run.err;
    }
    // The last line: where the game went on this machine and how to start it.
    const std::size_t lastLine = run.err.rfind('\n', run.err.size() - 2);
    // The search for a line end starts at size - 2 to step over the newline that ends the output.
    // For "abc\ndef\n" (8 characters) it starts at 6, finds the newline at 3, and the rest from 4
    // is "def\n".
    const std::string last = run.err.substr(lastLine + 1);
#ifdef _WIN32
    const std::string where = Dos(INSTALL_DRIVE, "halven\\"); // the host's own path
#else
    // A DOS path alone would not tell the user of such a host where the files are, so the host
    // directory is expected in brackets behind it.
    const std::string where = "c:\\halven\\ (" + Installed().parent_path().string() + ")";
#endif
    // rfind with position 0 can only match at the very start, so this is a prefix test. The
    // expected text ends with its newline, which makes it cover the whole line.
    EXPECT_EQ(last.rfind("Halvenmoor is installed in " + where +
                             ". Start it from the menu entry Halvenmoor (" + MenuEntry().string() +
                             ") or from the launcher " + Launcher().string() + ".\n",
                         0),
              0u)
        << last;
}

TEST_F(tcCommandLineTest, ProgressIsPlainRateLimitedLinesOffATerminal) {
    // The steps after the copy are switched off, so that what they print cannot mix with the
    // progress lines. Standard error is a pipe here, which the program must notice by itself.
    const tcRunResult run = Hminstall(
        {"--cd", CdDir().string(), "--no-sound-setup", "--no-zcfg", "--no-shortcut", "--no-patch"});
    ASSERT_EQ(run.exitCode, 0) << run.err;
    EXPECT_EQ(run.err.find('\r'), std::string::npos) << run.err;
    // Hundreds of reports in well under the line interval: the first one only.
    std::size_t lines = 0;
    // Each turn looks for "Copying " one character behind the last match, so every report is
    // counted even if several stood in one line.
    for (std::size_t at = run.err.find("Copying "); at != std::string::npos;
         at = run.err.find("Copying ", at + 1)) {
        ++lines;
        const std::string line = run.err.substr(at, run.err.find('\n', at) - at);
        // The totals are not counted on the CD: 20 files and 0.6 MB are transferred at the end,
        // yet the progress line speaks of 1562 files and 540.4 MB.
        EXPECT_NE(line.find("file 1 of 1562"), std::string::npos) << line;
        EXPECT_NE(line.find(" of 540.4 MB"), std::string::npos) << line;
        EXPECT_NE(line.find(" MB/s"), std::string::npos) << line;
        EXPECT_NE(line.find(" left"), std::string::npos) << line;
    }
    EXPECT_EQ(lines, 1u) << run.err;
    EXPECT_NE(run.err.find("Transferred 20 files, 0.6 MB in "), std::string::npos) << run.err;
}

TEST_F(tcCommandLineTest, ProgressIsRedrawnInPlaceOnATerminal) {
    // The value "0" turns the plain lines off, so the terminal form is drawn although no terminal
    // is there.
    environment.Set("HMINSTALL_PLAIN_PROGRESS", "0"); // standard error is a pipe here
    const tcRunResult run = Hminstall(
        {"--cd", CdDir().string(), "--no-sound-setup", "--no-zcfg", "--no-shortcut", "--no-patch"});
    ASSERT_EQ(run.exitCode, 0) << run.err;
    const std::size_t redraw = run.err.find("\rCopying ");
    ASSERT_NE(redraw, std::string::npos) << run.err;
    const std::size_t end = run.err.find('\n', redraw);
    // "\x1b[K" erases from the cursor to the end of the line. Without it the tail of a longer
    // earlier text would stay on screen behind a shorter one.
    EXPECT_NE(run.err.substr(redraw, end - redraw).find("\x1b[K"), std::string::npos);
    // The sum is 1 for the carriage return, 79 for the visible columns and 3 for the erase
    // sequence, 83 in all. The distance runs to the first newline, so everything drawn on that
    // line has to fit in it.
    EXPECT_LE(end - redraw, 1u + 79u + 3u) << "the redrawn line is wider than the terminal";
    // The summary must begin right behind the newline; "Transferred " is 12 characters long.
    EXPECT_EQ(run.err.substr(end + 1, 12), "Transferred ") << "the line was not ended";
}

TEST_F(tcCommandLineTest, SwitchesTurnTheStepsOffAndPointTheGameAtTheInstalledData) {
    const tcRunResult run =
        Hminstall({"--cd", CdDir().string(), "--dest", Dos(INSTALL_DRIVE, "games/halven"),
                   "--no-sound-setup", "--no-shortcut", "--no-patch", "--play-without-cd"});
    ASSERT_EQ(run.exitCode, 0) << run.err;
    const fs::path installed = InstallDrive() / "games" / "halven";
    // With --play-without-cd, pathCD must name the installed copy of the data, not the CD's drive.
    // The destination was given with a forward slash, and Z.CFG must still show backslashes.
    const std::string data = Dos(INSTALL_DRIVE, "games\\halven\\vault2\\");
    EXPECT_EQ(ZCfgValue(installed / "z.cfg", "pathCD"), data);
    EXPECT_FALSE(fs::exists(installed / "setup.ran"));
    // The patch program itself must be missing, not only the mark of its run: --no-patch skips its
    // copy as well.
    EXPECT_FALSE(fs::exists(installed / "hal213.exe"));
    EXPECT_FALSE(fs::exists(Launcher()));

    // A second run into the same folder, this time without --play-without-cd. Had it written Z.CFG
    // again, pathCD would now name the CD's drive, so the old value proves that the file was left
    // alone.
    const tcRunResult again =
        Hminstall({"--cd", CdDir().string(), "--dest", Dos(INSTALL_DRIVE, "games\\halven\\"),
                   "--no-sound-setup", "--no-shortcut", "--no-patch", "--no-zcfg"});
    ASSERT_EQ(again.exitCode, 0) << again.err;
    EXPECT_EQ(ZCfgValue(installed / "z.cfg", "pathCD"), data) << "--no-zcfg touched Z.CFG";
}

// A DOS name may hold characters a shell would act on; blanks and ';' it cannot hold (see
// paths_cli_test.cpp).
TEST_F(tcCommandLineTest, HostDestinationIsNamedByItsDriveWithShellCharactersKept) {
    // A host path is given here, not a DOS one. Each of its two directory names holds characters
    // that a shell would expand or treat as quotes, comments or history.
    const fs::path dest = InstallDrive() / "$(pwned)" / "{a}'#!~";
    const tcRunResult run = Hminstall({"--cd", CdDir().string(), "--dest", dest.string(),
                                       "--no-shortcut", "--log", (root / "run.log").string()});
    ASSERT_EQ(run.exitCode, 0) << run.err;
    EXPECT_EQ(ZCfgValue(dest / "z.cfg", "path"), Dos(INSTALL_DRIVE, "$(pwned)\\{a}'#!~\\vault2\\"));
    // The patch left its mark in the oddly named folder, so the path also survived the step that
    // starts a program.
    EXPECT_TRUE(fs::exists(dest / "hal213.ran"));
    EXPECT_FALSE(fs::exists(StartDir() / "pwned"));
    EXPECT_NE(ReadHostFile(root / "run.log").find("Opened Logfile"), std::string::npos);
}

TEST_F(tcCommandLineTest, FailingPatchFailsTheRun) {
    // Replaces the start directory's patch by one that ends with 3. The patch reports success with
    // 100, so a small non-zero code counts as a failure.
    WriteHostFile(StartDir() / "hal213.exe", StandInProgram("exit 3", {"exit 3"}));
    const tcRunResult run = Hminstall({"--cd", CdDir().string()});
    EXPECT_EQ(run.exitCode, 1) << run.err;
    EXPECT_NE(run.err.find("Patch Error: The Halvenmoor patch returned an error code.\n  The "
                           "patch may not have installed correctly!"),
              std::string::npos)
        << run.err;
    EXPECT_NE(run.err.find("There were errors encountered"), std::string::npos);
    // A failing patch does not roll the installation back: what the earlier steps wrote stays, and
    // only the exit code and the messages tell of the error.
    EXPECT_TRUE(fs::exists(Installed("z.cfg"))) << "the steps before the patch ran";
}

TEST_F(tcCommandLineTest, DestinationThatCannotBeCreatedFailsBeforeCopying) {
    // A plain file takes the name of the parent directory, so "blocked\halven" cannot be created
    // whatever rights the user has.
    WriteHostFile(InstallDrive() / "blocked", "a file where a directory should be");
    const tcRunResult run =
        Hminstall({"--cd", CdDir().string(), "--dest", Dos(INSTALL_DRIVE, "blocked\\halven")});
    EXPECT_EQ(run.exitCode, 1) << run.err;
    EXPECT_NE(run.err.find("Error creating the directory!"), std::string::npos) << run.err;
    // The failed run must neither replace the file in its way nor remove it while cleaning up.
    EXPECT_EQ(ReadHostFile(InstallDrive() / "blocked"), "a file where a directory should be");
}

TEST_F(tcCommandLineTest, RelativeDestinationIsTakenFromTheStartDirectoryEvenOnAReinstall) {
    // The copy moves the current directory into the destination directories it finds, and the
    // steps that start programs move it too: a relative path must not follow it.
    const fs::path dest = StartDir() / "games";
    // The second round is the reinstall: the directories now exist, so the copy enters them. It
    // also spells the same folder the DOS way, with a leading dot and a closing backslash.
    for (const char* given : {"games", ".\\games\\"}) {
        const tcRunResult run = Hminstall({"--cd", CdDir().string(), "--dest", given});
        ASSERT_EQ(run.exitCode, 0) << given << "\n" << run.err;
        EXPECT_EQ(ReadHostFile(dest / "vault2" / "terrain.dat"),
                  ReadHostFile(Gen() / "entries" / "terrain.dat"));
        EXPECT_TRUE(fs::exists(dest / "vault2" / "books" / "book0001.txt")) << given;
        EXPECT_TRUE(RanIn(dest / "setup.ran", dest)) << ReadHostFile(dest / "setup.ran");
        EXPECT_TRUE(RanIn(dest / "hal213.ran", dest)) << ReadHostFile(dest / "hal213.ran");
        const std::string path = ZCfgValue(dest / "z.cfg", "path");
        EXPECT_EQ(path.substr(1, 2), ":\\") << path;
        // "\games\vault2\" is 14 characters long. Only the colon and this end are compared,
        // because the drive letter and the folders between depend on where the scratch lies.
        EXPECT_EQ(path.substr(path.size() - 14), "\\games\\vault2\\") << path;
        EXPECT_EQ(LauncherValue(Launcher(), "Exec"), (dest / "halven.exe").string());
    }
    // If "games" were resolved after the current directory had moved into the destination, the
    // files would land in games/games.
    EXPECT_FALSE(fs::exists(dest / "games")) << "a relative path followed the current directory";
}

TEST_F(tcCommandLineTest, InterruptDuringTheTransferCancelsWithStatus130) {
    // One huge sparse file keeps the transfer busy long enough for the interrupt to land in it.
    const tcRunResult made = RunAndWait({MKCD.string(), "--small", "--sparse", "--files", "8",
                                         "--bytes", "1500000000", (root / "big").string()},
                                        root);
    ASSERT_EQ(made.exitCode, 0) << made.err;
    const fs::path err = root / "cancel.err";
    // $1 is the file for standard error, the rest is the command. The loop waits for "Copying" at
    // most 1000 times 0.01 s, about 10 s, and then interrupts in any case. A shell without job
    // control starts background commands with SIGINT ignored, so the installer has to set its own
    // handler for the signal to have an effect.
    const std::string script =
        "e=$1; shift; \"$@\" 2>\"$e\" & pid=$!; n=0; "
        "while ! grep -q Copying \"$e\" 2>/dev/null && [ $n -lt 1000 ]; do sleep 0.01; "
        "n=$((n+1)); done; kill -INT $pid; wait $pid; echo \"exit=$?\"";
    // The "sh" behind the script becomes $0; without it the error file would be taken as $0 and
    // every argument would shift by one.
    const tcRunResult run = RunAndWait({"/bin/sh", "-c", script, "sh", err.string(),
                                        HMINSTALL.string(), "--cd", (root / "big" / "cd").string()},
                                       root);
    const std::string messages = ReadHostFile(err);
    // 130 is 128 + 2, the number of SIGINT. A process simply killed by the signal would give the
    // same status, so the message checked next is what shows an orderly cancel.
    EXPECT_NE(run.out.find("exit=130"), std::string::npos) << run.out << messages;
    EXPECT_NE(messages.find("the installation was cancelled"), std::string::npos) << messages;
    EXPECT_EQ(messages.find("Installation Error"), std::string::npos) << messages;
    // Neither the configuration nor the sound setup may follow a cancelled copy.
    EXPECT_FALSE(fs::exists(Installed("z.cfg")));
    EXPECT_FALSE(fs::exists(Installed("setup.ran")));
}

// ---------------------------------------------------------------------------------------------
// Requirements checked before copying, signals, the time limit, the free space.

/// The scratch CD's sound setup and the start directory's patch as real DOS programs.
class tcDosStepsTest : public tcCommandLineTest {
protected:
    void SetUp() override {
        tcCommandLineTest::SetUp();
        WriteHostFile(Gen() / "cd" / "halven" / "setup.exe", DosProgramThatWaits());
        WriteHostFile(Gen() / "start" / "hal213.exe", DosProgramThatWaits());
        // Temporary directories are led into the scratch, where ExpectNothingLeftRunning can see
        // whether a DOSBox run left one behind.
        environment.Set("TMPDIR", (root / "tmp").string());
        fs::create_directories(root / "tmp");
        // Both display variables are removed, so that the outcome does not depend on the desktop
        // the tests are run from. A test that needs a display sets one itself.
        environment.Set("DISPLAY", std::nullopt);
        environment.Set("WAYLAND_DISPLAY", std::nullopt);
    }

    /// Skips the test where DOSBox is not installed.
    bool HaveDosbox() const { return !dosrun::FindRunner().empty(); }

    /// What may not outlive the installer: a DOSBox run's directory, a process of the scratch.
    void ExpectNothingLeftRunning() const {
        EXPECT_TRUE(fs::is_empty(root / "tmp")) << "a DOSBox run directory was left";
        // The closing slash keeps a scratch folder whose name merely begins like this one, as
        // "x12" begins like "x1", from being matched.
        const std::vector<std::string> left = ProcessesMentioning(root.string() + "/");
        // GoogleTest evaluates the streamed text only when the expectation fails, so front() is
        // not reached on an empty list.
        EXPECT_TRUE(left.empty()) << left.front();
    }
};

/// Where the refusals send the user for DOSBox.
#ifdef _WIN32
const char* const DOSBOX_SOURCE = "Install it (its Windows build, with dosbox.exe on PATH)";
#else
const char* const DOSBOX_SOURCE = "Debian package dosbox: sudo apt install dosbox";
#endif

struct tcRequirementCase {
    const char* name;
    std::vector<std::string> args;
    // None removes the variable, which leaves the search on PATH to find DOSBox.
    std::optional<std::string> runner; // HMINSTALL_DOSBOX
    const char* path;                  // PATH, or null to keep it
    bool display;
    std::vector<std::string> messages;
    // Placed last with a default, so that rows which do not care about Wayland can leave it out.
    const char* wayland = nullptr; // WAYLAND_DISPLAY, or null to unset it
};

void PrintTo(const tcRequirementCase& row, std::ostream* out) {
    *out << row.name;
}

class tcRequirementTest : public tcDosStepsTest,
                          public ::testing::WithParamInterface<tcRequirementCase> {};

// Status 2 and the missing install folder together show that requirements are checked ahead of the
// first change on disk.
TEST_P(tcRequirementTest, RefusesWithStatus2BeforeAnythingIsCreated) {
    const tcRequirementCase& row = GetParam();
    environment.Set("HMINSTALL_DOSBOX", row.runner);
    if (row.path != nullptr) {
        environment.Set("PATH", row.path);
    }
    // SetUp has removed DISPLAY, so a row without a display needs nothing more here.
    if (row.display) {
        environment.Set("DISPLAY", ":0");
    }
    environment.Set("WAYLAND_DISPLAY",
                    row.wayland ? std::optional<std::string>(row.wayland) : std::nullopt);
    std::vector<std::string> args = {"--cd", CdDir().string()};
    args.insert(args.end(), row.args.begin(), row.args.end());
    const tcRunResult run = Hminstall(args);
    EXPECT_EQ(run.exitCode, 2) << run.err;
    for (const std::string& message : row.messages) {
        EXPECT_NE(run.err.find(message), std::string::npos) << message << "\n" << run.err;
    }
    EXPECT_FALSE(fs::exists(Installed())) << "the refusal came after creating the directory";
}

// Each row lets the other requirements pass, so that one refusal is seen alone. "/bin/true" is a
// program that exists, which satisfies the DOSBox check and leaves the display to be refused; the
// row without dosbox on PATH has a display; the row with a missing runner skips the sound setup,
// the step that demands a display.
INSTANTIATE_TEST_SUITE_P(
    Requirements, tcRequirementTest,
    ::testing::Values(
        tcRequirementCase{"SoundSetupWithoutADisplay",
                          {},
                          "/bin/true",
                          nullptr,
                          false,
                          {"the sound setup needs a display", "--no-sound-setup"}},
        tcRequirementCase{"DosboxNamedByTheVariableIsMissing",
                          {"--no-sound-setup"},
                          "/nonexistent/dosbox",
                          nullptr,
                          false,
                          {"DOSBox is needed to run the sound setup and the v2.13 patch",
                           "HMINSTALL_DOSBOX names '/nonexistent/dosbox'", DOSBOX_SOURCE,
                           "--dosbox PATH"}},
        tcRequirementCase{"NoDosboxOnPath",
                          {},
                          std::nullopt,
                          "/nonexistent",
                          true,
                          {"there is no dosbox on PATH", DOSBOX_SOURCE}},
        tcRequirementCase{"DosboxOnAWaylandOnlyDisplay",
                          {},
                          "/bin/true",
                          nullptr,
                          false,
                          {"DOSBox, which needs X11", "XWayland", "--no-sound-setup --no-patch"},
                          "wayland-0"}),
    [](const ::testing::TestParamInfo<tcRequirementCase>& param) { return param.param.name; });

TEST_F(tcDosStepsTest, WithoutTheDosStepsNoDisplayAndNoDosboxAreNeeded) {
    // Neither DOSBox nor a display is available, so success shows that both are demanded only for
    // the steps that use them.
    environment.Set("HMINSTALL_DOSBOX", "/nonexistent/dosbox");
    const tcRunResult run = Hminstall({"--cd", CdDir().string(), "--no-sound-setup", "--no-patch"});
    EXPECT_EQ(run.exitCode, 0) << run.err;
    EXPECT_TRUE(fs::exists(Installed("z.cfg")));
}

TEST_F(tcDosStepsTest, DosProgramWithoutADisplayIsEndedAfterTheTimeLimit) {
    if (!HaveDosbox()) {
        GTEST_SKIP() << "dosbox is not installed";
    }
    // The limit holds for runs without a display, which SetUp has arranged. The sound setup is
    // switched off below because it would be refused with status 2 for want of a display, before
    // the patch could start.
    environment.Set("HMINSTALL_DOS_TIMEOUT", "1");
    const tcRunResult run = Hminstall({"--cd", CdDir().string(), "--no-sound-setup"});
    EXPECT_EQ(run.exitCode, 1) << run.err;
    EXPECT_NE(run.err.find("Program Error: c:\\halven\\hal213.exe ran for more than 1 seconds "
                           "without a display and was ended"),
              std::string::npos)
        << run.err;
    // RAN is the mark of the DOS program itself, so the limit ended a patch that was really
    // running and not a DOSBox that never got that far.
    EXPECT_TRUE(fs::exists(Installed("RAN"))) << "the patch never ran in DOSBox";
    ExpectNothingLeftRunning();
}

// The name serves twice: as the signal passed to kill, so without "SIG", and as the name of the
// test.
struct tcSignalCase {
    const char* name;
    int exitCode;
};

class tcSignalTest : public tcDosStepsTest, public ::testing::WithParamInterface<tcSignalCase> {};

TEST_P(tcSignalTest, WhileTheDosSoundSetupRunsEndsItRemovesTheRunAndExits) {
    if (!HaveDosbox()) {
        GTEST_SKIP() << "dosbox is not installed";
    }
    // A display for the sound setup's check; DOSBox itself draws into SDL's dummy drivers.
    environment.Set("DISPLAY", ":hm-test");
    environment.Set("SDL_VIDEODRIVER", "dummy");
    environment.Set("SDL_AUDIODRIVER", "dummy");
    // An earlier install: its files must come through the cancel as they were.
    WriteHostFile(Installed("z.cfg"), "sound sb16\r\n");
    WriteHostFile(Installed("saves/game1.sav"), "saved game");
    // Taken before the run, so that the tree can be compared entry by entry after the cancel.
    const std::vector<std::string> before = TreeEntries(Installed());
    const fs::path patchMark = root / "patch.ran";
    // The mark lies outside the install folder, where the clean-up of the cancel cannot remove it
    // and so hide that the patch ran.
    WriteHostFile(Gen() / "start" / "hal213.exe",
                  Script("echo ran > '" + patchMark.string() + "'; exit 100"));

    // RAN appears once DOSBox runs the sound setup, which then waits for ever.
    const fs::path err = root / "signal.err";
    // After the error file, the RAN mark and the signal are shifted away, "$@" is the installer's
    // command. The wait for RAN is longer than for a copy, 3000 times 0.01 s or about 30 s, since
    // DOSBox has to start first.
    const std::string script =
        "e=$1; ran=$2; sig=$3; shift 3; \"$@\" 2>\"$e\" & pid=$!; n=0; "
        "while [ ! -e \"$ran\" ] && [ $n -lt 3000 ]; do sleep 0.01; n=$((n+1)); done; "
        "kill -$sig $pid; wait $pid; echo \"exit=$?\"";
    const tcRunResult run =
        RunAndWait({"/bin/sh", "-c", script, "sh", err.string(), Installed("RAN").string(),
                    GetParam().name, HMINSTALL.string(), "--cd", CdDir().string()},
                   root);
    const std::string messages = ReadHostFile(err);
    EXPECT_NE(run.out.find("exit=" + std::to_string(GetParam().exitCode)), std::string::npos)
        << run.out << messages;
    // The lines must follow each other directly: nothing may be printed between the start of the
    // sound setup and the cancel. The text stops before the number of removed files.
    EXPECT_NE(messages.find("Running Halvenmoor Sound Setup...\nCancelling the installation...\n"
                            "hminstall: the installation was cancelled. Removed the "),
              std::string::npos)
        << messages;
    EXPECT_EQ(messages.find("Error"), std::string::npos) << messages;
    ExpectNothingLeftRunning();
    // The copied files and the RAN mark must be gone and the earlier install's files still there.
    EXPECT_EQ(TreeEntries(Installed()), before) << "the cancel left more than was there";
    EXPECT_EQ(ReadHostFile(Installed("z.cfg")), "sound sb16\r\n");
    EXPECT_FALSE(fs::exists(Launcher()));
    EXPECT_FALSE(fs::exists(patchMark)) << "the patch ran after the cancel";
}

// 130 is 128 + 2 for SIGINT and 143 is 128 + 15 for SIGTERM. SIGHUP is number 1, but the installer
// answers it like an interrupt, with 130 and not 129.
INSTANTIATE_TEST_SUITE_P(Signals, tcSignalTest,
                         ::testing::Values(tcSignalCase{"INT", 130}, tcSignalCase{"TERM", 143},
                                           tcSignalCase{"HUP", 130}),
                         [](const ::testing::TestParamInfo<tcSignalCase>& param) {
                             return std::string(param.param.name);
                         });

TEST_F(tcCommandLineTest, TooLittleFreeSpaceIsRefusedBeforeCopyingWithBothFigures) {
    // A 256 KiB file system for the destination, in a mount namespace of the child's own.
    const std::string unshare = testsupport::MountNamespaceCommand();
    if (unshare.empty()) {
        GTEST_SKIP() << "no private mount namespace on this machine (unshare -m or -rm refused)";
    }
    const fs::path disk = root / "disk";
    fs::create_directories(disk);
    // The inner shell mounts the small disk on $1, drops that argument and becomes the installer
    // through exec, so the exit code is the installer's own. 77 is kept for a failed mount. The
    // mount belongs to the private namespace and goes with its last process.
    const std::string child = unshare + " sh -c 'mount -t tmpfs -o size=256k hm_space \"$1\" || "
                                        "exit 77; shift; exec \"$@\"' sh";
    const tcRunResult run = RunAndWait(
        {"/bin/sh", "-c", child + " \"$@\"", "sh", disk.string(), HMINSTALL.string(), "--cd",
         CdDir().string(), "--dest", (disk / "halven").string(), "--no-sound-setup", "--no-patch"},
        root);
    if (run.exitCode == 77) {
        GTEST_SKIP() << "tmpfs could not be mounted: " << run.err;
    }
    // The status is 1, not the 2 of a refused argument: the destination folder has already been
    // created when the space is measured.
    EXPECT_EQ(run.exitCode, 1) << run.err;
    EXPECT_NE(run.err.find("There is not enough free space for Halvenmoor in "), std::string::npos)
        << run.err;
    // The small CD: 18 files and 2 entries of a few blocks each; the disk: 64 blocks.
    EXPECT_NE(run.err.find("the installation needs 0.6 MB (647168 bytes), and 0.3 MB (262144 "
                           "bytes) are free."),
              std::string::npos)
        << run.err;
    // The one folder is the destination "halven", made before the check and taken away again; no
    // file had been copied yet.
    EXPECT_NE(run.err.find("Removed the 0 files and 1 folder this installation had created. "
                           "Nothing is left of it in "),
              std::string::npos)
        << run.err;
    EXPECT_EQ(run.err.find("Copying"), std::string::npos) << "the copy began";
}

} // namespace
} // namespace integration
