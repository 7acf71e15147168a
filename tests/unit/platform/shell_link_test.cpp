// Shell links saved as freedesktop launchers, checked with desktop-file-validate.
#include "platform/win32.h"
#include "tests/unit/platform/child_support.h"
#include "tests/unit/platform/dosbox_support.h"
#include "tests/unit/platform/scratch_drive.h"

#include <cerrno>
#include <cstdio>

namespace {

namespace fs = std::filesystem;

using tcShellLink = tcScratchDrive;

// Saves links through win32::SaveShellLink on the scratch drive and compares the launcher files
// with the text expected of them. DOS paths go in and host paths come out, and .desktop is
// appended to the link's name. The later tests cover the quoting of arguments, the menu folder
// with its icon theme, and refusals, which must leave an existing launcher and its folder as they
// were. Saved launchers also pass through childtest::ValidateLauncher, where an empty answer means
// no complaint.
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
    // The link says halven, but the launcher must name the folder as it is on disk, since host
    // file names are case-sensitive.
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
    // A host path, because the backslash inside the folder's name would count as a separator in a
    // DOS path.
    const std::string target = Host(dir + "/halven.exe").string();
    link.target = target.c_str();
    // Double quotes group words here, so this is three arguments. In the launcher plain stays
    // bare, while semi;colon gains quotes it did not have, because the semicolon is a reserved
    // character there.
    link.arguments = "plain \"two words\" semi;colon";
    link.description = "Game";
    ASSERT_EQ(win32::SaveShellLink(link, "c:\\Game"), win32::TRUE);
    const std::string text = ReadFile(Host("Game.desktop"));
    // In the file: quotes, '`', '$' and '\' escaped by '\' inside double quotes, '%' doubled,
    // then the string escape doubles every backslash.
    const std::string exec = "Exec=\"" + root_.string() +
                             "/my \\\\\"games\\\\\" \\\\$HOME 100%% \\\\`x\\\\` back\\\\\\\\slash"
                             "/halven.exe\" plain \"two words\" \"semi;colon\"\n";
    // Traced: the $ becomes \$ and then \\$ in the file, and the single backslash of back\slash
    // becomes two and then four.
    EXPECT_NE(text.find(exec), std::string::npos) << text;
    EXPECT_EQ(text.find("Path="), std::string::npos) << "no working directory given";
    EXPECT_EQ(text.find("Icon="), std::string::npos) << "no icon given";
    EXPECT_EQ(childtest::ValidateLauncher(Host("Game.desktop")), "");
}

// A Windows icon file with one 16 x 16 image of 32 bits per pixel, all of it opaque colour.
std::string SixteenPixelIcon() {
    std::string ico;
    // Icon files are little-endian: the low byte goes first, and in put32 the low half.
    const auto put16 = [&ico](unsigned v) {
        ico += static_cast<char>(v & 0xFF);
        ico += static_cast<char>(v >> 8);
    };
    const auto put32 = [&](unsigned v) {
        put16(v & 0xFFFF);
        put16(v >> 16);
    };
    // 1024 bytes of colour, then the one-bit mask: 16 pixels need 2 bytes, but rows are padded to
    // 4, which makes 64. The header takes 40.
    constexpr unsigned PIXELS = 16 * 16 * 4, MASK = 16 * 4, HEADER = 40;
    put16(0), put16(1), put16(1);                                   // icon directory, one image
    // The length is given because the zero bytes would otherwise end the string early.
    ico += std::string("\x10\x10\x00\x00", 4), put16(1), put16(32); // 16 x 16, planes, bits
    // The size is 40 + 1024 + 64 = 1128 bytes. The offset 22 is the 6-byte directory plus its one
    // 16-byte entry.
    put32(HEADER + PIXELS + MASK), put32(22);                       // its size and offset
    // The height is 32 for a 16-pixel image because it counts the colour rows and the mask rows
    // together.
    put32(HEADER), put32(16), put32(32), put16(1), put16(32);       // the bitmap, height doubled
    put32(0), put32(PIXELS), put32(0), put32(0), put32(0), put32(0);
    for (unsigned i = 0; i < 16 * 16; ++i)
        ico += std::string("\x10\x50\x20\xFF", 4);
    // A mask of zeros hides no pixel, so the alpha byte 0xFF alone makes the image opaque.
    return ico + std::string(MASK, '\0');
}

// The buffer starts as "x" to show that a refusal empties it. The folder is set as a host path and
// answered as a DOS path, which works because it lies below the root of c:.
TEST_F(tcShellLink, TheProgramsFolderIsTheMenuMadeOnRequest) {
    dostest::tcEnvOverride env;
    env.Set("XDG_DATA_HOME", Host("data").c_str());
    char path[win32::MAX_PATH] = "x";
    EXPECT_EQ(win32::SHGetSpecialFolderPathA(nullptr, path, win32::CSIDL_PROGRAMS, win32::FALSE),
              win32::FALSE);
    EXPECT_STREQ(path, "");
    EXPECT_FALSE(fs::exists(Host("data"))) << "not made unless asked";
    ASSERT_EQ(win32::SHGetSpecialFolderPathA(nullptr, path, win32::CSIDL_PROGRAMS, win32::TRUE),
              win32::TRUE);
    EXPECT_STREQ(path, "c:\\data\\applications");
    EXPECT_TRUE(fs::is_directory(Host("data/applications")));

    // A relative XDG_DATA_HOME counts as not set, so the answer falls back to .local/share below
    // HOME.
    env.Set("XDG_DATA_HOME", "relative/is/ignored");
    env.Set("HOME", Host("home").c_str());
    ASSERT_EQ(win32::SHGetSpecialFolderPathA(nullptr, path, win32::CSIDL_PROGRAMS, win32::TRUE),
              win32::TRUE);
    EXPECT_STREQ(path, "c:\\home\\.local\\share\\applications");
    // An unknown folder number is refused even when making the folder is allowed.
    EXPECT_EQ(win32::SHGetSpecialFolderPathA(nullptr, path, 0x7777, win32::TRUE), win32::FALSE);
}

// A link saved in the programs folder gets a category and a themed icon, where the launcher on the
// desktop in the first test names the .ico file by its path.
TEST_F(tcShellLink, AMenuEntryIsAGameWithItsIconInTheTheme) {
    dostest::tcEnvOverride env;
    env.Set("XDG_DATA_HOME", Host("data").c_str());
    WriteFile("HALVEN/moor.exe", "");
    WriteFile("HALVEN/halven.ico", SixteenPixelIcon());
    WriteFile("HALVEN/broken.ico", "not an icon");
    char menu[win32::MAX_PATH];
    ASSERT_EQ(win32::SHGetSpecialFolderPathA(nullptr, menu, win32::CSIDL_PROGRAMS, win32::TRUE),
              win32::TRUE);
    const std::string linkFile = std::string(menu) + "\\Halvenmoor";
    win32::tcShellLink link;
    link.target = "c:\\halven\\moor.exe";
    link.workingDirectory = "c:\\halven\\";
    link.iconFile = "c:\\halven\\halven.ico";
    link.description = "KOV: Halvenmoor";
    ASSERT_EQ(win32::SaveShellLink(link, linkFile.c_str()), win32::TRUE);

    const fs::path entry = Host("data/applications/Halvenmoor.desktop");
    const std::string text = ReadFile(entry);
    EXPECT_NE(text.find("\nCategories=Game;\n"), std::string::npos) << text;
    // A bare name in lower case, without folder or extension: the desktop looks it up in the icon
    // theme, where the PNG checked below has the same name.
    EXPECT_NE(text.find("\nIcon=halvenmoor\n"), std::string::npos) << text;
    EXPECT_EQ(childtest::ValidateLauncher(entry), "");
    const std::string png = ReadFile(Host("data/icons/hicolor/16x16/apps/halvenmoor.png"));
    EXPECT_EQ(png.substr(0, 8), "\x89PNG\r\n\x1A\n") << "the icon as a PNG of its own size";

    // An icon the converter cannot read is named by its file.
    link.iconFile = "c:\\halven\\broken.ico";
    // Saves over the same entry, so the Icon line read next must come from this second call.
    ASSERT_EQ(win32::SaveShellLink(link, linkFile.c_str()), win32::TRUE);
    EXPECT_NE(ReadFile(entry).find("\nIcon=" + Host("HALVEN/broken.ico").string() + "\n"),
              std::string::npos);
    EXPECT_EQ(childtest::ValidateLauncher(entry), "");
}

TEST_F(tcShellLink, ValuesNoEntryCanHoldAreRefusedAndTheOldLauncherStays) {
    WriteFile("HALVEN/moor.exe", "");
    fs::create_directories(Host("Desktop"));
    win32::tcShellLink link;
    link.target = "c:\\halven\\moor.exe";
    link.description = "Game";
    ASSERT_EQ(win32::SaveShellLink(link, "c:\\Desktop\\Game"), win32::TRUE);
    const std::string before = ReadFile(Host("Desktop/Game.desktop"));

    // The byte E9 is a letter in Latin-1, but in UTF-8 it opens a longer sequence that never
    // follows.
    const std::string latin1 = std::string("caf\xE9");
    // The program exists, so a missing target cannot be the reason for the refusal.
    WriteFile(latin1 + "/moor.exe", "");
    const std::string latin1Target = "c:\\" + latin1 + "\\moor.exe";
    // C0 AF is a slash spelled in two bytes, a form UTF-8 forbids although the bit pattern looks
    // regular.
    const std::string overlong = std::string("\xC0\xAF");
    // The error tells the two kinds of refusal apart: EINVAL for control characters, EILSEQ for
    // bytes that are not UTF-8.
    const struct {
        const char* label;
        const char* target;
        std::string arguments;
        std::string description;
        int error;
    } cases[] = {
        {"line feed in the description", "c:\\halven\\moor.exe", "", "two\nlines", EINVAL},
        {"carriage return in an argument", "c:\\halven\\moor.exe", "a\rb", "Game", EINVAL},
        {"DEL in an argument", "c:\\halven\\moor.exe", "a\x7F", "Game", EINVAL},
        {"Latin-1 folder", latin1Target.c_str(), "", "Game", EILSEQ},
        {"overlong UTF-8", "c:\\halven\\moor.exe", overlong, "Game", EILSEQ},
    };
    for (const auto& c : cases) {
        link.target = c.target;
        link.arguments = c.arguments.c_str();
        link.description = c.description.c_str();
        errno = 0;
        EXPECT_EQ(win32::SaveShellLink(link, "c:\\Desktop\\Game"), win32::FALSE) << c.label;
        EXPECT_EQ(errno, c.error) << c.label;
        EXPECT_EQ(ReadFile(Host("Desktop/Game.desktop")), before) << c.label;
    }
    // The one entry is Game.desktop; a half-written file beside it would make the count 2.
    EXPECT_EQ(std::distance(fs::directory_iterator(Host("Desktop")), fs::directory_iterator{}), 1)
        << "no temporary file is left";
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
    // The name has 3 + 250 = 253 characters and would fit by itself; the 8 of ".desktop" bring it
    // to 261.
    const std::string tooLong = "c:\\" + std::string(250, 'l');
    errno = 0;
    EXPECT_EQ(win32::SaveShellLink(link, tooLong.c_str()), win32::FALSE)
        << "with \".desktop\" the name passes 259 characters";
    EXPECT_EQ(errno, ENAMETOOLONG);
    // None of the three refused saves may leave a file or make the missing folder.
    EXPECT_TRUE(fs::is_empty(root_));
}

} // namespace
