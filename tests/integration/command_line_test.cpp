// hminstall's unattended command line, run as a program on generated CDs.
#include "install_support.h"

namespace integration {
namespace {

/// A scratch c: drive for the child (HMINSTALL_DRIVE_C), a desktop below a scratch home, a
/// small CD and its start directory, which is the child's working directory.
class tcCommandLineTest : public ::testing::Test {
protected:
    void SetUp() override {
        root = MakeScratchWithCd("hm_cli_");
        ASSERT_TRUE(fs::is_directory(Gen() / "cd"));
        environment.Set("HOME", (root / "home").string());
        environment.Set("HMINSTALL_DRIVE_C", (root / "c").string());
        environment.Set("HMINSTALL_PLAIN_PROGRESS", "1");
        environment.Set("XDG_CONFIG_HOME", std::nullopt);
        environment.Set("COMSPEC", std::nullopt);
        savedCwd = fs::current_path();
        fs::current_path(Gen() / "start");
    }

    void TearDown() override {
        fs::current_path(savedCwd);
        std::error_code ignored;
        fs::remove_all(root, ignored);
    }

    fs::path Gen() const { return root / "gen"; }
    fs::path Installed(const std::string& relative = "") const {
        return root / "c" / "halven" / relative;
    }
    fs::path Launcher() const { return root / "home" / "Desktop" / "Halvenmoor.desktop"; }

    tcRunResult Hminstall(std::vector<std::string> args) const {
        args.insert(args.begin(), HMINSTALL.string());
        return RunAndWait(args, root);
    }

    /// The drive letter the child gave the CD, from its opening line.
    static std::string CdDrive(const std::string& err) {
        const std::string opening = "Installing Halvenmoor from ";
        const std::size_t at = err.find(opening);
        return at == std::string::npos ? "<none>" : err.substr(at + opening.size(), 3);
    }

    fs::path root;
    fs::path savedCwd;
    tcEnvironment environment;
};

struct tcUsageCase {
    const char* name;
    std::vector<std::string> args;
    int exitCode;
    const char* message; // expected in standard error, or in standard output for --help
};

void PrintTo(const tcUsageCase& row, std::ostream* out) {
    *out << row.name;
}

class tcUsageTest : public tcCommandLineTest, public ::testing::WithParamInterface<tcUsageCase> {};

TEST_P(tcUsageTest, AnswersWithItsExitCodeAndNamesWhatWasWrong) {
    const tcUsageCase& usage = GetParam();
    std::vector<std::string> args;
    for (const std::string& arg : usage.args) {
        // "@cd" and "@empty" stand for the generated CD and for a directory without a CD.
        args.push_back(arg == "@cd"      ? (Gen() / "cd").string()
                       : arg == "@empty" ? (root / "home").string()
                                         : arg);
    }
    const tcRunResult run = Hminstall(args);
    EXPECT_EQ(run.exitCode, usage.exitCode) << run.err;
    EXPECT_NE((run.err + run.out).find(usage.message), std::string::npos) << run.err << run.out;
    EXPECT_FALSE(fs::exists(Installed())) << "bad usage created the install directory";
}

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
        tcUsageCase{"HostCdNamesTheDirectoryItsDriveStandsFor", {"--cd", "@empty"}, 2, " is /"}),
    [](const ::testing::TestParamInfo<tcUsageCase>& param) { return param.param.name; });

TEST_F(tcCommandLineTest, InstallsACompleteTreeFromAHostDirectory) {
    const tcRunResult run = Hminstall({"--cd", (Gen() / "cd").string()});
    ASSERT_EQ(run.exitCode, 0) << run.err;
    const std::string drive = CdDrive(run.err);
    ASSERT_EQ(drive.substr(1), ":\\") << run.err;

    EXPECT_EQ(ZCfgValue(Installed("z.cfg"), "pathCD"), drive + "halven\\vault2\\");
    EXPECT_EQ(ZCfgValue(Installed("z.cfg"), "path"), "c:\\halven\\vault2\\");
    EXPECT_EQ(ReadHostFile(Installed("vault2/terrain.dat")),
              ReadHostFile(Gen() / "entries" / "terrain.dat"));
    EXPECT_TRUE(fs::exists(Installed("setup.ran")));
    EXPECT_TRUE(fs::exists(Installed("hal213.ran")));
    EXPECT_EQ(LauncherValue(Launcher(), "Exec"), Installed("halven.exe").string());
    for (const char* line :
         {"Transferred 20 files", "Installation Warning: Possible bad or incomplete",
          "Running Halvenmoor Sound Setup...", "Finished installing Patch v2.13...",
          "Halvenmoor has successfully been installed on your computer!"}) {
        EXPECT_NE(run.err.find(line), std::string::npos) << line << "\n" << run.err;
    }
}

TEST_F(tcCommandLineTest, ProgressIsPlainRateLimitedLinesOffATerminal) {
    const tcRunResult run = Hminstall({"--cd", (Gen() / "cd").string(), "--no-sound-setup",
                                       "--no-zcfg", "--no-shortcut", "--no-patch"});
    ASSERT_EQ(run.exitCode, 0) << run.err;
    EXPECT_EQ(run.err.find('\r'), std::string::npos) << run.err;
    // Hundreds of reports in well under the line interval: the first one only.
    std::size_t lines = 0;
    for (std::size_t at = run.err.find("Copying "); at != std::string::npos;
         at = run.err.find("Copying ", at + 1)) {
        ++lines;
        const std::string line = run.err.substr(at, run.err.find('\n', at) - at);
        EXPECT_NE(line.find("file 1 of 1562"), std::string::npos) << line;
        EXPECT_NE(line.find(" of 540.4 MB"), std::string::npos) << line;
        EXPECT_NE(line.find(" MB/s"), std::string::npos) << line;
        EXPECT_NE(line.find(" left"), std::string::npos) << line;
    }
    EXPECT_EQ(lines, 1u) << run.err;
    EXPECT_NE(run.err.find("Transferred 20 files, 0.6 MB in "), std::string::npos) << run.err;
}

TEST_F(tcCommandLineTest, ProgressIsRedrawnInPlaceOnATerminal) {
    environment.Set("HMINSTALL_PLAIN_PROGRESS", "0"); // standard error is a pipe here
    const tcRunResult run = Hminstall({"--cd", (Gen() / "cd").string(), "--no-sound-setup",
                                       "--no-zcfg", "--no-shortcut", "--no-patch"});
    ASSERT_EQ(run.exitCode, 0) << run.err;
    const std::size_t redraw = run.err.find("\rCopying ");
    ASSERT_NE(redraw, std::string::npos) << run.err;
    const std::size_t end = run.err.find('\n', redraw);
    EXPECT_NE(run.err.substr(redraw, end - redraw).find("\x1b[K"), std::string::npos);
    EXPECT_LE(end - redraw, 1u + 79u + 3u) << "the redrawn line is wider than the terminal";
    EXPECT_EQ(run.err.substr(end + 1, 12), "Transferred ") << "the line was not ended";
}

TEST_F(tcCommandLineTest, SwitchesTurnTheStepsOffAndPointTheGameAtTheInstalledData) {
    const tcRunResult run =
        Hminstall({"--cd", (Gen() / "cd").string(), "--dest", "c:\\games/halven",
                   "--no-sound-setup", "--no-shortcut", "--no-patch", "--play-without-cd"});
    ASSERT_EQ(run.exitCode, 0) << run.err;
    const fs::path installed = root / "c" / "games" / "halven";
    EXPECT_EQ(ZCfgValue(installed / "z.cfg", "pathCD"), "c:\\games\\halven\\vault2\\");
    EXPECT_FALSE(fs::exists(installed / "setup.ran"));
    EXPECT_FALSE(fs::exists(installed / "hal213.exe"));
    EXPECT_FALSE(fs::exists(Launcher()));

    const tcRunResult again =
        Hminstall({"--cd", (Gen() / "cd").string(), "--dest", "c:\\games\\halven\\",
                   "--no-sound-setup", "--no-shortcut", "--no-patch", "--no-zcfg"});
    ASSERT_EQ(again.exitCode, 0) << again.err;
    EXPECT_EQ(ZCfgValue(installed / "z.cfg", "pathCD"), "c:\\games\\halven\\vault2\\")
        << "--no-zcfg touched Z.CFG";
}

// A DOS name may hold characters a shell would act on; blanks and ';' it cannot hold (see
// paths_cli_test.cpp).
TEST_F(tcCommandLineTest, HostDestinationIsNamedByItsDriveWithShellCharactersKept) {
    const fs::path dest = root / "c" / "$(pwned)" / "{a}'#!~";
    const tcRunResult run = Hminstall({"--cd", (Gen() / "cd").string(), "--dest", dest.string(),
                                       "--no-shortcut", "--log", (root / "run.log").string()});
    ASSERT_EQ(run.exitCode, 0) << run.err;
    EXPECT_EQ(ZCfgValue(dest / "z.cfg", "path"), "c:\\$(pwned)\\{a}'#!~\\vault2\\");
    EXPECT_TRUE(fs::exists(dest / "hal213.ran"));
    EXPECT_FALSE(fs::exists(Gen() / "start" / "pwned"));
    EXPECT_NE(ReadHostFile(root / "run.log").find("Opened Logfile"), std::string::npos);
}

TEST_F(tcCommandLineTest, FailingPatchFailsTheRun) {
    WriteHostFile(Gen() / "start" / "hal213.exe", Script("exit 3"));
    const tcRunResult run = Hminstall({"--cd", (Gen() / "cd").string()});
    EXPECT_EQ(run.exitCode, 1) << run.err;
    EXPECT_NE(run.err.find("Patch Error: The Halvenmoor patch returned an error code.\n  The "
                           "patch may not have installed correctly!"),
              std::string::npos)
        << run.err;
    EXPECT_NE(run.err.find("There were errors encountered"), std::string::npos);
    EXPECT_TRUE(fs::exists(Installed("z.cfg"))) << "the steps before the patch ran";
}

TEST_F(tcCommandLineTest, DestinationThatCannotBeCreatedFailsBeforeCopying) {
    WriteHostFile(root / "c" / "blocked", "a file where a directory should be");
    const tcRunResult run =
        Hminstall({"--cd", (Gen() / "cd").string(), "--dest", "c:\\blocked\\halven"});
    EXPECT_EQ(run.exitCode, 1) << run.err;
    EXPECT_NE(run.err.find("Error creating the directory!"), std::string::npos) << run.err;
    EXPECT_EQ(ReadHostFile(root / "c" / "blocked"), "a file where a directory should be");
}

TEST_F(tcCommandLineTest, RelativeDestinationIsTakenFromTheStartDirectoryEvenOnAReinstall) {
    // The copy moves the current directory into the destination directories it finds, and the
    // steps that start programs move it too: a relative path must not follow it.
    const fs::path dest = Gen() / "start" / "games";
    for (const char* given : {"games", ".\\games\\"}) {
        const tcRunResult run = Hminstall({"--cd", (Gen() / "cd").string(), "--dest", given});
        ASSERT_EQ(run.exitCode, 0) << given << "\n" << run.err;
        EXPECT_EQ(ReadHostFile(dest / "vault2" / "terrain.dat"),
                  ReadHostFile(Gen() / "entries" / "terrain.dat"));
        EXPECT_TRUE(fs::exists(dest / "vault2" / "books" / "book0001.txt")) << given;
        EXPECT_EQ(ReadHostFile(dest / "setup.ran"), dest.string() + "\n");
        EXPECT_EQ(ReadHostFile(dest / "hal213.ran"), dest.string() + "\n");
        const std::string path = ZCfgValue(dest / "z.cfg", "path");
        EXPECT_EQ(path.substr(1, 2), ":\\") << path;
        EXPECT_EQ(path.substr(path.size() - 14), "\\games\\vault2\\") << path;
        EXPECT_EQ(LauncherValue(Launcher(), "Exec"), (dest / "halven.exe").string());
    }
    EXPECT_FALSE(fs::exists(dest / "games")) << "a relative path followed the current directory";
}

TEST_F(tcCommandLineTest, InterruptDuringTheTransferCancelsWithStatus130) {
    // One huge sparse file keeps the transfer busy long enough for the interrupt to land in it.
    const tcRunResult made = RunAndWait({MKCD.string(), "--small", "--sparse", "--files", "8",
                                         "--bytes", "1500000000", (root / "big").string()},
                                        root);
    ASSERT_EQ(made.exitCode, 0) << made.err;
    const fs::path err = root / "cancel.err";
    const std::string script =
        "e=$1; shift; \"$@\" 2>\"$e\" & pid=$!; n=0; "
        "while ! grep -q Copying \"$e\" 2>/dev/null && [ $n -lt 1000 ]; do sleep 0.01; "
        "n=$((n+1)); done; kill -INT $pid; wait $pid; echo \"exit=$?\"";
    const tcRunResult run = RunAndWait({"/bin/sh", "-c", script, "sh", err.string(),
                                        HMINSTALL.string(), "--cd", (root / "big" / "cd").string()},
                                       root);
    const std::string messages = ReadHostFile(err);
    EXPECT_NE(run.out.find("exit=130"), std::string::npos) << run.out << messages;
    EXPECT_NE(messages.find("the installation was cancelled"), std::string::npos) << messages;
    EXPECT_EQ(messages.find("Installation Error"), std::string::npos) << messages;
    EXPECT_FALSE(fs::exists(Installed("z.cfg")));
    EXPECT_FALSE(fs::exists(Installed("setup.ran")));
}

} // namespace
} // namespace integration
