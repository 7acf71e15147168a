// Launchers whose target is a DOS program start it through DOSBox with the drive table mounted.
#include "tests/unit/platform/dosbox_support.h"

#include <cstdio>

namespace {

namespace fs = std::filesystem;
using dostest::tcDosFixture;

using dostest::EntryValue;
using dostest::ExecArguments;

// Checks what win32::SaveShellLink writes when a link points at a DOS program: a .desktop entry
// whose Exec starts DOSBox, and a dosbox.conf in the game's directory that mounts the drive table
// and runs the game. SaveGameLauncher sets up the accepted DOS cases and returns the entry's text,
// which EntryValue and ExecArguments take apart; the refusal tests and the native one fill in
// their link themselves. A mapped CD has to be in the drive table when the link is saved, because
// the mounts are written at that moment.
class tcDosLauncher : public tcDosFixture {
protected:
    /// Writes the launcher of a DOS game in "c:\<dir>" and answers its text.
    std::string SaveGameLauncher(const std::string& dir, const char* arguments) {
        WriteFile(dir + "/MOOR.COM", dostest::MarkerCom());
        fs::create_directories(Host("Desktop"));
        // The link holds plain character pointers, so both strings need names that outlive the
        // SaveShellLink call.
        const std::string target = "c:\\" + dir + "\\moor.com";
        const std::string workingDir = "c:\\" + dir + "\\";
        win32::tcShellLink link;
        link.target = target.c_str();
        link.workingDirectory = workingDir.c_str();
        link.arguments = arguments;
        link.description = "KOV: Halvenmoor";
        EXPECT_EQ(win32::SaveShellLink(link, "c:\\Desktop\\Halvenmoor"), win32::TRUE);
        return ReadFile(Host("Desktop/Halvenmoor.desktop"));
    }
};

TEST_F(tcDosLauncher, ExecStartsDosboxWithTheGamesConfigurationOverTheUsers) {
    // The CD folder lies beside root_, not below it, so no path on c: leads to it. Its blank makes
    // the mount line depend on quotes.
    const fs::path base = root_.parent_path() / (root_.filename().string() + "_cd");
    const fs::path cd = base / "Disc 1";
    fs::create_directories(cd);
    const char cdLetter = drives::MapCdDrive(cd.c_str());
    ASSERT_NE(cdLetter, 0);
    // Saving must come before ClearDrive, or the configuration would have no line for the CD.
    // Removing the folder afterwards is harmless, since only the written text is compared.
    const std::string text = SaveGameLauncher("HALVEN", "z.cfg");
    drives::ClearDrive(cdLetter);
    fs::remove_all(base);

    EXPECT_EQ(childtest::ValidateLauncher(Host("Desktop/Halvenmoor.desktop")), "");
    EXPECT_EQ(EntryValue(text, "Path"), Host("HALVEN").string());
    // Without an installed DOSBox, Exec carries the bare name "dosbox", so this test needs no
    // installation.
    const std::string dosbox = dosrun::FindRunner().empty() ? "dosbox" : dosrun::FindRunner();
    const fs::path config = Host("HALVEN/dosbox.conf");
    EXPECT_EQ(ExecArguments(EntryValue(text, "Exec")),
              (std::vector<std::string>{dosbox, "-userconf", "-conf", config.string()}))
        << text;
    EXPECT_EQ(text.find("Categories="), std::string::npos) << "a desktop launcher, no menu entry";

    const std::string cdUpper = static_cast<char>(std::toupper(cdLetter)) + std::string();
    const std::string label = "DISC 1"; // the folder's name in upper case
    // One unbroken block: each letter is unmounted before it is mounted, which frees it from a
    // mount the user's own autoexec made.
    const std::string expected = "\n[autoexec]\n@ECHO OFF\nMOUNT -U C\nMOUNT C \"" +
                                 root_.string() + "\"\nMOUNT -U " + cdUpper + "\nMOUNT " + cdUpper +
                                 " \"" + cd.string() + "\" -t cdrom -label \"" + label + "\"\n";
    const std::string conf = ReadFile(config);
    EXPECT_NE(conf.find(expected), std::string::npos) << conf;
    // The link said moor.com, but the line carries the name as stored on disk, MOOR.COM.
    EXPECT_NE(conf.find("\nC:\nCD \\HALVEN\nC:\\HALVEN\\MOOR.COM z.cfg\nEXIT\n"), std::string::npos)
        << conf;
    EXPECT_NE(conf.find("\n[sblaster]\nsbtype=sb16\nsbbase=220\nirq=7\ndma=1\nhdma=5\n"),
              std::string::npos);
    EXPECT_EQ(conf.find("MOUNT Z"), std::string::npos) << "z: belongs to DOSBox";
}

TEST_F(tcDosLauncher, DoubleClickRunsTheGameInItsDirectoryEvenWithBlanksAndPercent) {
    const std::string text = SaveGameLauncher("my 100% games", nullptr);
    EXPECT_EQ(childtest::ValidateLauncher(Host("Desktop/Halvenmoor.desktop")), "");
    // The skip comes after the validator's check, so the entry's form is tested even without
    // DOSBox.
    if (dosrun::FindRunner().empty())
        GTEST_SKIP() << "dosbox is not installed (no executable dosbox on PATH)";

    // The user's own autoexec mounts c: elsewhere and goes there; the game's mounts win.
    fs::create_directories(temp_ / "elsewhere");
    WriteUserDosboxConfig("[autoexec]\nmount c \"" + (temp_ / "elsewhere").string() + "\"\nc:\n");
    // Start what Exec says as a desktop would, with no display.
    const std::vector<std::string> args = ExecArguments(EntryValue(text, "Exec"));
    ASSERT_FALSE(args.empty()) << text;
    // Exec is started directly here, so the test itself has to choose SDL's dummy drivers.
    env_.Set("SDL_VIDEODRIVER", "dummy");
    env_.Set("SDL_AUDIODRIVER", "dummy");
    std::vector<const char*> argv;
    for (const std::string& arg : args)
        argv.push_back(arg.c_str());
    argv.push_back(nullptr);
    const std::intptr_t handle = crt::spawnve(crt::P_NOWAIT, args[0].c_str(), argv.data(), nullptr);
    ASSERT_GT(handle, 0) << args[0];
    // MarkerCom ends with 100, yet 0 is expected: a launcher passes on DOSBox's status, not the
    // game's.
    EXPECT_EQ(dostest::WaitForExit(handle), 0u) << "DOSBox's own status once the game ended";
    EXPECT_TRUE(fs::exists(Host("my 100% games/RAN"))) << text;
    EXPECT_FALSE(fs::exists(temp_ / "elsewhere" / "RAN"));
}

TEST_F(tcDosLauncher, WhatNoMountLineOrLauncherCanCarryIsRefusedAndNothingIsWritten) {
    const struct {
        const char* label;
        std::string dir;
        int error;
    } cases[] = {
        {"a double quote", "say \"hi\"", EINVAL},
        {"a line feed", "two\nlines", EINVAL},
        {"a carriage return", "cr\rhere", EINVAL},
        {"a tab", "tab\there", EINVAL},
        {"DEL", std::string("del\x7F"), EINVAL},
        {"bytes that are not UTF-8", std::string("caf\xE9"), EILSEQ},
    };
    // Desktop exists before the loop, so the closing emptiness check also catches leftovers under
    // other names.
    fs::create_directories(Host("Desktop"));
    for (const auto& c : cases) {
        WriteFile(c.dir + "/MOOR.COM", dostest::MarkerCom());
        const std::string target = "c:\\" + c.dir + "\\moor.com";
        const std::string workingDir = "c:\\" + c.dir + "\\";
        win32::tcShellLink link;
        link.target = target.c_str();
        link.workingDirectory = workingDir.c_str();
        link.description = "KOV: Halvenmoor";
        // Cleared for each case, so the code compared below comes from this call and not from an
        // earlier one.
        errno = 0;
        EXPECT_EQ(win32::SaveShellLink(link, "c:\\Desktop\\Halvenmoor"), win32::FALSE) << c.label;
        EXPECT_EQ(errno, c.error) << c.label;
        EXPECT_FALSE(fs::exists(Host("Desktop/Halvenmoor.desktop"))) << c.label;
        EXPECT_FALSE(fs::exists(Host(c.dir + "/dosbox.conf"))) << c.label;
        fs::remove_all(Host(c.dir));
    }
    EXPECT_TRUE(fs::is_empty(Host("Desktop")));
}

TEST_F(tcDosLauncher, NativeTargetsKeepTheirExec) {
    // A shell script is no MZ image, so despite its .exe name Exec holds the host path and the
    // argument, with no DOSBox.
    WriteFile("HALVEN/moor.exe", "#!/bin/sh\n");
    fs::create_directories(Host("Desktop"));
    win32::tcShellLink link;
    link.target = "c:\\halven\\moor.exe";
    link.arguments = "z.cfg";
    ASSERT_EQ(win32::SaveShellLink(link, "c:\\Desktop\\Game"), win32::TRUE);
    EXPECT_EQ(EntryValue(ReadFile(Host("Desktop/Game.desktop")), "Exec"),
              Host("HALVEN/moor.exe").string() + " z.cfg");
}

TEST_F(tcDosLauncher, ATailDosCannotTakeIsRefused) {
    WriteFile("HALVEN/MOOR.COM", dostest::MarkerCom());
    win32::tcShellLink link;
    link.target = "c:\\halven\\moor.com";
    // DOS would read '>' as a redirection and not pass it to the game.
    link.arguments = "a > b";
    errno = 0;
    EXPECT_EQ(win32::SaveShellLink(link, "c:\\Game"), win32::FALSE);
    EXPECT_EQ(errno, EINVAL);
    EXPECT_FALSE(fs::exists(Host("Game.desktop")));
}

} // namespace
