// Shell links saved as freedesktop launchers, checked with desktop-file-validate.
#include "platform/win32.h"
#include "tests/unit/platform/child_support.h"
#include "tests/unit/platform/scratch_drive.h"

#include <cerrno>
#include <cstdio>

namespace {

namespace fs = std::filesystem;


using tcShellLink = tcScratchDrive;

TEST_F(tcShellLink, SavesAValidRunnableLauncherWithDesktopAppended) {
    WriteFile("HALVEN/moor.exe", "");
    WriteFile("HALVEN/halven.ico", "");
    fs::create_directories(Host("Desktop"));
    win32::tcShellLink link;
    link.target = "c:\\halven\\moor.exe";
    link.workingDirectory = "c:\\halven\\";
    link.arguments = "z.cfg";
    link.iconFile = "c:\\halven\\halven.ico";
    link.description = "KOV: Halvenmoor";
    ASSERT_EQ(win32::SaveShellLink(link, "c:\\Desktop\\Halvenmoor"), win32::TRUE);

    const fs::path file = Host("Desktop/Halvenmoor.desktop");
    ASSERT_TRUE(fs::exists(file));
    EXPECT_FALSE(fs::exists(Host("Desktop/Halvenmoor")));
    EXPECT_NE(fs::status(file).permissions() & fs::perms::owner_exec, fs::perms::none);
    const std::string halven = Host("HALVEN").string();
    EXPECT_EQ(ReadFile(file), "[Desktop Entry]\n"
                              "Type=Application\n"
                              "Version=1.0\n"
                              "Name=Halvenmoor\n"
                              "Comment=KOV: Halvenmoor\n"
                              "Exec=" +
                                  halven +
                                  "/moor.exe z.cfg\n"
                                  "Path=" +
                                  halven +
                                  "\n"
                                  "Icon=" +
                                  halven +
                                  "/halven.ico\n"
                                  "Terminal=false\n");
    EXPECT_EQ(childtest::ValidateLauncher(file), "");
}

TEST_F(tcShellLink, QuotesExecArgumentsByTheDesktopEntryRules) {
    const std::string dir = "my \"games\" $HOME 100% `x` back\\slash";
    WriteFile(dir + "/halven.exe", "");
    win32::tcShellLink link;
    const std::string target = Host(dir + "/halven.exe").string();
    link.target = target.c_str();
    link.arguments = "plain \"two words\" semi;colon";
    link.description = "Game";
    ASSERT_EQ(win32::SaveShellLink(link, "c:\\Game"), win32::TRUE);
    const std::string text = ReadFile(Host("Game.desktop"));
    // In the file: quotes, '`', '$' and '\' escaped by '\' inside double quotes, '%' doubled,
    // then the string escape doubles every backslash.
    const std::string exec = "Exec=\"" + root_.string() +
                             "/my \\\\\"games\\\\\" \\\\$HOME 100%% \\\\`x\\\\` back\\\\\\\\slash"
                             "/halven.exe\" plain \"two words\" \"semi;colon\"\n";
    EXPECT_NE(text.find(exec), std::string::npos) << text;
    EXPECT_EQ(text.find("Path="), std::string::npos) << "no working directory given";
    EXPECT_EQ(text.find("Icon="), std::string::npos) << "no icon given";
    EXPECT_EQ(childtest::ValidateLauncher(Host("Game.desktop")), "");
}

TEST_F(tcShellLink, FailsCleanly) {
    win32::tcShellLink link;
    errno = 0;
    EXPECT_EQ(win32::SaveShellLink(link, "c:\\x"), win32::FALSE) << "no target";
    EXPECT_EQ(errno, EINVAL);
    link.target = "c:\\game.exe";
    link.description = "Game";
    errno = 0;
    EXPECT_EQ(win32::SaveShellLink(link, "c:\\no such desktop\\Game"), win32::FALSE);
    EXPECT_EQ(errno, ENOENT);
    const std::string tooLong = "c:\\" + std::string(250, 'l');
    errno = 0;
    EXPECT_EQ(win32::SaveShellLink(link, tooLong.c_str()), win32::FALSE)
        << "with \".desktop\" the name passes 259 characters";
    EXPECT_EQ(errno, ENAMETOOLONG);
    EXPECT_TRUE(fs::is_empty(root_));
}

} // namespace
