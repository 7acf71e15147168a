// Launchers whose target is a DOS program start it through DOSBox with the drive table mounted.
#include "tests/unit/platform/dosbox_support.h"

#include <cstdio>

namespace {

namespace fs = std::filesystem;
using dostest::tcDosFixture;


// The value of one key of a Desktop Entry file, string escapes undone.
std::string EntryValue(const std::string& text, const std::string& key) {
    const std::size_t at = text.find("\n" + key + "=");
    if (at == std::string::npos)
        return "<no " + key + ">";
    const std::size_t begin = at + key.size() + 2;
    const std::string raw = text.substr(begin, text.find('\n', begin) - begin);
    std::string value;
    for (std::size_t i = 0; i < raw.size(); ++i) {
        if (raw[i] != '\\' || i + 1 == raw.size()) {
            value += raw[i];
            continue;
        }
        const char next = raw[++i];
        value += next == 's' ? ' ' : next == 'n' ? '\n' : next == 't' ? '\t' : next;
    }
    return value;
}

// Exec split into its arguments as a desktop does: double quotes group, and inside them '\'
// escapes '"', '`', '$' and '\'; "%%" is a '%'.
std::vector<std::string> ExecArguments(const std::string& exec) {
    std::vector<std::string> args;
    std::string current;
    bool inQuotes = false, any = false;
    for (std::size_t i = 0; i < exec.size(); ++i) {
        const char c = exec[i];
        if (c == '%' && i + 1 < exec.size() && exec[i + 1] == '%') {
            current += '%';
            ++i;
        } else if (inQuotes && c == '\\' && i + 1 < exec.size()) {
            current += exec[++i];
        } else if (c == '"') {
            inQuotes = !inQuotes;
            any = true;
            continue;
        } else if (c == ' ' && !inQuotes) {
            if (any)
                args.push_back(current);
            current.clear();
            any = false;
            continue;
        } else {
            current += c;
        }
        any = true;
    }
    if (any)
        args.push_back(current);
    return args;
}

class tcDosLauncher : public tcDosFixture {
protected:
    /// Writes the launcher of a DOS game in "c:\<dir>" and answers its text.
    std::string SaveGameLauncher(const std::string& dir, const char* arguments) {
        WriteFile(dir + "/MOOR.COM", dostest::MarkerCom());
        fs::create_directories(Host("Desktop"));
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

TEST_F(tcDosLauncher, ExecStartsDosboxWithTheDriveTableMounted) {
    fs::path cd = root_.parent_path() / (root_.filename().string() + "_cd");
    fs::create_directories(cd);
    const char cdLetter = drives::MapCdDrive(cd.c_str());
    ASSERT_NE(cdLetter, 0);
    const std::string text = SaveGameLauncher("HALVEN", "z.cfg");
    drives::ClearDrive(cdLetter);
    fs::remove_all(cd);

    EXPECT_EQ(childtest::ValidateLauncher(Host("Desktop/Halvenmoor.desktop")), "");
    EXPECT_EQ(EntryValue(text, "Path"), Host("HALVEN").string());
    const std::vector<std::string> args = ExecArguments(EntryValue(text, "Exec"));
    ASSERT_GE(args.size(), 2u) << text;
    EXPECT_EQ(fs::path(args[0]).filename(), "dosbox");
    EXPECT_EQ(args[1], "-noautoexec") << "the user's own autoexec would mount over ours";
    const auto has = [&](const std::string& command) {
        for (std::size_t i = 2; i + 1 < args.size(); ++i) {
            if (args[i] == "-c" && args[i + 1] == command)
                return true;
        }
        return false;
    };
    EXPECT_TRUE(has("MOUNT C \"" + root_.string() + "\"")) << text;
    EXPECT_TRUE(has(std::string("MOUNT ") + static_cast<char>(std::toupper(cdLetter)) + " \"" +
                    cd.string() + "\" -t cdrom"))
        << text;
    EXPECT_TRUE(has("C:"));
    EXPECT_TRUE(has("CD \\HALVEN"));
    EXPECT_TRUE(has("C:\\HALVEN\\MOOR.COM z.cfg")) << text;
    EXPECT_EQ(args.back(), "EXIT");
    EXPECT_EQ(text.find("MOUNT Z"), std::string::npos) << "z: belongs to DOSBox";
}

TEST_F(tcDosLauncher, DoubleClickRunsTheGameInItsDirectoryEvenWithBlanksAndPercent) {
    const std::string text = SaveGameLauncher("my 100% games", nullptr);
    EXPECT_EQ(childtest::ValidateLauncher(Host("Desktop/Halvenmoor.desktop")), "");
    if (dosrun::FindRunner().empty())
        GTEST_SKIP() << "dosbox is not installed (no executable dosbox on PATH)";

    // Start what Exec says as a desktop would, with no display and a private home.
    const std::vector<std::string> args = ExecArguments(EntryValue(text, "Exec"));
    ASSERT_FALSE(args.empty()) << text;
    fs::create_directories(temp_ / "home");
    env_.Set("HOME", (temp_ / "home").c_str());
    env_.Set("SDL_VIDEODRIVER", "dummy");
    env_.Set("SDL_AUDIODRIVER", "dummy");
    std::vector<const char*> argv;
    for (const std::string& arg : args)
        argv.push_back(arg.c_str());
    argv.push_back(nullptr);
    const std::intptr_t handle = crt::spawnve(crt::P_NOWAIT, args[0].c_str(), argv.data(), nullptr);
    ASSERT_GT(handle, 0) << args[0];
    EXPECT_EQ(dostest::WaitForExit(handle), 0u) << "DOSBox's own status once the game ended";
    EXPECT_TRUE(fs::exists(Host("my 100% games/RAN"))) << text;
}

TEST_F(tcDosLauncher, NativeTargetsKeepTheirExec) {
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
    link.arguments = "a > b";
    errno = 0;
    EXPECT_EQ(win32::SaveShellLink(link, "c:\\Game"), win32::FALSE);
    EXPECT_EQ(errno, EINVAL);
    EXPECT_FALSE(fs::exists(Host("Game.desktop")));
}

} // namespace
