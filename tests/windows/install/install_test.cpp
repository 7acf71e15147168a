// hminstall.exe installs the game unattended from a CD folder made by mkcd.exe, on drive
// letters of their own, and puts a shell link to the game on the desktop.
#include "tests/windows/windows_support.h"

#include "platform/crt.h"
#include "platform/win32.h"

#include <gtest/gtest.h>

#include <cctype>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

namespace {

using namespace wintest;

// Runs a program to its end: its exit code, or -1 when it cannot start or does not end.
int RunToEnd(const std::vector<std::string>& args) {
    std::vector<const char*> argv;
    for (const std::string& arg : args)
        argv.push_back(arg.c_str());
    argv.push_back(nullptr);
    const std::intptr_t handle = crt::spawnve(crt::P_NOWAIT, argv[0], argv.data(), nullptr);
    if (handle <= 0)
        return -1;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(120);
    win32::DWORD code = win32::STILL_ACTIVE;
    while (std::chrono::steady_clock::now() < deadline) {
        if (win32::GetExitCodeProcess(reinterpret_cast<win32::HANDLE>(handle), &code) == 0)
            return -1;
        if (code != win32::STILL_ACTIVE)
            return static_cast<int>(code);
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return -1;
}

class WinInstall : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_EQ(RunToEnd({HM_MKCD, "--small", scratch.Path("gen")}), 0);
        fs::create_directories(scratch.Path("dest"));
        char desktop[win32::MAX_PATH];
        ASSERT_NE(
            win32::SHGetSpecialFolderPathA(nullptr, desktop, win32::CSIDL_DESKTOP, win32::FALSE),
            0);
        link = std::string(desktop) + "\\Halvenmoor.lnk";
        char programs[win32::MAX_PATH];
        ASSERT_NE(
            win32::SHGetSpecialFolderPathA(nullptr, programs, win32::CSIDL_PROGRAMS, win32::TRUE),
            0);
        menuEntry = std::string(programs) + "\\Halvenmoor.lnk";
        fs::remove(link);
        fs::remove(menuEntry);
    }
    void TearDown() override {
        std::error_code ignored;
        fs::remove(link, ignored);
        fs::remove(menuEntry, ignored);
    }

    tcScratch scratch;
    std::string link;
    std::string menuEntry;
};

TEST_F(WinInstall, CommandLineInstallsFromTheCdDriveWithALinkOnTheDesktop) {
    tcScratchDrive cd(scratch.Path("gen\\cd"), 'd');
    tcScratchDrive dest(scratch.Path("dest"), 'p');
    ASSERT_NE(cd.Letter(), 0);
    ASSERT_NE(dest.Letter(), 0);
    const std::string installDir = dest.Root() + "HALVEN\\";
    ASSERT_EQ(RunToEnd({HM_HMINSTALL, "--cd", cd.Root(), "--dest", installDir, "--no-sound-setup",
                        "--no-patch"}),
              0);

    // The copied tree and the two extracted entries.
    EXPECT_TRUE(fs::is_regular_file(installDir + "halven.exe"));
    EXPECT_TRUE(fs::is_regular_file(installDir + "Z.CFG") ||
                fs::is_regular_file(installDir + "z.cfg"));
    const std::string zcfg = ReadFile(
        fs::is_regular_file(installDir + "Z.CFG") ? installDir + "Z.CFG" : installDir + "z.cfg");
    // The game finds its data by the DOS path, drive letter in lower case.
    std::string dataPath = installDir + "vault2\\";
    dataPath[0] = static_cast<char>(std::tolower(static_cast<unsigned char>(dataPath[0])));
    EXPECT_NE(zcfg.find("path " + dataPath + "\r\n"), std::string::npos) << zcfg;

    // The links on the desktop and in the menu name the game and start it from its folder.
    // (mkcd's game program is a stand-in script, no DOS program, so nothing goes through
    // DOSBox; a DOS target is the platform suite's.)
    EXPECT_TRUE(fs::exists(menuEntry));
    ASSERT_TRUE(fs::exists(link));
    const tcLinkFields fields = ReadShellLink(link);
    ASSERT_TRUE(fields.loaded);
    EXPECT_TRUE(SamePath(fields.path, installDir + "halven.exe")) << fields.path;
    EXPECT_TRUE(SamePath(fields.workingDirectory + "\\", installDir) ||
                SamePath(fields.workingDirectory, installDir))
        << fields.workingDirectory;
    EXPECT_NE(fields.description.find("Halvenmoor"), std::string::npos) << fields.description;
}

TEST_F(WinInstall, CdPathWithoutTheGameIsRefusedBeforeAnythingIsMade) {
    tcScratchDrive empty(scratch.Path("dest"), 'd');
    ASSERT_NE(empty.Letter(), 0);
    const std::string installDir = empty.Root() + "NEW\\";
    EXPECT_EQ(RunToEnd({HM_HMINSTALL, "--cd", empty.Root(), "--dest", installDir,
                        "--no-sound-setup", "--no-patch", "--no-shortcut"}),
              2);
    EXPECT_FALSE(fs::exists(scratch.Path("dest\\NEW")));
    EXPECT_FALSE(fs::exists(link));
    EXPECT_FALSE(fs::exists(menuEntry));
}

} // namespace
