// hminstall.exe installs the game unattended from a CD folder made by mkcd.exe, on drive
// letters of their own, and puts a shell link to the game on the desktop.
#include "tests/windows/windows_support.h"

#include "platform/crt.h"
#include "platform/win32.h"

#include <gtest/gtest.h>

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
        ASSERT_NE(win32::SHGetSpecialFolderPathA(nullptr, desktop, win32::CSIDL_DESKTOP, win32::FALSE), 0);
        link = std::string(desktop) + "\\Halvenmoor.lnk";
        fs::remove(link);
    }
    void TearDown() override {
        std::error_code ignored;
        fs::remove(link, ignored);
    }

    tcScratch scratch;
    std::string link;
};

TEST_F(WinInstall, CommandLineInstallsFromTheCdDriveWithALinkOnTheDesktop) {
    tcScratchDrive cd(scratch.Path("gen\\cd"), 'd');
    tcScratchDrive dest(scratch.Path("dest"), 'p');
    ASSERT_NE(cd.Letter(), 0);
    ASSERT_NE(dest.Letter(), 0);
    // The game is a DOS program: its link starts DOSBox, here the suite's stand-in.
    tcEnvironment runner("HMINSTALL_DOSBOX", HM_DOSBOX_STANDIN);
    const std::string installDir = dest.Root() + "HALVEN\\";
    ASSERT_EQ(RunToEnd({HM_HMINSTALL, "--cd", cd.Root(), "--dest", installDir, "--no-sound-setup",
                   "--no-patch"}),
              0);

    // The copied tree and the two extracted entries.
    EXPECT_TRUE(fs::is_regular_file(installDir + "halven.exe"));
    EXPECT_TRUE(fs::is_regular_file(installDir + "Z.CFG") || fs::is_regular_file(installDir + "z.cfg"));
    const std::string zcfg = ReadFile(fs::is_regular_file(installDir + "Z.CFG") ? installDir + "Z.CFG"
                                                                                 : installDir + "z.cfg");
    EXPECT_NE(zcfg.find(installDir), std::string::npos) << zcfg;

    // The link names the game and starts it in DOSBox from its folder.
    ASSERT_TRUE(fs::exists(link));
    const tcLinkFields fields = ReadShellLink(link);
    ASSERT_TRUE(fields.loaded);
    EXPECT_TRUE(SamePath(fields.path, HM_DOSBOX_STANDIN)) << fields.path;
    EXPECT_TRUE(SamePath(fields.workingDirectory + "\\", installDir) ||
                SamePath(fields.workingDirectory, installDir))
        << fields.workingDirectory;
    EXPECT_NE(fields.arguments.find("dosbox.conf"), std::string::npos) << fields.arguments;
    const std::string config = ReadFile(installDir + "dosbox.conf");
    EXPECT_NE(config.find("HALVEN.EXE"), std::string::npos) << config;
}

TEST_F(WinInstall, CdPathWithoutTheGameIsRefusedBeforeAnythingIsMade) {
    tcScratchDrive empty(scratch.Path("dest"), 'd');
    ASSERT_NE(empty.Letter(), 0);
    const std::string installDir = scratch.Path("dest") + "\\NEW\\";
    EXPECT_EQ(RunToEnd({HM_HMINSTALL, "--cd", empty.Root(), "--dest", installDir, "--no-sound-setup",
                   "--no-patch", "--no-shortcut"}),
              2);
    EXPECT_FALSE(fs::exists(installDir));
    EXPECT_FALSE(fs::exists(link));
}

} // namespace
