// Directory operations over DOS paths on real files: lookup without case, current directory,
// directory creation, directory searches, makepath and the case-blind comparisons.
#include "tests/unit/platform/scratch_drive.h"

#include <cerrno>
#include <cstring>
#include <set>

namespace {

using tcPaths = tcScratchDrive;

// The file on disk is all capitals, and each spelling must reach it: lower case, mixed case,
// forward slashes, and a path without a drive. The last one works because the current directory
// starts at the root of c:, where HALVEN lies.
TEST_F(tcPaths, ExistingComponentsAreFoundWithoutRegardToCase) {
    WriteFile("HALVEN/VAULT2/PACKED.DAT", "archive");
    for (const char* path : {"c:\\halven\\vault2\\packed.dat", "C:\\Halven\\Vault2\\Packed.Dat",
                             "c:/HALVEN/vault2/PACKED.dat", "halven\\VAULT2\\packed.dat"}) {
        FILE* file = crt::fopen(path, "rb");
        ASSERT_NE(file, nullptr) << path;
        char text[16] = {};
        // Asking for 16 bytes and getting 7 shows that the file ends there. The zeroed array
        // supplies the terminator the string comparison needs.
        EXPECT_EQ(std::fread(text, 1, sizeof text, file), 7u);
        EXPECT_STREQ(text, "archive");
        std::fclose(file);
    }
    std::string host;
    // Resolving succeeds although the tail doesn't exist. HALVEN and VAULT2 take their spelling
    // from the disk, while "new" and "deeper.txt" have no match and stay as given.
    ASSERT_EQ(drives::ResolveHostPath("c:\\halven\\vault2\\new\\deeper.txt", host), 0);
    EXPECT_EQ(host, Host("HALVEN/VAULT2/new/deeper.txt").string());
}

// Three directories differ only in case, so this needs a host file system that tells case apart;
// otherwise the three writes would land in one file. The differing contents show which directory
// was chosen.
TEST_F(tcPaths, AnExactMatchWinsOverOtherCases) {
    WriteFile("Data/which", "mixed");
    WriteFile("DATA/which", "upper");
    WriteFile("data/which", "lower");
    const struct {
        const char* path;
        const char* content;
    } cases[] = {
        {"c:\\Data\\which", "mixed"}, {"c:\\DATA\\which", "upper"}, {"c:\\data\\which", "lower"}};
    for (const auto& c : cases) {
        std::string host;
        ASSERT_EQ(drives::ResolveHostPath(c.path, host), 0);
        EXPECT_EQ(ReadFile(host), c.content) << c.path;
    }
}

TEST_F(tcPaths, NewNamesAreCreatedAsGiven) {
    std::filesystem::create_directories(Host("HALVEN"));
    ASSERT_EQ(crt::mkdir("c:\\halven\\Vault2"), 0);
    EXPECT_TRUE(std::filesystem::is_directory(Host("HALVEN/Vault2")));
    FILE* file = crt::fopen("c:\\halven\\vault2\\New File.Txt", "wb");
    ASSERT_NE(file, nullptr);
    std::fclose(file);
    EXPECT_TRUE(std::filesystem::exists(Host("HALVEN/Vault2/New File.Txt")));

    errno = 0;
    EXPECT_EQ(crt::mkdir("c:\\HALVEN\\VAULT2"), -1) << "the same name in another case exists";
    EXPECT_EQ(errno, EEXIST);
    // errno still holds EEXIST from the call before, so finding ENOENT proves that this call set
    // it.
    EXPECT_EQ(crt::mkdir("c:\\missing\\child"), -1);
    EXPECT_EQ(errno, ENOENT);
}

TEST_F(tcPaths, CurrentDirectoryIsKeptInDosFormWithNamesAsOnDisk) {
    std::filesystem::create_directories(Host("HALVEN/VAULT2"));
    char cwd[crt::MAX_PATH_BUFFER];
    ASSERT_NE(crt::getcwd(cwd, sizeof cwd), nullptr);
    EXPECT_STREQ(cwd, "c:\\");

    ASSERT_EQ(crt::chdir("c:\\halven\\vault2"), 0);
    EXPECT_STREQ(crt::getcwd(cwd, sizeof cwd), "c:\\HALVEN\\VAULT2");
    EXPECT_EQ(std::filesystem::current_path(), Host("HALVEN/VAULT2"))
        << "the process's own directory follows, for started programs";

    ASSERT_EQ(crt::chdir(".."), 0);
    EXPECT_STREQ(crt::getcwd(cwd, sizeof cwd), "c:\\HALVEN");
    // Three steps up from c:\HALVEN are two more than exist; the surplus ones stop at the root of
    // the drive instead of failing.
    ASSERT_EQ(crt::chdir("..\\..\\.."), 0);
    EXPECT_STREQ(crt::getcwd(cwd, sizeof cwd), "c:\\");

    ASSERT_EQ(crt::chdir(Host("HALVEN").c_str()), 0) << "a host path";
    EXPECT_STREQ(crt::getcwd(cwd, sizeof cwd), "c:\\HALVEN") << "named by the longest root";
    // The host root lies above the scratch directory, so c: can't name it and the result falls to
    // z:.
    ASSERT_EQ(crt::chdir("/"), 0);
    EXPECT_STREQ(crt::getcwd(cwd, sizeof cwd), "z:\\");
}

TEST_F(tcPaths, FailedChdirKeepsTheCurrentDirectoryAndSaysWhy) {
    WriteFile("file.txt", "x");
    // Clearing the drive first makes q: unmapped whatever mapping was there before.
    drives::ClearDrive('q');
    // The last path is 3 + 257 = 260 characters, one more than the 259 that fit in a path with its
    // terminator. Its error must be about length, not about a missing directory.
    const struct {
        std::string path;
        int error;
    } cases[] = {
        {"c:\\missing", ENOENT},
        {"c:\\file.txt", ENOTDIR},
        {"q:\\", ENOENT},
        {"", ENOENT},
        {"c:\\" + std::string(257, 'a'), ENAMETOOLONG},
    };
    for (const auto& c : cases) {
        errno = 0;
        EXPECT_EQ(crt::chdir(c.path.c_str()), -1) << c.path;
        EXPECT_EQ(errno, c.error) << c.path;
        // The cases run one after another with no chdir back, so a failed call that moved the
        // current directory after all would show here.
        char cwd[crt::MAX_PATH_BUFFER];
        EXPECT_STREQ(crt::getcwd(cwd, sizeof cwd), "c:\\");
    }
    errno = 0;
    EXPECT_EQ(crt::chdir(nullptr), -1);
    EXPECT_EQ(errno, EINVAL);
}

TEST_F(tcPaths, GetcwdNeverWritesPastTheBuffer) {
    std::filesystem::create_directories(Host("HALVEN"));
    ASSERT_EQ(crt::chdir("c:\\halven"), 0);
    // The buffer is larger than either size passed below, so the '#' just past the stated size, at
    // index 9 and then at index 10, reveals an overrun without harming other memory.
    char buffer[16];
    std::memset(buffer, '#', sizeof buffer);
    errno = 0;
    EXPECT_EQ(crt::getcwd(buffer, 9), nullptr) << "\"c:\\HALVEN\" needs 10 characters";
    EXPECT_EQ(errno, ENAMETOOLONG);
    EXPECT_EQ(buffer[0], '\0');
    EXPECT_EQ(buffer[9], '#');
    EXPECT_STREQ(crt::getcwd(buffer, 10), "c:\\HALVEN");
    EXPECT_EQ(buffer[10], '#');
}

TEST_F(tcPaths, EveryOperationRefusesPathsOverTheLimitAndUnmappedDrives) {
    drives::ClearDrive('q');
    const std::string tooLong = "c:\\" + std::string(257, 'n');
    for (const std::string& path : {tooLong, std::string("q:\\x")}) {
        const int expected = path == tooLong ? ENAMETOOLONG : ENOENT;
        crt::finddata_t data;
        errno = 0;
        // Mode "wb" would create a missing file, so ENOENT for q:\x comes from the unmapped drive,
        // not from the absent name.
        EXPECT_EQ(crt::fopen(path.c_str(), "wb"), nullptr);
        EXPECT_EQ(errno, expected);
        errno = 0;
        EXPECT_EQ(crt::mkdir(path.c_str()), -1);
        EXPECT_EQ(errno, expected);
        errno = 0;
        EXPECT_EQ(crt::findfirst((path + "\\*").c_str(), &data), -1);
        EXPECT_EQ(errno, path == tooLong ? ENAMETOOLONG : ENOENT);
        errno = 0;
        EXPECT_EQ(crt::remove(path.c_str()), -1);
        EXPECT_EQ(errno, expected);
    }
}

// Collects the names a search reports, and the directories among them when dirs is not null. A
// multiset hides the order of the directory but keeps a name reported twice visible. A search that
// finds nothing gives an empty set, just like one in a missing directory.
std::multiset<std::string> FindAll(const char* pattern, std::multiset<std::string>* dirs) {
    std::multiset<std::string> names;
    crt::finddata_t data;
    const std::intptr_t handle = crt::findfirst(pattern, &data);
    if (handle == -1)
        return names;
    // findfirst has already filled data with the first entry, so it is stored before findnext
    // overwrites it.
    do {
        names.insert(data.name);
        if (dirs && (data.attrib & crt::A_SUBDIR))
            dirs->insert(data.name);
    } while (crt::findnext(handle, &data) == 0);
    EXPECT_EQ(crt::findclose(handle), 0);
    return names;
}

TEST_F(tcPaths, FindListsNamesAsOnDiskWithDotEntriesAndTheDirectoryAttribute) {
    WriteFile("HALVEN/A.TXT", "12345");
    WriteFile("HALVEN/b.dat", "");
    WriteFile("HALVEN/noext", "");
    std::filesystem::create_directories(Host("HALVEN/SUB"));

    std::multiset<std::string> dirs;
    EXPECT_EQ(FindAll("c:\\halven\\*.*", &dirs),
              (std::multiset<std::string>{".", "..", "A.TXT", "SUB", "b.dat", "noext"}));
    EXPECT_EQ(dirs, (std::multiset<std::string>{".", "..", "SUB"}));

    // "*.*" and "no*.*" also match names without a dot, whereas "*.txt" leaves out the dot
    // entries. A path ending in a backslash has an empty pattern and finds nothing.
    const struct {
        const char* pattern;
        std::multiset<std::string> names;
    } cases[] = {
        {"c:\\halven\\*", {".", "..", "A.TXT", "SUB", "b.dat", "noext"}},
        {"c:\\halven\\*.txt", {"A.TXT"}},
        {"c:\\halven\\?.DAT", {"b.dat"}},
        {"c:\\halven\\NOE?T", {"noext"}},
        {"c:\\halven\\no*.*", {"noext"}},
        {"c:/HALVEN/*.t*", {"A.TXT"}},
        {"c:\\halven\\*.zip", {}},
        {"c:\\missing\\*.*", {}},
        {"c:\\halven\\", {}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(FindAll(c.pattern, nullptr), c.names) << c.pattern;

    ASSERT_EQ(crt::chdir("c:\\halven"), 0);
    EXPECT_EQ(FindAll("*.TXT", nullptr), (std::multiset<std::string>{"A.TXT"})) << "relative";
}

TEST_F(tcPaths, FindGivesSizesAndFailsCleanly) {
    WriteFile("dir/five", "12345");
    crt::finddata_t data;
    // A pattern without wildcards is still a search: it gives one entry, named as on disk, and the
    // next findnext ends with ENOENT.
    const std::intptr_t handle = crt::findfirst("c:\\dir\\FIVE", &data);
    ASSERT_NE(handle, -1);
    EXPECT_STREQ(data.name, "five");
    EXPECT_EQ(data.size, 5u);
    EXPECT_EQ(data.attrib & crt::A_SUBDIR, 0u);
    errno = 0;
    EXPECT_EQ(crt::findnext(handle, &data), -1);
    EXPECT_EQ(errno, ENOENT);
    EXPECT_EQ(crt::findclose(handle), 0);
    EXPECT_EQ(crt::findclose(handle), -1) << "a closed handle is unknown";
    EXPECT_EQ(crt::findnext(handle, &data), -1);

    errno = 0;
    EXPECT_EQ(crt::findfirst("c:\\dir\\*.none", &data), -1);
    EXPECT_EQ(errno, ENOENT);
    errno = 0;
    EXPECT_EQ(crt::findfirst("c:\\nowhere\\*.*", &data), -1);
    EXPECT_EQ(errno, ENOENT);
}

TEST(Makepath, ComposesTheDosWay) {
    // A separator is added only where dir lacks one, and '/' counts as one. The colon and the dot
    // are likewise added only if absent. Without a dir nothing goes between drive and name, giving
    // "d:z.cfg". Null and empty parts are skipped.
    const struct {
        const char *drive, *dir, *fname, *ext, *expected;
    } cases[] = {
        {nullptr, "c:\\halven\\vault2\\", "moor.exe", nullptr, "c:\\halven\\vault2\\moor.exe"},
        {nullptr, "c:\\halven\\vault2", "moor.exe", nullptr, "c:\\halven\\vault2\\moor.exe"},
        {nullptr, "c:/halven/", "moor", "exe", "c:/halven/moor.exe"},
        {"d", "\\halven", "z", ".cfg", "d:\\halven\\z.cfg"},
        {"d:", nullptr, "z", "cfg", "d:z.cfg"},
        {"", "", "", "", ""},
        {nullptr, nullptr, nullptr, nullptr, ""},
    };
    for (const auto& c : cases) {
        char path[crt::MAX_PATH_BUFFER];
        EXPECT_EQ(crt::makepath(path, c.drive, c.dir, c.fname, c.ext), 0);
        EXPECT_STREQ(path, c.expected);
    }
}

TEST(Makepath, RefusesWhatDoesNotFitAndLeavesAnEmptyPath) {
    const std::string dir(250, 'd');
    char path[crt::MAX_PATH_BUFFER + 8];
    std::memset(path, '#', sizeof path);
    // 250 characters, the inserted backslash and 8 more make 259; the 9-character name below makes
    // 260 and is refused.
    EXPECT_EQ(crt::makepath(path, nullptr, dir.c_str(), "12345678", nullptr), 0) << "259 fits";
    EXPECT_EQ(std::strlen(path), 259u);
    // Filling the buffer again wipes the first result, so the '#' at index 1 proves that the
    // refused call wrote just the terminator.
    std::memset(path, '#', sizeof path);
    EXPECT_EQ(crt::makepath(path, nullptr, dir.c_str(), "123456789", nullptr), ENAMETOOLONG);
    EXPECT_EQ(path[0], '\0');
    EXPECT_EQ(path[1], '#');
}

TEST(CaseBlindCompare, OrdersLikeStrcmpOnFoldedLetters) {
    // '[' (0x5B) lies between 'A' (0x41) and 'a' (0x61), so its sorting before "a" shows that
    // letters are folded to lower case. The bytes 0xC4 and 0xE4 stay different: folding covers
    // ASCII letters and not these. A string that is a prefix of the other sorts first.
    const struct {
        const char *a, *b;
        int sign;
    } cases[] = {
        {"TRUE", "true", 0},    {"CheatMode", "cheatmode", 0},
        {"a", "B", -1},         {"B", "a", 1},
        {"abc", "ab", 1},       {"", "", 0},
        {"[", "a", -1},         {"\xC4", "\xE4", -1},
        {"path", "PATHCD", -1},
    };
    // Comparisons promise just the sign of their result, so it is reduced to -1, 0 or 1 before
    // checking.
    const auto sign = [](int v) { return (v > 0) - (v < 0); };
    for (const auto& c : cases) {
        EXPECT_EQ(sign(crt::stricmp(c.a, c.b)), c.sign) << c.a << " / " << c.b;
        EXPECT_EQ(sign(crt::mbsicmp(c.a, c.b)), c.sign) << c.a << " / " << c.b;
        EXPECT_EQ(sign(crt::mbsicmp(reinterpret_cast<const unsigned char*>(c.a),
                                    reinterpret_cast<const unsigned char*>(c.b))),
                  c.sign);
    }
}

TEST(Osver, ReportsTheNtFamily) {
    // Just the top bit of the 16-bit value is tested, so the version number in the other bits may
    // change freely.
    EXPECT_EQ(crt::osver() & 0x8000u, 0u);
}

} // namespace
