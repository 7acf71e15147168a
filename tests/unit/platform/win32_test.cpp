// Drive types, file copies, the performance counter and the desktop folder on real files.
#include "platform/win32.h"
#include "tests/unit/platform/scratch_drive.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>

namespace {

namespace fs = std::filesystem;

using tcWin32 = tcScratchDrive;

// Prepares one letter per outcome: k: is a CD drive with its folder in place, j: is a CD drive
// whose folder has gone, and q: has no mapping at all.
TEST_F(tcWin32, DriveTypesFollowTheDriveTable) {
    fs::create_directories(Host("cd"));
    fs::create_directories(Host("gone"));
    ASSERT_TRUE(drives::SetDrive('k', Host("cd").c_str(), true));
    ASSERT_TRUE(drives::SetDrive('j', Host("gone").c_str(), true));
    // Removed after the mapping, so j: stays in the table with nothing behind it. Its CD flag
    // alone must not yield DRIVE_CDROM.
    fs::remove(Host("gone"));
    drives::ClearDrive('q');
    // A root may be written in either case, with a slash, a backslash or neither. A path below the
    // root, an empty string and a lone backslash do not name a drive root and give
    // DRIVE_NO_ROOT_DIR.
    const struct {
        const char* root;
        win32::UINT type;
    } cases[] = {
        {"k:\\", win32::DRIVE_CDROM},
        {"K:\\", win32::DRIVE_CDROM},
        {"k:", win32::DRIVE_CDROM},
        {"k:/", win32::DRIVE_CDROM},
        {"c:\\", win32::DRIVE_FIXED},
        {"z:\\", win32::DRIVE_FIXED},
        {"q:\\", win32::DRIVE_NO_ROOT_DIR},
        {"j:\\", win32::DRIVE_NO_ROOT_DIR},
        {"k:\\sub", win32::DRIVE_NO_ROOT_DIR},
        {"", win32::DRIVE_NO_ROOT_DIR},
        {"\\", win32::DRIVE_NO_ROOT_DIR},
    };
    for (const auto& c : cases)
        EXPECT_EQ(win32::GetDriveTypeA(c.root), c.type) << c.root;
    EXPECT_EQ(win32::GetDriveTypeA(nullptr), win32::DRIVE_FIXED) << "the current drive, c:";
    // The drive table belongs to the drives namespace, not to this test, so the letters added here
    // are taken out again.
    drives::ClearDrive('k');
    drives::ClearDrive('j');
}

TEST_F(tcWin32, MapCdDriveTakesTheFirstFreeLettersFromD) {
    fs::create_directories(Host("image one"));
    fs::create_directories(Host("image two"));
    // Asked of the table instead of fixed as 'd', because the answer depends on the letters
    // already mapped. Zero means that no letter is free.
    const char expected = drives::Table().FirstFree('d');
    ASSERT_NE(expected, 0);
    const char first = drives::MapCdDrive(Host("image one").c_str());
    EXPECT_EQ(first, expected);
    const char second = drives::MapCdDrive(Host("image two").c_str());
    // Not compared with first + 1: the next letter may be taken, and the mapping then goes further
    // along the alphabet.
    EXPECT_GT(second, first);
    EXPECT_EQ(win32::GetDriveTypeA(std::string{first, ':', '\\'}.c_str()), win32::DRIVE_CDROM);
    std::string host;
    // The file x does not exist. Resolving a path needs the drive to be mapped, not the file to be
    // there, and returns 0 on success.
    ASSERT_EQ(drives::ResolveHostPath(std::string{second, ':', '\\', 'x'}.c_str(), host), 0);
    EXPECT_EQ(host, Host("image two/x").string());
    // A folder that does not exist gets no letter, and 0 is returned in place of one.
    EXPECT_EQ(drives::MapCdDrive(Host("no such dir").c_str()), 0);
    drives::ClearDrive(first);
    drives::ClearDrive(second);
}

TEST_F(tcWin32, CopyFileCopiesContentsAndPermissionBitsAndReplaces) {
    WriteFile("HALVEN/HAL213.EXE", "patch program");
    fs::permissions(Host("HALVEN/HAL213.EXE"), fs::perms(0750));
    // The old content has 22 characters and the new one 13, so a copy that wrote over the old file
    // without cutting it would leave a visible tail.
    WriteFile("inst/hal213.exe", "old and longer content");
    // The source was made in capitals and is named here in small letters, so the copy also depends
    // on the lookup ignoring case.
    ASSERT_EQ(win32::CopyFileA("c:\\halven\\hal213.exe", "c:\\inst\\hal213.exe", win32::FALSE),
              win32::TRUE);
    EXPECT_EQ(ReadFile(Host("inst/hal213.exe")), "patch program");
    EXPECT_EQ(fs::status(Host("inst/hal213.exe")).permissions(), fs::perms(0750));
    // With no file of that name yet, the copy takes the spelling of the call: New.exe keeps its
    // capital on the host.
    ASSERT_EQ(win32::CopyFileA("c:\\halven\\hal213.exe", "c:\\inst\\New.exe", win32::FALSE),
              win32::TRUE);
    EXPECT_EQ(ReadFile(Host("inst/New.exe")), "patch program");
    EXPECT_EQ(std::distance(fs::directory_iterator(Host("inst")), fs::directory_iterator()), 2)
        << "no temporary file is left";
}

TEST_F(tcWin32, CopyFileFailuresLeaveTheDestinationAlone) {
    WriteFile("src.bin", "new");
    WriteFile("dst.bin", "kept");
    // A successful call need not clear errno, so it is zeroed before each call whose error code is
    // checked. Otherwise a value left by an earlier failure could pass the test.
    errno = 0;
    // TRUE as the last argument forbids replacing an existing file. The later calls pass FALSE, so
    // their failures come from the source or the folder.
    EXPECT_EQ(win32::CopyFileA("c:\\src.bin", "c:\\dst.bin", win32::TRUE), win32::FALSE);
    EXPECT_EQ(errno, EEXIST);
    EXPECT_EQ(ReadFile(Host("dst.bin")), "kept");
    errno = 0;
    EXPECT_EQ(win32::CopyFileA("c:\\missing.bin", "c:\\dst.bin", win32::FALSE), win32::FALSE);
    EXPECT_EQ(errno, ENOENT);
    EXPECT_EQ(ReadFile(Host("dst.bin")), "kept");
    errno = 0;
    // The missing destination folder is an error; the copy does not create it.
    EXPECT_EQ(win32::CopyFileA("c:\\src.bin", "c:\\nodir\\dst.bin", win32::FALSE), win32::FALSE);
    EXPECT_EQ(errno, ENOENT);
    fs::create_directories(Host("adir"));
    EXPECT_EQ(win32::CopyFileA("c:\\adir", "c:\\dst.bin", win32::FALSE), win32::FALSE);
    EXPECT_EQ(ReadFile(Host("dst.bin")), "kept");
    // The three entries are src.bin, dst.bin and adir. A temporary file left by a failed copy, or
    // a created nodir, would raise the count.
    EXPECT_EQ(std::distance(fs::directory_iterator(root_), fs::directory_iterator()), 3);
}

// The patch copy: a FIFO in the source's place is refused at once, not waited on.
TEST_F(tcWin32, CopyFileRefusesAFifoWithoutWaiting) {
    // Nothing opens this FIFO for writing, so a plain blocking open for reading would hang the
    // test instead of failing it.
    ASSERT_EQ(std::system(("mkfifo " + Host("hal213.exe").string()).c_str()), 0);
    errno = 0;
    EXPECT_EQ(win32::CopyFileA("c:\\hal213.exe", "c:\\copy.exe", win32::FALSE), win32::FALSE);
    EXPECT_EQ(errno, ESPIPE);
    // The refusal must come before the destination is made, or at least leave no empty file
    // behind.
    EXPECT_FALSE(fs::exists(Host("copy.exe")));
}

// A link at the destination's name is replaced by the copy; the file it points to is never
// written, nor created when it is missing.
TEST_F(tcWin32, CopyFileReplacesALinkInsteadOfWritingThroughIt) {
    WriteFile("halven/hal213.exe", "patch program");
    WriteFile("outside/victim.exe", "not to be touched");
    fs::create_directories(Host("inst"));
    fs::create_symlink(Host("outside/victim.exe"), Host("inst/hal213.exe"));
    // The second link dangles. Opening it for writing with creation allowed would make missing.exe
    // in the outside folder, which is checked at the end.
    fs::create_symlink(Host("outside/missing.exe"), Host("inst/other.exe"));

    for (const char* destination : {"c:\\inst\\hal213.exe", "c:\\inst\\other.exe"}) {
        SCOPED_TRACE(destination);
        ASSERT_EQ(win32::CopyFileA("c:\\halven\\hal213.exe", destination, win32::FALSE),
                  win32::TRUE);
    }

    for (const char* name : {"inst/hal213.exe", "inst/other.exe"}) {
        // Checked apart from the contents: ReadFile follows links, so a copy written through the
        // link would read back just the same.
        EXPECT_FALSE(fs::is_symlink(Host(name))) << name;
        EXPECT_EQ(ReadFile(Host(name)), "patch program") << name;
    }
    EXPECT_EQ(ReadFile(Host("outside/victim.exe")), "not to be touched");
    EXPECT_FALSE(fs::exists(Host("outside/missing.exe")));
}

TEST(PerformanceCounter, IsMonotonicInNanoseconds) {
    win32::LARGE_INTEGER frequency, first, second;
    ASSERT_TRUE(win32::QueryPerformanceFrequency(&frequency));
    // One tick is one nanosecond, so a difference of 1500 ticks is 1.5 microseconds.
    EXPECT_EQ(frequency.QuadPart, 1000000000);
    ASSERT_TRUE(win32::QueryPerformanceCounter(&first));
    ASSERT_TRUE(win32::QueryPerformanceCounter(&second));
    // Equality is allowed, since two readings close together may fall on the same tick.
    EXPECT_GE(second.QuadPart, first.QuadPart);
    EXPECT_GT(first.QuadPart, 0);
    EXPECT_FALSE(win32::QueryPerformanceCounter(nullptr));
}

// Makes the scratch root the home folder, so that a desktop found there has a c: name. The
// environment belongs to the whole process, so both variables are saved first and put back
// afterwards. XDG_CONFIG_HOME starts out unset, which makes the lookup fall back to .config under
// HOME.
class tcDesktop : public tcScratchDrive {
protected:
    void SetUp() override {
        tcScratchDrive::SetUp();
        Save("HOME", savedHome_);
        Save("XDG_CONFIG_HOME", savedConfig_);
        ::setenv("HOME", root_.c_str(), 1);
        ::unsetenv("XDG_CONFIG_HOME");
    }
    // Undoes SetUp in reverse: HOME stops pointing into the scratch folder before the base class
    // tears down.
    void TearDown() override {
        Restore("HOME", savedHome_);
        Restore("XDG_CONFIG_HOME", savedConfig_);
        tcScratchDrive::TearDown();
    }
    // The slot stays empty if the variable is not set, which Restore needs to tell unset from set
    // to an empty text. The value is copied, as the pointer from getenv may not outlive a later
    // setenv.
    static void Save(const char* name, std::optional<std::string>& slot) {
        if (const char* value = std::getenv(name))
            slot = value;
    }
    static void Restore(const char* name, const std::optional<std::string>& slot) {
        if (slot)
            ::setenv(name, slot->c_str(), 1);
        else
            ::unsetenv(name);
    }
    static std::string Desktop(win32::BOOL* ok) {
        char path[win32::MAX_PATH];
        // Filled with a non-zero character, so an empty result on failure shows that the call
        // itself terminated the buffer.
        std::memset(path, '#', sizeof path);
        *ok = win32::SHGetSpecialFolderPathA(nullptr, path, win32::CSIDL_DESKTOP, win32::FALSE);
        return path;
    }
    std::optional<std::string> savedHome_, savedConfig_;
};

TEST_F(tcDesktop, FollowsUserDirsElseDesktopAndNeverCreatesIt) {
    win32::BOOL ok = win32::TRUE;
    EXPECT_EQ(Desktop(&ok), "");
    EXPECT_FALSE(ok) << "no ~/Desktop";
    EXPECT_FALSE(fs::exists(Host("Desktop"))) << "not created";

    fs::create_directories(Host("Desktop"));
    EXPECT_EQ(Desktop(&ok), "c:\\Desktop");
    EXPECT_TRUE(ok);

    // From here on ~/Desktop exists, yet the entry in the file takes precedence: while the folder
    // it names is missing, the call fails and does not fall back to ~/Desktop.
    WriteFile(".config/user-dirs.dirs",
              "# written by xdg-user-dirs-update\nXDG_DOWNLOAD_DIR=\"$HOME/Downloads\"\n"
              "XDG_DESKTOP_DIR=\"$HOME/Schreib tisch\"\n");
    EXPECT_EQ(Desktop(&ok), "");
    EXPECT_FALSE(ok) << "the named folder is missing";
    fs::create_directories(Host("Schreib tisch"));
    EXPECT_EQ(Desktop(&ok), "c:\\Schreib tisch");
    EXPECT_TRUE(ok);

    fs::create_directories(Host("cfg"));
    // This entry has a full path instead of $HOME. The older .config file still names "Schreib
    // tisch", so the result c:\abs shows that XDG_CONFIG_HOME decides which file is read.
    WriteFile("cfg/user-dirs.dirs", "XDG_DESKTOP_DIR=\"" + Host("abs").string() + "\"\n");
    fs::create_directories(Host("abs"));
    ::setenv("XDG_CONFIG_HOME", Host("cfg").c_str(), 1);
    EXPECT_EQ(Desktop(&ok), "c:\\abs");
    EXPECT_TRUE(ok);

    // 200 + 1 + 100 makes 301 characters, 304 with "c:\" in front, while MAX_PATH leaves room for
    // 259 and the final zero. Two parts are needed because one file name of that length is over
    // the usual host limit of 255. The folder does exist, so the length is the one reason to
    // refuse it.
    const std::string deep = std::string(200, 'a') + "/" + std::string(100, 'b');
    fs::create_directories(Host(deep));
    WriteFile("cfg/user-dirs.dirs", "XDG_DESKTOP_DIR=\"$HOME/" + deep + "\"\n");
    EXPECT_EQ(Desktop(&ok), "") << "a DOS name over 259 characters is refused";
    EXPECT_FALSE(ok);

    char path[win32::MAX_PATH];
    EXPECT_FALSE(win32::SHGetSpecialFolderPathA(nullptr, path, 0x0005, win32::TRUE))
        << "only the desktop is known";
}

} // namespace
