// hminstall's checks of --cd and --dest, run as a program: every refused path exits 2 before
// anything is created, and a folder outside every drive installs through a letter of its own
// that a DOS program inside DOSBox can use.
#include "install_support.h"
#include "platform/dosrun.h"

#include <algorithm>

namespace integration {
namespace {

/// A DOS program (MZ) standing in for the patch: it reads z.cfg in its current directory, takes
/// the value of the line "path <dir>", opens <dir>terrain.dat and ends with 100 when that
/// opened, else 1. Assembled from 16-bit code: DS = CS; open z.cfg (int 21h AH=3Dh), read up to
/// 1000 bytes (AH=3Fh) into the buffer after the code, find "path " at a line start, append
/// "terrain.dat" behind the value, open it, exit (AH=4Ch). The stack sits at 800h, above the
/// buffer, within the 80h paragraphs the header asks for.
std::string ZCfgPathOpenerExe() {
    const std::string code("\x0E\x1F\xBA\x7B\x00\xB8\x00\x3D\xCD\x21\x72\x69\x89\xC3\xB4\x3F"
                           "\xB9\xE8\x03\xBA\x8D\x00\xCD\x21\x72\x5B\xBB\x8D\x00\x01\xD8\x89"
                           "\xC7\xC6\x05\x00\x80\x3F\x00\x74\x4C\x81\x3F\x70\x61\x75\x39\x81"
                           "\x7F\x02\x74\x68\x75\x32\x80\x7F\x04\x20\x75\x2C\x8D\x57\x05\x89"
                           "\xD7\x8A\x05\x3C\x0D\x74\x0B\x3C\x0A\x74\x07\x08\xC0\x74\x03\x47"
                           "\xEB\xEF\xBE\x81\x00\xAC\x88\x05\x47\x08\xC0\x75\xF8\xB8\x00\x3D"
                           "\xCD\x21\x72\x11\xB0\x64\xEB\x0F\x8A\x07\x43\x08\xC0\x74\x06\x3C"
                           "\x0A\x75\xF5\xEB\xAF\xB0\x01\xB4\x4C\xCD\x21\x7A\x2E\x63\x66\x67"
                           "\x00\x74\x65\x72\x72\x61\x69\x6E\x2E\x64\x61\x74\x00",
                           141);
    const std::size_t size = 32 + code.size();
    const auto word = [](std::size_t value) {
        return std::string{static_cast<char>(value & 0xFF), static_cast<char>(value >> 8)};
    };
    // Last-page bytes, pages, relocations, header paragraphs, min/max alloc, SS, SP, checksum,
    // IP, CS, relocation table, overlay; then padding to the two header paragraphs.
    std::string header = "MZ" + word(size % 512) + word((size + 511) / 512) + word(0) + word(2) +
                         word(0x80) + word(0xFFFF) + word(0) + word(0x800) + word(0) + word(0) +
                         word(0) + word(0x1C) + word(0);
    header.resize(32, '\0');
    return header + code;
}

/// The scratch of the command-line tests (tcHminstallTest), with out/ beside c/: a folder no
/// drive but z: covers (on Windows, where every folder has its drive, out/ in the start folder's
/// drive, named with '/' as a POSIX path is).
class tcPathsCliTest : public tcHminstallTest {
protected:
    tcPathsCliTest() : tcHminstallTest("hm_paths_") {}

    void SetUp() override {
        tcHminstallTest::SetUp();
        fs::create_directories(OutFolder());
    }

    /// The host folder out/.
    fs::path OutFolder() const {
#ifdef _WIN32
        return Gen() / "start" / "out";
#else
        return root / "out";
#endif
    }
    /// out/ and c/ as the child is given them.
    fs::path Out() const {
#ifdef _WIN32
        return std::string{START_DRIVE, ':', '/'} + "out";
#else
        return root / "out";
#endif
    }
    fs::path DriveCFolder() const {
#ifdef _WIN32
        return std::string{INSTALL_DRIVE, ':'};
#else
        return root / "c";
#endif
    }

    /// The install path the child named in its opening line, or "<none>".
    static std::string InstallPathOf(const std::string& err) {
        const std::string opening = "Installing Halvenmoor from ";
        const std::size_t at = err.find(opening);
        const std::size_t to = err.find(" to ", at);
        if (at == std::string::npos || to == std::string::npos) {
            return "<none>";
        }
        return err.substr(to + 4, err.find('\n', to) - to - 4);
    }
};

struct tcRefusedCase {
    const char* name;
    const char* option; ///< "--dest" or "--cd"
    std::string path;   ///< "@out" stands for the folder outside every drive, "@c" for c:'s
    const char* message;
};

void PrintTo(const tcRefusedCase& row, std::ostream* out) {
    *out << row.name;
}

std::string Deep(int levels) {
    std::string path = "@out";
    for (int level = 1; level <= levels; ++level) {
        path += "/dir" + std::to_string(10000 + level);
    }
    return path;
}

class tcRefusedPathTest : public tcPathsCliTest,
                          public ::testing::WithParamInterface<tcRefusedCase> {};

TEST_P(tcRefusedPathTest, ExitsWithStatus2BeforeAnythingIsCreated) {
    const tcRefusedCase& row = GetParam();
    std::string path = row.path;
    for (const auto& [mark, folder] : {std::pair{"@out", Out()}, {"@c", DriveCFolder()}}) {
        if (path.rfind(mark, 0) == 0) {
            path = folder.string() + path.substr(std::string(mark).size());
        }
    }
    std::vector<std::string> args = {"--cd", CdDir().string(), "--dest",
                                     (Out() / "halven").string()};
    args[std::string(row.option) == "--cd" ? 1 : 3] = path;
    const tcRunResult run = Hminstall(args);
    EXPECT_EQ(run.exitCode, 2) << run.err;
    EXPECT_NE(run.err.find(row.message), std::string::npos) << run.err;
    EXPECT_EQ(run.err.find("Installing Halvenmoor"), std::string::npos) << run.err;
    EXPECT_TRUE(fs::is_empty(OutFolder())) << "a refused path created something";
    EXPECT_TRUE(fs::is_empty(root / "c")) << "a refused path created something";
    EXPECT_FALSE(fs::exists(StartDir() / "pwned"));
}

INSTANTIATE_TEST_SUITE_P(
    Paths, tcRefusedPathTest,
    ::testing::Values(
        tcRefusedCase{"LineBreakInDest", "--dest", "@out/a\nb",
                      "/out/a\\x0Ab' holds the control character \\x0A"},
        tcRefusedCase{"CarriageReturnInCd", "--cd", "@out/cd\r",
                      "/out/cd\\x0D' holds the control character \\x0D"},
        tcRefusedCase{"DeleteCharacterInDest", "--dest", "@out/a\x7f",
                      "holds the control character \\x7F"},
        tcRefusedCase{"QuoteInDest", "--dest", "@out/a\"b", "holds a double quote"},
        tcRefusedCase{"QuoteInCd", "--cd", "@out/cd\"", "holds a double quote"},
        tcRefusedCase{"Latin1NameInDest", "--dest", "@out/caf\xe9",
                      "/out/caf\\xE9' is not valid UTF-8 text"},
        tcRefusedCase{"BackslashInHostDest", "--dest", "@out/back\\slash",
                      "/out/back\\slash' is a host path holding a backslash"},
        tcRefusedCase{"BackslashInHostCd", "--cd", "@out/c\\d",
                      "is a host path holding a backslash"},
        tcRefusedCase{"LongNameInDosDest", "--dest", "c:\\My Games\\halven",
                      "--dest 'c:\\My Games\\halven' cannot be reached by the game in DOS: 'My "
                      "Games' is not a DOS name (1 to 8 letters"},
        tcRefusedCase{"BlanksAndShellCharactersInHostDest", "--dest", "@c/my games; $(touch pwned)",
                      "'my games; $(touch pwned)' is not a DOS name"},
        tcRefusedCase{"TooDeepForAPathBuffer", "--dest", Deep(26),
                      "characters), and a path may hold at most 259 characters."},
        tcRefusedCase{"TooDeepForTheGameInDosbox", "--dest", Deep(6),
                      "characters), and DOS programs there open paths of at most 81 characters."}),
    [](const ::testing::TestParamInfo<tcRefusedCase>& param) { return param.param.name; });

TEST_F(tcPathsCliTest, FolderOutsideEveryDriveInstallsThroughALetterOfItsOwn) {
    const fs::path dest = root / "out" / "halven";
    const tcRunResult run =
        Hminstall({"--cd", (root / "gen" / "cd").string(), "--dest", dest.string(),
                   "--no-sound-setup", "--no-shortcut", "--no-patch"});
    ASSERT_EQ(run.exitCode, 0) << run.err;
    const std::string installPath = InstallPathOf(run.err);
    ASSERT_EQ(installPath.substr(1), ":\\halven\\") << run.err;
    EXPECT_GE(installPath[0], 'e');
    EXPECT_LT(installPath[0], 'z') << "z: is DOSBox's own drive";
    EXPECT_EQ(ZCfgValue(dest / "z.cfg", "path"), installPath + "vault2\\");
    EXPECT_EQ(ReadHostFile(dest / "vault2" / "terrain.dat"),
              ReadHostFile(root / "gen" / "entries" / "terrain.dat"));
}

// The patch step runs a DOS program in DOSBox with the drive table the install used; it opens
// the data file through the path Z.CFG names, as the game does.
TEST_F(tcPathsCliTest, ADosProgramInDosboxOpensThePathZCfgNames) {
    if (dosrun::FindRunner().empty()) {
        GTEST_SKIP() << "dosbox is not installed";
    }
    environment.Set("DISPLAY", std::nullopt);
    environment.Set("WAYLAND_DISPLAY", std::nullopt);
    WriteHostFile(root / "gen" / "start" / "hal213.exe", ZCfgPathOpenerExe());
    const fs::path dest = root / "out" / "halven";
    const tcRunResult run = Hminstall({"--cd", (root / "gen" / "cd").string(), "--dest",
                                       dest.string(), "--no-sound-setup", "--no-shortcut"});
    EXPECT_EQ(run.exitCode, 0) << run.err;
    EXPECT_NE(run.err.find("Finished installing Patch v2.13..."), std::string::npos) << run.err;
    EXPECT_EQ(ZCfgValue(dest / "z.cfg", "path"), InstallPathOf(run.err) + "vault2\\");

    // The path a host folder has on z: (what Z.CFG named before it got a letter of its own)
    // opens nothing inside DOSBox, so the program can tell.
    std::string onZ = "z:" + dest.string() + "/vault2/";
    std::replace(onZ.begin(), onZ.end(), '/', '\\');
    WriteHostFile(dest / "z.cfg", "CheatMode 1\r\npath " + onZ + "\r\n");
    const tcRunResult again =
        Hminstall({"--cd", (root / "gen" / "cd").string(), "--dest", dest.string(),
                   "--no-sound-setup", "--no-shortcut", "--no-zcfg"});
    EXPECT_EQ(again.exitCode, 1) << again.err;
    EXPECT_NE(again.err.find("Patch Error"), std::string::npos) << again.err;
}

} // namespace
} // namespace integration
