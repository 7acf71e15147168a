// The drive table a process reads at start-up, checked in a fresh child of this test binary.
#include "platform/crt.h"
#include "platform/drives.h"
#include "platform/win32.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

// Checks which drives a process maps from the environment it was started with. The table belongs
// to start-up, so the parent test prepares directories and an environment, then starts this same
// binary again with a filter that picks the disabled test. That child inspects its own table, and
// its exit code brings the result back to the parent. The parent copies the host's variable list
// from environ and swaps in its own settings.
extern char** environ;

namespace {

namespace fs = std::filesystem;

// Carries the scratch root to the child, which fails at once when started without it.
constexpr const char* CHILD_FLAG = "HM_STARTUP_TABLE_CHILD";

// Run only in the child (hence disabled): the settings below were in its environment at start.
TEST(StartupTable, DISABLED_Child) {
    const char* scratch = std::getenv(CHILD_FLAG);
    ASSERT_NE(scratch, nullptr) << "runs as the child of ReadsDriveSettingsHomeAndRoot";
    const fs::path root = scratch;
    const drives::tcDrive* c = drives::Table().Find('c');
    ASSERT_NE(c, nullptr);
    EXPECT_EQ(c->root, (root / "home").string()) << "HOME gives c:";
    const drives::tcDrive* e = drives::Table().Find('e');
    ASSERT_NE(e, nullptr);
    EXPECT_EQ(e->root, (root / "cd image").string());
    EXPECT_TRUE(e->cdrom);
    const drives::tcDrive* h = drives::Table().Find('h');
    ASSERT_NE(h, nullptr);
    // The setting ended in a slash, which the table does not keep.
    EXPECT_EQ(h->root, (root / "scratch").string()) << "a lower-case letter in the name works";
    EXPECT_FALSE(h->cdrom);
    // No setting names z:, yet it is there and stands for the whole host file system.
    ASSERT_NE(drives::Table().Find('z'), nullptr);
    EXPECT_EQ(drives::Table().Find('z')->root, "/");
    EXPECT_EQ(win32::GetDriveTypeA("e:\\"), win32::DRIVE_CDROM);
    EXPECT_EQ(drives::Table().Find('f'), nullptr) << "a relative directory is not mapped";
    char cwd[crt::MAX_PATH_BUFFER];
    ASSERT_NE(crt::getcwd(cwd, sizeof cwd), nullptr);
    // The child starts in scratch/sub, which lies below both z: (/) and h: (scratch); the longer
    // root wins, so the answer is not a z: path.
    EXPECT_STREQ(cwd, "h:\\sub") << "the starting directory by its longest root";
}

TEST(StartupTable, ReadsDriveSettingsHomeAndRoot) {
    // Canonical, because the host reports a current directory with its links resolved, and it has
    // to begin with the drive's root to be recognised.
    const fs::path root =
        fs::canonical(fs::temp_directory_path()) /
        ("hm_startup_" +
         std::to_string(std::chrono::steady_clock::now().time_since_epoch().count()));
    fs::create_directories(root / "home");
    fs::create_directories(root / "cd image");
    fs::create_directories(root / "scratch/sub");

    std::vector<std::string> env;
    // The machine's own drive settings and HOME would mix with those under test, and GTEST_
    // variables could change what the child runs or reports.
    for (char** var = environ; *var; ++var) {
        const std::string entry = *var;
        if (entry.rfind("HMINSTALL_DRIVE_", 0) != 0 && entry.rfind("HOME=", 0) != 0 &&
            entry.rfind("GTEST_", 0) != 0)
            env.push_back(entry);
    }
    env.push_back(std::string(CHILD_FLAG) + "=" + root.string());
    env.push_back("HOME=" + (root / "home").string());
    env.push_back("HMINSTALL_DRIVE_E=" + (root / "cd image").string() + ":cdrom");
    env.push_back("HMINSTALL_DRIVE_h=" + (root / "scratch").string() + "/");
    env.push_back("HMINSTALL_DRIVE_F=relative/dir");
    // These point into the strings of env, so env must not change from here until the spawn.
    std::vector<const char*> envp;
    for (const std::string& entry : env)
        envp.push_back(entry.c_str());
    envp.push_back(nullptr);

    const std::string self = fs::read_symlink("/proc/self/exe").string();
    const char* const argv[] = {self.c_str(), "--gtest_filter=StartupTable.DISABLED_Child",
                                "--gtest_also_run_disabled_tests", nullptr};
    const fs::path saved = fs::current_path();
    // The child inherits the current directory. It is put back right after the spawn, before the
    // ASSERT can leave the test.
    fs::current_path(root / "scratch/sub");
    const std::intptr_t handle = crt::spawnve(crt::P_NOWAIT, self.c_str(), argv, envp.data());
    fs::current_path(saved);
    ASSERT_GT(handle, 0);
    win32::DWORD code = win32::STILL_ACTIVE;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (code == win32::STILL_ACTIVE && std::chrono::steady_clock::now() < deadline) {
        ASSERT_TRUE(win32::GetExitCodeProcess(reinterpret_cast<win32::HANDLE>(handle), &code));
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    // A Google Test program ends with 0 only when its tests passed. A child still running after
    // thirty seconds leaves STILL_ACTIVE here, which fails too.
    EXPECT_EQ(code, 0u) << "the child's checks failed; its output is above";
    fs::remove_all(root);
}

} // namespace
