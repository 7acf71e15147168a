// The installed game plays: the sound setup and the game, started as the launcher says, run in
// DOSBox with the same settings, see the CD with its label and open the paths Z.CFG names.
#include "install_support.h"

#include "platform/dosrun.h"
#include "tests/unit/platform/dosbox_support.h"

#include <ostream>
#include <string>

namespace integration {
namespace {

// The CD's folder name, which becomes its volume label; DOS shows it cut to 8.3.
constexpr const char* CD_FOLDER = "HALVENMOOR";
constexpr const char* CD_LABEL_IN_DOS = "HALVENMO.OR";
// What DOSBox sets for the game's sound card (Sound Blaster 16 at 220, IRQ 7, DMA 1, high DMA 5).
constexpr const char* GAME_BLASTER = "A220 I7 D1 H5 T6";

/// Where the player starts the game: on a desktop, or in a session without any display.
enum class Display {
    DESKTOP, ///< a display: the sound setup runs first
    NONE,    ///< no display: the sound setup cannot be answered, the game still plays
};

std::ostream& operator<<(std::ostream& out, Display display) {
    return out << (display == Display::DESKTOP ? "Desktop" : "NoDisplay");
}

class tcPlayTest : public tcInstallFixture, public ::testing::WithParamInterface<Display> {
protected:
    void SetUp() override {
        tcInstallFixture::SetUp();
        if (dosrun::FindRunner().empty()) {
            GTEST_SKIP() << "dosbox is not installed (no executable dosbox on PATH)";
        }
        // The CD under a folder name of its own, so its label is known.
        fs::rename(Cd(), root / "gen" / CD_FOLDER);
        ASSERT_TRUE(drives::SetDrive('d', (root / "gen" / CD_FOLDER).string().c_str(), true));
        environment.Set("XDG_DATA_HOME", std::nullopt);
        environment.Set("WAYLAND_DISPLAY", std::nullopt);
        environment.Set("SDL_AUDIODRIVER", "dummy");
        environment.Set("HMINSTALL_DOSBOX", std::nullopt);
        if (GetParam() == Display::NONE) {
            environment.Set("DISPLAY", std::nullopt);
        } else {
            // The sound setup runs only where its window could show; SDL's dummy drivers keep
            // every window of the test off any screen.
            environment.Set("DISPLAY", ":97");
        }
        environment.Set("SDL_VIDEODRIVER", "dummy");
    }

    fs::path OnCd(const std::string& relative) const { return root / "gen" / CD_FOLDER / relative; }
};

TEST_P(tcPlayTest, TheSetupAndTheGameSeeOneSoundCardTheLabelledCdAndTheirData) {
    const bool withSetup = GetParam() == Display::DESKTOP;
    // The user's DOSBox has another sound card, and an autoexec that puts c: elsewhere.
    fs::create_directories(root / "elsewhere");
    WriteHostFile(root / "home" / ".dosbox" / "dosbox-0.74-3.conf",
                  "[sblaster]\nsbtype=sbpro2\nirq=5\ndma=3\n\n[autoexec]\nmount c \"" +
                      (root / "elsewhere").string() + "\"\nc:\n");
    for (const char* program : {"setup.exe", "halven.exe", "moor.exe"}) {
        WriteHostFile(OnCd(std::string("halven/") + program), dostest::ProbeExe());
    }
    ChooseNoSteps();
    settings.modifyZCfg = true;
    settings.addDesktopShortcut = true;
    if (!withSetup) {
        // Without a display the sound setup is refused before anything is copied.
        settings.runSoundSetup = true;
        EXPECT_FALSE(RunInstall(host, settings));
        EXPECT_FALSE(fs::exists(Installed("z.cfg")));
        host.boxes.clear();
    }
    settings.runSoundSetup = withSetup;
    const bool installed = RunInstall(host, settings);
    for (const tcBox& box : host.boxes) {
        // The small CD always draws the totals warning.
        if (box.caption != "Installation Warning") {
            ADD_FAILURE() << box.caption << ": " << box.text;
        }
    }
    ASSERT_TRUE(installed);
    const dostest::tcProbeReport setup = dostest::ReadProbeReport(Installed("PROBE.OUT"));
    ASSERT_EQ(setup.found, withSetup) << "the sound setup ran in the install directory";
    fs::remove(Installed("PROBE.OUT"));

    // The game checks the data paths Z.CFG names.
    const std::string cdData = ZCfgValue(Installed("z.cfg"), "pathCD");
    const std::string data = ZCfgValue(Installed("z.cfg"), "path");
    EXPECT_EQ(cdData, "d:\\halven\\vault2\\");
    WriteHostFile(Installed("PROBE.TXT"), cdData + "PACKED.DAT\r\n" + data + "TERRAIN.DAT\r\n");

    // Start the game as a desktop starts the launcher: Exec parsed, in the launcher's Path.
    EXPECT_EQ(childtest::ValidateLauncher(Launcher()), "");
    const fs::path menuEntry = root / "home" / ".local/share/applications/Halvenmoor.desktop";
    EXPECT_EQ(childtest::ValidateLauncher(menuEntry), "");
    const std::string launcher = ReadHostFile(Launcher());
    const std::string exec = dostest::EntryValue(launcher, "Exec");
    EXPECT_EQ(exec, dostest::EntryValue(ReadHostFile(menuEntry), "Exec"));
    const std::vector<std::string> args = dostest::ExecArguments(exec);
    ASSERT_EQ(args.size(), 4u) << exec;
    EXPECT_EQ(args[0], dosrun::FindRunner()) << "the DOSBox chosen at install time";
    ASSERT_EQ(crt::chdir(dostest::EntryValue(launcher, "Path").c_str()), 0);
    std::vector<const char*> argv;
    for (const std::string& arg : args) {
        argv.push_back(arg.c_str());
    }
    argv.push_back(nullptr);
    const std::intptr_t game = crt::spawnve(crt::P_NOWAIT, args[0].c_str(), argv.data(), nullptr);
    ASSERT_GT(game, 0);
    EXPECT_EQ(dostest::WaitForExit(game), 0u);

    const dostest::tcProbeReport played = dostest::ReadProbeReport(Installed("PROBE.OUT"));
    ASSERT_TRUE(played.found) << "the game ran in the install directory";
    if (withSetup) {
        EXPECT_EQ(setup.env.count("BLASTER") ? setup.env.at("BLASTER") : "<none>", GAME_BLASTER);
    }
    EXPECT_EQ(played.env.count("BLASTER") ? played.env.at("BLASTER") : "<none>", GAME_BLASTER)
        << "the sound card the setup saw, not the user's own";
    EXPECT_NE(played.drives.find('C'), std::string::npos) << played.drives;
    EXPECT_NE(played.drives.find('D'), std::string::npos) << played.drives;
    EXPECT_EQ(played.labels.count('D') ? played.labels.at('D') : "<none>", CD_LABEL_IN_DOS);
    EXPECT_EQ(played.opens, (std::map<std::string, bool>{{cdData + "PACKED.DAT", true},
                                                         {data + "TERRAIN.DAT", true}}));
    EXPECT_TRUE(fs::is_empty(root / "elsewhere")) << "the user's autoexec mount did not win";
}

INSTANTIATE_TEST_SUITE_P(Display, tcPlayTest, ::testing::Values(Display::DESKTOP, Display::NONE),
                         [](const auto& param) {
                             return param.param == Display::DESKTOP ? "Desktop" : "NoDisplay";
                         });

} // namespace
} // namespace integration
