// The shell helpers (launcher writer, program starter) and the install settings' defaults.
#include "install_support.h"

#include "lib/WinShell.h"
#include "platform/dosrun.h"

namespace integration {
namespace {

using tcShellTest = tcInstallFixture;

// Asks for the exit code up to 10000 times with a 1 ms pause between, so a hanging program holds a
// test for ten seconds or somewhat more instead of forever. An answer of STILL_ACTIVE means that
// limit was reached, and 0xFFFFFFFF that the process could not be queried; both differ from the
// codes 0 and 5 awaited below.
win32::DWORD AwaitExit(std::intptr_t process) {
    win32::DWORD code = win32::STILL_ACTIVE;
    for (int i = 0; i < 10000 && code == win32::STILL_ACTIVE; ++i) {
        if (!win32::GetExitCodeProcess(reinterpret_cast<win32::HANDLE>(process), &code)) {
            return 0xFFFFFFFF;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return code;
}

TEST_F(tcShellTest, RunProgramStartsTheCommandThroughTheOwnInterpreterAndReturnsAtOnce) {
    WriteHostFile(InstallDrive() / "wait here" / StandInName("prog"),
                  StandInProgram("sleep 0.2; exit 5", {"sleep 200", "exit 5"}));
    const std::intptr_t process =
        RunProgram(Dos(INSTALL_DRIVE, "wait here\\" + StandInName("prog")).c_str());
    ASSERT_NE(process, -1);
    win32::DWORD code = 0;
    ASSERT_TRUE(win32::GetExitCodeProcess(reinterpret_cast<win32::HANDLE>(process), &code));
    EXPECT_EQ(code, win32::STILL_ACTIVE) << "RunProgram waited for the program";
    EXPECT_EQ(AwaitExit(process), 5u);
}

TEST_F(tcShellTest, RunProgramHandsTheCommandToComspecAsOneArgumentAfterTheSwitch) {
    const fs::path interpreter = root / "c" / "interp.sh";
    WriteHostFile(interpreter, Script("printf '%s|' \"$@\" > \"$(dirname \"$0\")/args\""));
    environment.Set("COMSPEC", interpreter.string());
    const std::intptr_t process = RunProgram("c:\\my games\\setup.exe & echo x");
    ASSERT_NE(process, -1);
    EXPECT_EQ(AwaitExit(process), 0u);
    EXPECT_EQ(ReadHostFile(root / "c" / "args"), "/c|c:\\my games\\setup.exe & echo x|");
}

TEST_F(tcShellTest, RunProgramAnswersMinusOneWhenNothingCanStart) {
    environment.Set("COMSPEC", (root / "c" / "no such interpreter").string());
    EXPECT_EQ(RunProgram("c:\\anything.exe"), -1);
    // With COMSPEC removed the second call takes the other route, where the missing program itself
    // has to be noticed.
    environment.Set("COMSPEC", std::nullopt);
    EXPECT_EQ(RunProgram("c:\\missing.exe"), -1);
}

TEST_F(tcShellTest, CreateShortcutWritesTheGivenFieldsAndLeavesOutTheMissingOnes) {
    const std::string halven = Dos(INSTALL_DRIVE, "halven\\");
    ASSERT_TRUE(CreateShortcut((halven + "moor.exe").c_str(), halven.c_str(), "z.cfg",
                               (halven + "halven.ico").c_str(), Dos(INSTALL_DRIVE, "full").c_str(),
                               "KOV: Halvenmoor"));
    const fs::path full = InstallDrive() / LauncherFile("full");
    EXPECT_EQ(LauncherValue(full, "Exec"),
              (InstallDrive() / "halven" / "moor.exe").string() + " z.cfg");
    EXPECT_EQ(LauncherValue(full, "Path"), (InstallDrive() / "halven").string());
    EXPECT_EQ(LauncherValue(full, "Icon"), (InstallDrive() / "halven" / "halven.ico").string());
    EXPECT_EQ(LauncherValue(full, "Comment"), "KOV: Halvenmoor");

    ASSERT_TRUE(CreateShortcut((halven + "halven.exe").c_str(), nullptr, nullptr, nullptr,
                               Dos(INSTALL_DRIVE, "bare").c_str(), "Bare"));
    const fs::path bare = InstallDrive() / LauncherFile("bare");
    EXPECT_EQ(LauncherValue(bare, "Exec"), (InstallDrive() / "halven" / "halven.exe").string());
    EXPECT_EQ(LauncherValue(bare, "Path"), "<none>");
    EXPECT_EQ(LauncherValue(bare, "Icon"), "<none>");
}

TEST_F(tcShellTest, CreateShortcutAnswersFalseWhenTheLinkCannotBeSaved) {
    EXPECT_FALSE(CreateShortcut(Dos(INSTALL_DRIVE, "halven\\halven.exe").c_str(), nullptr, nullptr,
                                nullptr, Dos(INSTALL_DRIVE, "no such dir\\link").c_str(),
                                "KOV: Halvenmoor"));
    EXPECT_EQ(g_errorRegistry.GetCount(), 0) << "the helper records nothing";
}

TEST_F(tcShellTest, TheShortcutStepWritesTheMenuEntryAndTheDesktopLauncherWhereThereIsOne) {
    environment.Set("XDG_DATA_HOME", std::nullopt);
    WriteHostFile(Installed("halven.exe"), Script("exit 0"));
    const fs::path menuEntry = root / "home" / ".local/share/applications/Halvenmoor.desktop";
    for (const bool withDesktop : {true, false}) {
        if (!withDesktop) {
            fs::remove_all(root / "home" / "Desktop");
            fs::remove(menuEntry);
        }
        tcRecordingHost stepHost;
        EXPECT_TRUE(CreateDesktopShortcut(stepHost, settings)) << withDesktop;
        EXPECT_TRUE(stepHost.boxes.empty()) << stepHost.Box("Shortcut Error").text;
        ASSERT_TRUE(fs::exists(menuEntry)) << "the menu folder is made when missing";
        EXPECT_EQ(LauncherValue(menuEntry, "Categories"), "Game;");
        EXPECT_EQ(LauncherValue(menuEntry, "Exec"), Installed("halven.exe").string());
        EXPECT_EQ(fs::exists(Launcher()), withDesktop);
        EXPECT_EQ(fs::exists(root / "home" / "Desktop"), withDesktop) << "never made";
    }
}

#ifdef _WIN32
// The Start Menu and the desktop are the shell's and always there: the step writes a link into
// each. A Windows program is linked as it is; a DOS program through DOSBox over the game's
// configuration, which the step writes into the install directory with the CD drive in it.
TEST_F(tcShellTest, TheShortcutStepWritesTheStartMenuAndDesktopLinksToTheGame) {
    const struct {
        const char* name;
        std::string program;
        std::string exec;
    } cases[] = {
        {"not a DOS program", Script("exit 0"), Installed("halven.exe").string()},
        {"DOS program", DosExe(dostest::ExitCom(0)),
         dosrun::FindRunner() + " -userconf -conf " + Installed("dosbox.conf").string()},
    };
    for (const auto& row : cases) {
        SCOPED_TRACE(row.name);
        RemoveLaunchers(root);
        WriteHostFile(Installed("halven.exe"), row.program);
        tcRecordingHost stepHost;
        EXPECT_TRUE(CreateDesktopShortcut(stepHost, settings));
        EXPECT_TRUE(stepHost.boxes.empty()) << stepHost.Box("Shortcut Error").text;
        for (const fs::path& link : {MenuEntry(), Launcher()}) {
            EXPECT_EQ(LauncherValue(link, "Exec"), row.exec) << link;
            EXPECT_EQ(LauncherValue(link, "Path"), Installed().parent_path().string()) << link;
            EXPECT_EQ(LauncherValue(link, "Comment"), "KOV: Halvenmoor") << link;
        }
    }
    const std::string config = ReadHostFile(Installed("dosbox.conf"));
    const std::string cd = Dos(static_cast<char>(std::toupper(CD_DRIVE)));
    EXPECT_NE(config.find("MOUNT " + cd.substr(0, 1) + " \"" + cd + "\" -t cdrom"),
              std::string::npos)
        << config;
}
#endif

TEST_F(tcShellTest, TheShortcutStepNamesWhyALinkCannotBeWritten) {
    environment.Set("XDG_DATA_HOME", std::nullopt);
    WriteHostFile(root / "c" / "bad\nname" / "halven.exe", Script("exit 0"));
    // The line feed in the install folder would end up inside a launcher's line-based text, so
    // both launchers are refused.
    settings.installPath = "c:\\bad\nname\\";
    EXPECT_FALSE(CreateDesktopShortcut(host, settings));
    const tcBox box = host.Box("Shortcut Error");
    // rfind with position 0 is a test for the beginning of the text; the reason that follows is
    // checked separately.
    EXPECT_EQ(box.text.rfind("Failed to create the menu entry!\n\r", 0), 0u) << box.text;
    EXPECT_NE(box.text.find("control character"), std::string::npos) << box.text;
    EXPECT_EQ(host.boxes.size(), 2u) << "the desktop launcher fails the same way";
    EXPECT_FALSE(fs::exists(Launcher()));

    // A relative HOME together with no XDG_DATA_HOME leaves no folder to write into, which ends in
    // a different box than a failed write.
    environment.Set("HOME", "relative");
    environment.Set("XDG_DATA_HOME", std::nullopt);
    tcRecordingHost noFolders;
    EXPECT_FALSE(CreateDesktopShortcut(noFolders, settings));
    EXPECT_EQ(noFolders.Box("File Error").text, "Failed to find the desktop path!");
}

TEST_F(tcShellTest, FreshSettingsTickEveryOptionButPlayingWithoutTheCd) {
    fs::create_directories(InstallDrive() / "temp");
    ASSERT_EQ(crt::chdir(Dos(INSTALL_DRIVE, "temp").c_str()), 0);
    const InstallSettings fresh;
    EXPECT_TRUE(fresh.runSoundSetup);
    EXPECT_FALSE(fresh.playWithoutCd);
    EXPECT_TRUE(fresh.modifyZCfg);
    EXPECT_TRUE(fresh.addDesktopShortcut);
    EXPECT_TRUE(fresh.installPatch);
    EXPECT_FALSE(fresh.installFailed);
    EXPECT_EQ(fresh.installPath, "c:\\halven\\");
    EXPECT_EQ(fresh.cdPath, "");
    EXPECT_EQ(fresh.startDir, Dos(INSTALL_DRIVE, "temp\\"));
}

TEST_F(tcShellTest, StartDirectoryAtADriveRootKeepsItsOneBackslash) {
    ASSERT_EQ(crt::chdir(Dos(CD_DRIVE).c_str()), 0);
    EXPECT_EQ(InstallSettings().startDir, Dos(CD_DRIVE));
}

} // namespace
} // namespace integration
