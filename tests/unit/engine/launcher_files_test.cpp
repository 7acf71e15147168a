// The files the shortcut step writes, which a cancelled run watches and removes again.
#include "engine/HostNames.h"
#include "engine/Install.h"
#include "platform/win32.h"
#include "tests/support/scratch.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

#ifdef _WIN32
// The shell's own links, in its menu and desktop folders, each named the folder's way.
TEST(ShortcutFiles, NameTheShellsLinksWithBackslashes) {
    std::vector<std::string> expected;
    for (const int folder : {win32::CSIDL_PROGRAMS, win32::CSIDL_DESKTOP}) {
        char path[win32::MAX_PATH] = {};
        ASSERT_TRUE(win32::SHGetSpecialFolderPathA(nullptr, path, folder, win32::FALSE));
        expected.push_back(std::string(path) + "\\Halvenmoor.lnk");
    }
    EXPECT_EQ(ShortcutFiles(), expected);
}
#else
// The menu folder is found as a DOS path when it exists and named as a host path before the
// shortcut step makes it: either way every file is named, the icons beside the menu folder.
TEST(ShortcutFiles, NameTheMenuEntryTheDesktopLauncherAndEveryIconAsHostFiles) {
    for (const bool menuExists : {true, false}) {
        SCOPED_TRACE(menuExists ? "the menu folder exists" : "no menu folder yet");
        const fs::path home = testsupport::MakeScratchDirectory("hm_shortcut_files");
        fs::create_directories(home / "Desktop");
        if (menuExists) {
            fs::create_directories(home / ".local/share/applications");
        }
        testsupport::tcEnvironment environment;
        environment.Set("HOME", home.string());
        environment.Set("XDG_DATA_HOME", std::nullopt);
        environment.Set("XDG_CONFIG_HOME", std::nullopt);

        std::vector<std::string> named;
        for (const std::string& file : ShortcutFiles()) {
            const std::string host = HostPathOf(file);
            named.push_back(host.empty() ? file : host);
        }
        const fs::path root = fs::canonical(home);
        std::vector<std::string> expected = {
            (root / ".local/share/applications/Halvenmoor.desktop").string(),
            (root / "Desktop/Halvenmoor.desktop").string(),
        };
        for (const int size : {16, 22, 24, 32, 48, 64, 128, 256}) {
            const std::string edge = std::to_string(size) + "x" + std::to_string(size);
            expected.push_back(
                (root / ".local/share/icons/hicolor" / edge / "apps/halvenmoor.png").string());
        }
        EXPECT_EQ(named, expected);
        testsupport::RemoveScratchDirectory(home);
    }
}
#endif

} // namespace
