// The drive table, mountinfo parsing and the DOS <-> host path mapping (pure functions), and the
// live table's own letter for a folder outside every drive.
#include "platform/drives.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <filesystem>
#include <random>
#include <string>
#include <utility>
#include <vector>

namespace {

// Sample drives shared by the DosToHost and HostToDos tests. The root of e: lies inside that of
// c:, so naming a host path needs a choice between them; d: has a space in its root, and z: at "/"
// gives a letter to absolute paths under no other drive.
drives::tcDriveTable SampleTable() {
    drives::tcDriveTable table;
    table.Set('c', "/home/user", false);
    table.Set('d', "/media/cd rom", true);
    table.Set('e', "/home/user/games", false);
    table.Set('z', "/", false);
    return table;
}

// One DosToHost call: path is resolved against the DOS folder cwd. When error is not 0, host is
// null and must not be compared.
struct tcMappingCase {
    const char* cwd;
    const char* path;
    int error;
    const char* host;
};

// Only the drive letter ignores case; names keep theirs. ".." stops at the drive root, so
// "c:\..\..\etc\passwd" stays below /home/user. A drive letter without a backslash starts from cwd
// only if cwd is on that drive: "d:halven" from "c:\halven" starts at the root of d:. A leading
// "/" marks a host path, which passes through with even its ".." untouched. "1:" is no drive
// letter, so it becomes an ordinary folder name.
TEST(DosToHost, MapsDrivesSeparatorsDotsAndRelativePaths) {
    const tcMappingCase cases[] = {
        {"c:\\", "c:\\halven\\z.cfg", 0, "/home/user/halven/z.cfg"},
        {"c:\\", "C:\\HALVEN", 0, "/home/user/HALVEN"},
        {"c:\\", "c:/halven/vault2/", 0, "/home/user/halven/vault2"},
        {"c:\\", "c:\\\\halven\\\\//vault2\\\\", 0, "/home/user/halven/vault2"},
        {"c:\\", "c:\\", 0, "/home/user"},
        {"c:\\", "c:", 0, "/home/user"},
        {"c:\\", "D:\\install.scr", 0, "/media/cd rom/install.scr"},
        {"c:\\", "c:\\halven\\.\\vault2\\..\\data", 0, "/home/user/halven/data"},
        {"c:\\", "c:\\..\\..\\etc\\passwd", 0, "/home/user/etc/passwd"},
        {"c:\\halven", "..\\..\\..\\x", 0, "/home/user/x"},
        {"c:\\halven", "vault2\\packed.dat", 0, "/home/user/halven/vault2/packed.dat"},
        {"c:\\halven", ".", 0, "/home/user/halven"},
        {"c:\\halven", "..", 0, "/home/user"},
        {"c:\\halven", "\\data", 0, "/home/user/data"},
        {"c:\\halven", "c:vault2", 0, "/home/user/halven/vault2"},
        {"c:\\halven", "d:halven", 0, "/media/cd rom/halven"},
        {"d:\\", "setup.exe", 0, "/media/cd rom/setup.exe"},
        {"c:\\", "z:\\tmp\\x", 0, "/tmp/x"},
        {"c:\\", "z:\\..", 0, "/"},
        {"c:\\", "/tmp/As It/Stands", 0, "/tmp/As It/Stands"},
        {"c:\\", "/tmp/../x", 0, "/tmp/../x"},
        {"c:\\", "q:\\anything", ENOENT, nullptr},
        {"c:\\", "", ENOENT, nullptr},
        {"c:\\", "1:\\x", 0, "/home/user/1:/x"},
    };
    const drives::tcDriveTable table = SampleTable();
    for (const tcMappingCase& c : cases) {
        // A marker value that shows whether a failing call leaves the output string alone.
        std::string host = "untouched";
        EXPECT_EQ(drives::DosToHost(table, c.cwd, c.path, host), c.error)
            << c.cwd << " + " << c.path;
        const char* expected = c.error == 0 ? c.host : "untouched";
        EXPECT_EQ(host, expected) << c.cwd << " + " << c.path;
    }
}

TEST(DosToHost, RefusesPathsOverTheBufferLimit) {
    const drives::tcDriveTable table = SampleTable();
    std::string host;
    // 3 + 256 = 259 characters is the longest accepted path, and one more gives ENAMETOOLONG. The
    // limit applies to the text passed in, not to the result: here the host path is "/home/user/"
    // plus 256 characters, 267 in all.
    const std::string fits = "c:\\" + std::string(256, 'a');
    const std::string tooLong = fits + "b";
    EXPECT_EQ(drives::DosToHost(table, "c:\\", fits, host), 0);
    EXPECT_EQ(drives::DosToHost(table, "c:\\", tooLong, host), ENAMETOOLONG);
    // Host paths are otherwise passed through unchanged, but the same limit holds for them: 1 +
    // 259 = 260 is refused.
    EXPECT_EQ(drives::DosToHost(table, "c:\\", "/" + std::string(259, 'a'), host), ENAMETOOLONG);
}

TEST(SplitDosPath, GivesDriveAndComponentsForDosText) {
    drives::tcDosName name;
    ASSERT_EQ(drives::SplitDosPath("c:\\halven", "D:\\Halven\\.\\Vault2\\", name), 0);
    EXPECT_EQ(name.drive, 'd');
    EXPECT_EQ(drives::DosText(name), "d:\\Halven\\Vault2");
    // The same name object is used again, so the components of the previous call must be gone. The
    // second ".." has nothing left to remove, and an empty component list prints as the bare root
    // "c:\".
    ASSERT_EQ(drives::SplitDosPath("c:\\halven", "..\\..", name), 0);
    EXPECT_EQ(drives::DosText(name), "c:\\");
    // Both calls lack a drive to store: a host path has none, and a relative path with an empty
    // current folder has nowhere to take one from.
    EXPECT_EQ(drives::SplitDosPath("c:\\", "/host", name), EINVAL);
    EXPECT_EQ(drives::SplitDosPath("", "x", name), EINVAL);
}

// A root matches only up to a name boundary. "/home/user/gamesx" is not below the e: root
// "/home/user/games", so c: names it, and "/home/username" is not below c: either, so it falls
// back to z:.
TEST(HostToDos, NamesByTheLongestRootOnWholeNames) {
    const struct {
        const char* host;
        int error;
        const char* dos;
    } cases[] = {
        {"/home/user", 0, "c:\\"},
        {"/home/user/halven/vault2", 0, "c:\\halven\\vault2"},
        {"/home/user/games/x", 0, "e:\\x"},
        {"/home/user/gamesx", 0, "c:\\gamesx"},
        {"/home/username", 0, "z:\\home\\username"},
        {"/media/cd rom/HALVEN", 0, "d:\\HALVEN"},
        {"/", 0, "z:\\"},
        {"/tmp//a/", 0, "z:\\tmp\\a"},
        {"relative/path", ENOENT, nullptr},
        {"", ENOENT, nullptr},
    };
    const drives::tcDriveTable table = SampleTable();
    for (const auto& c : cases) {
        std::string dos;
        EXPECT_EQ(drives::HostToDos(table, c.host, dos), c.error) << c.host;
        if (c.error == 0) {
            EXPECT_EQ(dos, c.dos) << c.host;
        }
    }
    // Without a drive at "/", an absolute path outside every root has no DOS name.
    drives::tcDriveTable noRoot;
    noRoot.Set('c', "/home/user", false);
    std::string dos;
    EXPECT_EQ(drives::HostToDos(noRoot, "/tmp", dos), ENOENT);
}

TEST(DriveTable, SetFindClearAndFirstFree) {
    drives::tcDriveTable table;
    EXPECT_FALSE(table.Set('1', "/x", false));
    EXPECT_FALSE(table.Set('d', "relative", false));
    EXPECT_FALSE(table.Set('d', "", false));
    // Set stores the letter in lower case and drops trailing slashes from the root; Find accepts
    // either case.
    EXPECT_TRUE(table.Set('D', "/media/cd//", true));
    ASSERT_NE(table.Find('d'), nullptr);
    EXPECT_EQ(table.Find('d')->root, "/media/cd");
    EXPECT_EQ(table.Find('d')->letter, 'd');
    EXPECT_TRUE(table.Find('D')->cdrom);
    EXPECT_EQ(table.FirstFree('d'), 'e');
    table.Clear('d');
    EXPECT_EQ(table.Find('d'), nullptr);
    // Fills d: to y: and leaves a:, b:, c: and z: free. FirstFree must still return 0, so it
    // neither wraps round to letters before its start nor offers z:.
    for (char letter = 'd'; letter <= 'y'; ++letter)
        table.Set(letter, "/x", false);
    EXPECT_EQ(table.FirstFree('d'), 0) << "z: is never handed out";
}

// Lines as the kernel writes them; the mount point is field 5, the file system type follows "-".
constexpr const char* MOUNTINFO =
    "22 1 8:1 / / rw,relatime shared:1 - ext4 /dev/sda1 rw\n"
    "35 22 11:0 / /media/user/HALVEN\\040CD rw,nosuid shared:20 - iso9660 /dev/sr0 ro\n"
    "36 22 0:45 / /proc rw,nosuid - proc proc rw\n"
    "40 22 7:0 / /mnt/udf\\134disc ro master:3 - udf /dev/loop0 ro\n"
    "41 22 0:50 / /home/user/iso\\011tab rw - fuse.fuseiso fuseiso rw,user_id=1000\n"
    "42 22 0:51 / /home/user/sshfs rw - fuse.sshfs host: rw\n"
    "garbage line\n"
    "43 22 11:1 / /media/cd2 ro - iso9660\n"
    "44 22 11:1 / /media/cd3 ro - iso9660 /dev/sr1 ro";

// The types iso9660, udf and fuse.fuseiso count as optical, while fuse.sshfs does not. The number
// of optional fields before "-" varies, from none to one in these lines, so the type can't be read
// at a fixed position. A malformed line is skipped without ending the parse, a missing device
// after the type is accepted, and the last line needs no newline.
TEST(ParseOpticalMounts, FindsOpticalFileSystemsInMountOrderAndDecodesEscapes) {
    const std::vector<std::string> mounts = drives::ParseOpticalMounts(MOUNTINFO);
    const std::vector<std::string> expected = {"/media/user/HALVEN CD", "/mnt/udf\\disc",
                                               "/home/user/iso\ttab", "/media/cd2", "/media/cd3"};
    EXPECT_EQ(mounts, expected);
    EXPECT_TRUE(drives::ParseOpticalMounts("").empty());
}

TEST(UnescapeMountField, DecodesOnlyCompleteOctalEscapes) {
    EXPECT_EQ(drives::UnescapeMountField("a\\040b"), "a b");
    // An escape needs three octal digits: two are too few, and the 9 in the next case is not
    // octal. Such text is kept as it stands.
    EXPECT_EQ(drives::UnescapeMountField("a\\04"), "a\\04");
    EXPECT_EQ(drives::UnescapeMountField("a\\09x"), "a\\09x");
    // The input is two backslashes and "040". The first backslash has no digits after it and
    // stays; the second starts a complete escape that becomes a space.
    EXPECT_EQ(drives::UnescapeMountField("\\\\040"), "\\ ");
}

TEST(ParseDriveSetting, AcceptsAbsoluteDirectoriesWithOptionalCdromSuffix) {
    auto setting = drives::ParseDriveSetting("/srv/cd:cdrom");
    ASSERT_TRUE(setting);
    EXPECT_EQ(setting->root, "/srv/cd");
    EXPECT_TRUE(setting->cdrom);
    // Only the exact ending ":cdrom" is split off, so this colon belongs to the folder name.
    setting = drives::ParseDriveSetting("/srv/a:b/");
    ASSERT_TRUE(setting);
    EXPECT_EQ(setting->root, "/srv/a:b");
    EXPECT_FALSE(setting->cdrom);
    EXPECT_FALSE(drives::ParseDriveSetting(""));
    // Removing the suffix leaves an empty root, which is refused like an empty setting.
    EXPECT_FALSE(drives::ParseDriveSetting(":cdrom"));
    EXPECT_FALSE(drives::ParseDriveSetting("relative:cdrom"));
}

TEST(BuildDriveTable, SettingsWinThenHomeRootAndCdsFromD) {
    drives::tcDriveSources sources;
    sources.home = "/home/user";
    // "bad" is not absolute, so this setting is dropped and f: stays free for a disc.
    sources.settings = {{'E', "/srv/scratch"}, {'F', "bad"}, {'G', "/srv/image:cdrom"}};
    // cd1 takes d:. /srv/image already is g: and gets no second letter. For cd2, e: is taken by a
    // setting, so it lands on f:.
    sources.opticalMounts = {"/media/cd1", "/srv/image", "/media/cd2"};
    const drives::tcDriveTable table = drives::BuildDriveTable(sources);
    const std::vector<drives::tcDrive> list = table.List();
    // This must stop the test on a mismatch, because the loop below indexes expected by the size
    // of list.
    ASSERT_EQ(list.size(), 6u);
    const struct {
        char letter;
        const char* root;
        bool cdrom;
    } expected[] = {{'c', "/home/user", false},   {'d', "/media/cd1", true},
                    {'e', "/srv/scratch", false}, {'f', "/media/cd2", true},
                    {'g', "/srv/image", true},    {'z', "/", false}};
    for (std::size_t i = 0; i < list.size(); ++i) {
        EXPECT_EQ(list[i].letter, expected[i].letter);
        EXPECT_EQ(list[i].root, expected[i].root);
        EXPECT_EQ(list[i].cdrom, expected[i].cdrom);
    }
    // Settings for c: and z: replace the home folder and "/" that those letters get otherwise.
    sources.settings = {{'C', "/srv/c"}, {'Z', "/srv/z"}};
    const drives::tcDriveTable overridden = drives::BuildDriveTable(sources);
    EXPECT_EQ(overridden.Find('c')->root, "/srv/c");
    EXPECT_EQ(overridden.Find('z')->root, "/srv/z");
}

// A name has 1 to 8 characters, optionally followed by one dot and 1 to 3 more. "_-~!#$@.(){"
// passes with 7 and 3, "halvenmo1" fails with 9. Bytes outside ASCII are refused, as in the UTF-8
// "é".
TEST(IsDosShortName, EightDotThreeOfTheDosCharacters) {
    const std::pair<const char*, bool> cases[] = {
        {"halven", true},       {"HALVEN.GLD", true},   {"A", true},
        {"x.y", true},          {"12345678.123", true}, {"_-~!#$@.(){", true},
        {"it's", true},         {"a}", true},           {"", false},
        {".", false},           {"..", false},          {".cfg", false},
        {"halven.", false},     {"halvenmo1", false},   {"a.1234", false},
        {"a.b.c", false},       {"my games", false},    {"a+b", false},
        {"a;b", false},         {"a\"b", false},        {"a\\b", false},
        {"caf\xc3\xa9", false}, {"a%b", false},         {"a\tb", false},
    };
    for (const auto& [name, valid] : cases) {
        EXPECT_EQ(drives::IsDosShortName(name), valid) << '"' << name << '"';
    }
}

/// A scratch folder for the live table; every letter the test maps is removed afterwards.
class MapFolderDrive : public ::testing::Test {
protected:
    void SetUp() override {
        std::random_device random;
        root_ = std::filesystem::temp_directory_path() /
                ("hm_folder_" + std::to_string(random()) + std::to_string(random()));
        std::filesystem::create_directories(root_ / "games");
        // canonical needs an existing path, so it runs after the folders are created. It resolves
        // symbolic links in the temporary path, so that root_ can be compared with the roots in
        // the table.
        root_ = std::filesystem::canonical(root_);
        before_ = drives::Table().List();
    }
    void TearDown() override {
        // The live table is shared by the whole process, so only letters that were absent in SetUp
        // are cleared. This also runs when an ASSERT ends a test early.
        for (char letter = 'a'; letter <= 'y'; ++letter) {
            if (drives::Table().Find(letter) && !WasMapped(letter))
                drives::ClearDrive(letter);
        }
        // With an error code, remove_all reports a failed deletion there instead of throwing out
        // of TearDown.
        std::error_code ignored;
        std::filesystem::remove_all(root_, ignored);
    }
    bool WasMapped(char letter) const {
        for (const drives::tcDrive& drive : before_) {
            if (drive.letter == letter)
                return true;
        }
        return false;
    }

    std::filesystem::path root_;
    // The live table's drives before the test, used to tell the test's own mappings from those
    // already there.
    std::vector<drives::tcDrive> before_;
};

TEST_F(MapFolderDrive, TheFirstFreeLetterFromEAtTheNearestExistingFolderAbove) {
    // Read before the call, because mapping the folder uses this letter up.
    const char free = drives::Table().FirstFree('e');
    ASSERT_NE(free, 0);
    std::string dos;
    // The folder and a parent do not exist yet: the root is the nearest folder that does.
    EXPECT_EQ(drives::MapFolderDrive((root_ / "games" / "new" / "halven").c_str(), dos), free);
    EXPECT_EQ(dos, std::string(1, free) + ":\\new\\halven");
    ASSERT_NE(drives::Table().Find(free), nullptr);
    EXPECT_EQ(drives::Table().Find(free)->root, (root_ / "games").string());
    EXPECT_FALSE(drives::Table().Find(free)->cdrom);
    EXPECT_FALSE(std::filesystem::exists(root_ / "games" / "new")) << "nothing is created";

    // An existing folder is never its own root; ".." is applied before looking.
    const char next = drives::Table().FirstFree('e');
    // "x" does not exist, so ".." is resolved on the text alone and leaves root_/games. That
    // folder exists, yet its parent becomes the root, so the DOS path still ends in a folder name.
    // The first mapping took the letter in free, hence a new one here.
    EXPECT_EQ(drives::MapFolderDrive((root_ / "games" / "x" / "..").c_str(), dos), next);
    EXPECT_EQ(dos, std::string(1, next) + ":\\games");
    EXPECT_EQ(drives::Table().Find(next)->root, root_.string());
}

// Failure is the return value 0 in place of a letter. The output string and the number of mapped
// drives must stay as they were, so a refused path uses up no letter.
TEST_F(MapFolderDrive, RefusesWhatItCannotMap) {
    std::string dos = "untouched";
    for (const char* path : {"relative/halven", "/", "/tmp/back\\slash", ""}) {
        EXPECT_EQ(drives::MapFolderDrive(path, dos), 0) << path;
    }
    EXPECT_EQ(drives::MapFolderDrive(nullptr, dos), 0);
    EXPECT_EQ(dos, "untouched");
    EXPECT_EQ(drives::Table().List().size(), before_.size());
}

} // namespace
