// hminstall run on CD image files: the tree installed from an image equals the one installed
// from the same CD as a directory, in every naming style, as CUE/BIN and through a link; bad
// images are refused by name.
#include "install_support.h"
#include "tests/unit/platform/cd_image_support.h"

namespace integration {
namespace {

/// hminstall's scratch (tcHminstallTest); each install names its own c: and the CD is not d:
/// unless a test maps it.
class tcImageInstallTest : public tcHminstallTest {
protected:
    tcImageInstallTest() : tcHminstallTest("hm_image_") {}

    void SetUp() override {
        if (!cdtest::HasXorriso())
            GTEST_SKIP() << "xorriso is not installed (Debian package xorriso)";
        tcHminstallTest::SetUp();
        environment.Set("HMINSTALL_DRIVE_D", std::nullopt);
    }

    /// Installs from cd (a host path or "d:\") onto a fresh c: named drive; the run's result.
    tcRunResult Install(const std::string& cd, const std::string& drive) {
        fs::create_directories(root / drive);
        environment.Set("HMINSTALL_DRIVE_C", (root / drive).string());
        return RunAndWait({HMINSTALL.string(), "--cd", cd, "--dest", "c:\\halven",
                           "--no-sound-setup", "--no-patch", "--no-shortcut"},
                          root);
    }

    /// Every entry below an install and, for files, their bytes.
    static std::map<std::string, std::string> Tree(const fs::path& installed) {
        std::map<std::string, std::string> tree;
        for (const std::string& entry : TreeEntries(installed))
            tree[entry] =
                fs::is_directory(installed / entry) ? "<dir>" : ReadHostFile(installed / entry);
        return tree;
    }

    void ExpectSameInstall(const std::string& drive) {
        if (reference.empty()) {
            // The reference CD gets d: as well, so both Z.CFG files name the same drive.
            environment.Set("HMINSTALL_DRIVE_D", std::nullopt);
            const tcRunResult run = Install((root / "gen" / "cd").string(), "reference");
            ASSERT_EQ(run.exitCode, 0) << run.err;
            reference = Tree(root / "reference" / "halven");
            ASSERT_GT(reference.size(), 20u);
        }
        const std::map<std::string, std::string> installed = Tree(root / drive / "halven");
        EXPECT_EQ(installed.size(), reference.size());
        for (const auto& [name, bytes] : reference) {
            const auto found = installed.find(name);
            ASSERT_NE(found, installed.end()) << name << " is missing from the install";
            EXPECT_TRUE(found->second == bytes) << name << " differs";
        }
    }

    std::map<std::string, std::string> reference; ///< the install from the CD directory
};

TEST_F(tcImageInstallTest, InstallFromEveryImageStyleEqualsTheInstallFromTheDirectory) {
    enum class Cue { NONE, RAW_BIN, TRACK_2048 };
    struct tcStyle {
        const char* name;
        cdtest::Naming naming;
        Cue cue;
    };
    // The .iso files and the 2048-byte track are copied by the kernel from the image's file; the
    // raw sectors of the BIN pass through the program.
    const tcStyle styles[] = {
        {"level1", cdtest::Naming::LEVEL1, Cue::NONE},
        {"joliet", cdtest::Naming::JOLIET, Cue::NONE},
        {"rock", cdtest::Naming::ROCK, Cue::NONE},
        {"cuebin", cdtest::Naming::LEVEL1, Cue::RAW_BIN},
        {"cue2048", cdtest::Naming::ROCK, Cue::TRACK_2048},
    };
    for (const tcStyle& style : styles) {
        SCOPED_TRACE(style.name);
        const fs::path iso = root / (std::string(style.name) + ".iso");
        ASSERT_TRUE(cdtest::MakeIso(root / "gen" / "cd", iso, style.naming));
        fs::path image = iso;
        if (style.cue == Cue::RAW_BIN) {
            image = cdtest::MakeCueBin(iso, root, "game");
            ASSERT_FALSE(image.empty());
            fs::remove(iso);
        } else if (style.cue == Cue::TRACK_2048) {
            image = cdtest::MakeCue2048(iso, root, style.name);
        }
        const std::string drive = std::string("c_") + style.name;
        const tcRunResult run = Install(image.string(), drive);
        ASSERT_EQ(run.exitCode, 0) << run.err;
        EXPECT_NE(run.err.find("Installing Halvenmoor from d:\\"), std::string::npos) << run.err;
        ExpectSameInstall(drive);
    }
}

TEST_F(tcImageInstallTest, AnImageMappedByASettingIsTheCdDrive) {
    const fs::path iso = root / "game.iso";
    ASSERT_TRUE(cdtest::MakeIso(root / "gen" / "cd", iso, cdtest::Naming::ROCK));
    environment.Set("HMINSTALL_DRIVE_D", iso.string() + ":cdrom");
    const tcRunResult run = Install("d:\\", "c_setting");
    ASSERT_EQ(run.exitCode, 0) << run.err;
    ExpectSameInstall("c_setting");
}

TEST_F(tcImageInstallTest, TheHeadlessWizardFindsAnImageDriveAsTheCdAndInstallsFromIt) {
    const fs::path iso = root / "game.iso";
    ASSERT_TRUE(cdtest::MakeIso(root / "gen" / "cd", iso, cdtest::Naming::LEVEL1));
    fs::create_directories(root / "c_wizard");
    environment.Set("HMINSTALL_DRIVE_C", (root / "c_wizard").string());
    environment.Set("HOME", (root / "c_wizard").string());
    environment.Set("HMINSTALL_DRIVE_D", iso.string() + ":cdrom");
    environment.Set("DISPLAY", std::nullopt);
    environment.Set("WAYLAND_DISPLAY", std::nullopt);
    environment.Set("QT_QPA_PLATFORM", std::nullopt);
    environment.Set("HMINSTALL_UI_SCRIPT", "answer Create Path=yes; click next; click next; "
                                           "click next; click next; click ok");
    const tcRunResult run = RunAndWait({HMINSTALL.string()}, root);
    ASSERT_EQ(run.exitCode, 0) << run.err;
    EXPECT_EQ(run.err.find("CD path is not valid"), std::string::npos) << run.err;
    const fs::path installed = root / "c_wizard" / "halven";
    EXPECT_EQ(ZCfgValue(installed / "z.cfg", "pathCD"), "d:\\halven\\vault2\\");
    EXPECT_EQ(ReadHostFile(installed / "vault2" / "terrain.dat"),
              ReadHostFile(root / "gen" / "entries" / "terrain.dat"));
    EXPECT_EQ(ReadHostFile(installed / "vault2" / "packed.dat"),
              ReadHostFile(root / "gen" / "cd" / "halven" / "vault2" / "packed.dat"));
}

// Typed in the Paths page's CD box, an image, or a link to one with a name of its own, becomes a
// CD drive of its own, from which the wizard installs.
TEST_F(tcImageInstallTest, TheHeadlessWizardTakesAnImageOrALinkToItTypedInTheCdBox) {
    const fs::path iso = root / "game.iso";
    ASSERT_TRUE(cdtest::MakeIso(root / "gen" / "cd", iso, cdtest::Naming::LEVEL1));
    fs::create_symlink(iso, root / "link-to-the-cd");
    environment.Set("DISPLAY", std::nullopt);
    environment.Set("WAYLAND_DISPLAY", std::nullopt);
    environment.Set("QT_QPA_PLATFORM", std::nullopt);
    for (const char* typed : {"game.iso", "link-to-the-cd"}) {
        SCOPED_TRACE(typed);
        const fs::path drive = root / ("c_typed_" + std::string(typed));
        fs::create_directories(drive);
        environment.Set("HMINSTALL_DRIVE_C", drive.string());
        environment.Set("HOME", drive.string());
        environment.Set("HMINSTALL_UI_SCRIPT",
                        "answer Create Path=yes; click next; click next; type 1009 " +
                            (root / typed).string() + "; click next; click next; click ok");
        const tcRunResult run = RunAndWait({HMINSTALL.string()}, root);
        ASSERT_EQ(run.exitCode, 0) << run.err;
        EXPECT_EQ(run.err.find("CD path is not valid"), std::string::npos) << run.err;
        EXPECT_EQ(ReadHostFile(drive / "halven" / "vault2" / "terrain.dat"),
                  ReadHostFile(root / "gen" / "entries" / "terrain.dat"));
    }
}

// A link names the image it points at, with a name of its own: one without an image's ending,
// and one to a cue sheet in another folder, whose BIN lies beside the sheet and not the link.
TEST_F(tcImageInstallTest, ALinkToAnImageInstallsAsTheImageItself) {
    const fs::path store = root / "store";
    const fs::path links = root / "links";
    fs::create_directories(store);
    fs::create_directories(links);
    ASSERT_TRUE(cdtest::MakeIso(root / "gen" / "cd", store / "game.iso", cdtest::Naming::ROCK));
    ASSERT_FALSE(cdtest::MakeCueBin(store / "game.iso", store, "disc").empty());
    fs::create_symlink(store / "game.iso", links / "link-to-game.iso");
    fs::create_symlink(store / "disc.cue", links / "cd");
    const struct {
        const char* name;
        fs::path link;
        bool asSetting; ///< HMINSTALL_DRIVE_D=link:cdrom, else --cd link
    } cases[] = {
        {"--cd iso", links / "link-to-game.iso", false},
        {"--cd cue", links / "cd", false},
        {"setting iso", links / "link-to-game.iso", true},
        {"setting cue", links / "cd", true},
    };
    int round = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string drive = "c_link" + std::to_string(++round);
        environment.Set("HMINSTALL_DRIVE_D",
                        c.asSetting ? std::optional<std::string>(c.link.string() + ":cdrom")
                                    : std::nullopt);
        const tcRunResult run = Install(c.asSetting ? "d:\\" : c.link.string(), drive);
        ASSERT_EQ(run.exitCode, 0) << run.err;
        ExpectSameInstall(drive);
    }
}

TEST_F(tcImageInstallTest, BadImagesAreRefusedByNameAndInstallNothing) {
    const fs::path text = root / "notes.iso";
    WriteHostFile(text, std::string(50000, 'x'));
    const fs::path cue = root / "lost.cue";
    WriteHostFile(cue, "FILE \"lost.bin\" BINARY\n  TRACK 01 MODE1/2352\n    INDEX 01 00:00:00\n");
    const fs::path link = root / "notes-link";
    fs::create_symlink(text, link);
    const fs::path dangling = root / "dangling.iso";
    fs::create_symlink(root / "gone.iso", dangling);
    const fs::path missing = root / "missing.iso";
    const struct {
        fs::path image;
        std::string fault; ///< what the message says after the name
    } cases[] = {
        {text, text.string() + ": not a CD image"},
        {cue, cue.string() + ": the cue sheet names 'lost.bin', which is missing"},
        {link, text.string() + ": not a CD image"},
        {dangling, dangling.string() + ": a link to '" + (root / "gone.iso").string() + "'"},
        {missing, missing.string() + ": No such file or directory"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.image);
        const tcRunResult run = Install(c.image.string(), "c_bad");
        EXPECT_EQ(run.exitCode, 2) << run.err;
        EXPECT_NE(run.err.find("--cd: " + c.fault), std::string::npos) << run.err;
        EXPECT_FALSE(fs::exists(root / "c_bad" / "halven"));

        // Set as a drive, a bad image is no CD either, and the message says why.
        environment.Set("HMINSTALL_DRIVE_D", c.image.string() + ":cdrom");
        const tcRunResult asDrive = Install("d:\\", "c_bad");
        environment.Set("HMINSTALL_DRIVE_D", std::nullopt);
        EXPECT_EQ(asDrive.exitCode, 2) << asDrive.err;
        EXPECT_NE(asDrive.err.find("(" + c.fault), std::string::npos) << asDrive.err;
        EXPECT_FALSE(fs::exists(root / "c_bad" / "halven"));
    }
}

} // namespace
} // namespace integration
