// The checks of the paths the user gives: characters, DOS names, the game's drive, lengths.
#include "engine/InstallPaths.h"

#include "copy_test_support.h"
#include "encoder/PackedArchiveWriter.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace {

using engine_test::ScratchDriveTest;
namespace fs = std::filesystem;

// Ends the refusals expected both from CheckDosNames and from NameForTheGame. Whole messages are
// compared, so a change in the wording must be made here and in the engine together.
const std::string RULE = "(1 to 8 letters, digits or _ - ~ ! # $ @ ( ) { } ', optionally a dot and "
                         "1 to 3 more; no blanks).";

TEST(CheckCharacters, RefusesWhatNoLauncherOrDosNameCanCarry) {
    const std::string control = "; no path may hold control characters.";
    const std::string notUtf8 =
        " is not valid UTF-8 text, which the desktop launcher cannot carry.";
    // Each row pairs a path with the whole refusal expected for it, where an empty string means
    // the path is accepted. Inside the quotes of a refusal the offending bytes appear as \xNN, so
    // a line break or a broken sequence never reaches the message raw, while a backslash or a
    // double quote is shown as it is.
    const std::string cases[][2] = {
        {"c:\\halven\\", ""},
        {"d:\\", ""},
        {"", ""},
        {"/tmp/x/halven", ""},
        {"/tmp/caf\xc3\xa9/\xe6\x97\xa5\xf0\x9f\x8e\xae", ""}, // UTF-8 of two, three, four bytes
        {"c:/games/halven", ""},
        {"/tmp/x/a\nb", "--dest '/tmp/x/a\\x0Ab' holds the control character \\x0A" + control},
        {"c:\\a\rb", "--dest 'c:\\a\\x0Db' holds the control character \\x0D" + control},
        {"c:\\a\tb", "--dest 'c:\\a\\x09b' holds the control character \\x09" + control},
        {"c:\\a\x1b[2Jb", "--dest 'c:\\a\\x1B[2Jb' holds the control character \\x1B" + control},
        {"c:\\a\x7f", "--dest 'c:\\a\\x7F' holds the control character \\x7F" + control},
        {"/tmp/a\"b", "--dest '/tmp/a\"b' holds a double quote (\"), which neither the DOSBox "
                      "configuration nor the desktop launcher can carry."},
        {"/tmp/caf\xe9", "--dest '/tmp/caf\\xE9'" + notUtf8},                      // Latin-1
        {"/tmp/\xc3", "--dest '/tmp/\\xC3'" + notUtf8},                            // cut sequence
        {"/tmp/\xc0\xaf", "--dest '/tmp/\\xC0\\xAF'" + notUtf8},                   // overlong '/'
        {"/tmp/\xed\xa0\x80", "--dest '/tmp/\\xED\\xA0\\x80'" + notUtf8},          // surrogate
        {"/tmp/\xf4\x90\x80\x80", "--dest '/tmp/\\xF4\\x90\\x80\\x80'" + notUtf8}, // > U+10FFFF
        {"/tmp/x/back\\slash", "--dest '/tmp/x/back\\slash' is a host path holding a backslash, "
                               "which cannot be part of a DOS name (a host path separates its "
                               "folders with '/')."},
        {"/tmp/x/ends\\", "--dest '/tmp/x/ends\\' is a host path holding a backslash, which "
                          "cannot be part of a DOS name (a host path separates its folders with "
                          "'/')."},
    };
    for (const auto& [path, refusal] : cases) {
        EXPECT_EQ(installpaths::CheckCharacters("--dest", path), refusal) << path;
    }
    // A control character is named before anything else it holds.
    EXPECT_NE(installpaths::CheckCharacters("The CD path", "/a\"\\\x01").find("\\x01"),
              std::string::npos);
}

TEST(CheckNotEmpty, NamesTheBoxOrOption) {
    EXPECT_EQ(installpaths::CheckNotEmpty("--dest", ""),
              "--dest is empty; name the install directory");
    // One backslash is already enough to count as not empty; this check does not judge whether the
    // text names a usable directory.
    EXPECT_EQ(installpaths::CheckNotEmpty("--dest", "\\"), "");
}

TEST(CheckDosNames, NamesTheFirstNameBelowTheRootThatIsNoDosName) {
    // The second column is the single name the refusal must quote. In "My Games\Halvenmoor" both
    // names break the rule, the second with ten letters, and only the first is reported. The other
    // rows each break one part of the rule: a base name over eight characters, an extension over
    // three, a second dot, a dot with nothing behind it, a character outside the list, and bytes
    // outside ASCII.
    const std::string cases[][2] = {
        {"c:\\", ""},
        {"c:\\halven\\", ""},
        {"c:\\GAMES\\HALVEN.GLD\\x~1\\", ""},
        {"c:\\My Games\\Halvenmoor\\", "My Games"},
        {"c:\\games\\halvenmoor\\", "halvenmoor"},
        {"c:\\games\\halven.gold\\", "halven.gold"},
        {"c:\\a.b.c\\", "a.b.c"},
        {"c:\\halven.\\", "halven."},
        {"c:\\a+b\\", "a+b"},
        {"c:\\na\xc3\xafve\\", "na\xc3\xafve"},
    };
    for (const auto& [path, offending] : cases) {
        const std::string expected =
            offending.empty() ? ""
                              : "--dest '" + path + "' cannot be reached by the game in DOS: '" +
                                    offending + "' is not a DOS name " + RULE;
        EXPECT_EQ(installpaths::CheckDosNames("--dest", path), expected) << path;
    }
}

TEST(Printable, EscapesControlsAndBytesOutsideUtf8Only) {
    EXPECT_EQ(installpaths::Printable("c:\\My Games\\caf\xc3\xa9"), "c:\\My Games\\caf\xc3\xa9");
    // A lone E9 is not valid UTF-8 and is escaped, while the C3 A9 pair in the line above is a
    // valid sequence and stays readable.
    EXPECT_EQ(installpaths::Printable("a\nb\x7f\xe9"), "a\\x0Ab\\x7F\\xE9");
}

TEST(CheckPathLengths, NamesThePathItsLengthAndTheLimit) {
    const std::string install = "c:\\halven\\";
    // Pads the install path with x to exactly the wanted length: the path has 10 characters, so
    // created(81) adds 71 and created(10) adds none. A length below 10 would wrap the unsigned
    // subtraction around, so callers must not ask for less.
    const auto created = [&](std::size_t length) {
        return install + std::string(length - install.size(), 'x');
    };
    // The pair holds the path read from the CD first and the path created second. At 81 characters
    // the created path just fits; the next case, one character longer, is refused.
    EXPECT_EQ(installpaths::CheckPathLengths("--dest", install, {"d:\\x", created(81)}), "");
    EXPECT_EQ(installpaths::CheckPathLengths("--dest", install, {"d:\\x", created(82)}),
              "--dest 'c:\\halven\\' is too deep for the game: inside DOSBox it would open '" +
                  created(82) +
                  "' (82 characters), and DOS programs there open paths of at most 81 "
                  "characters.");
    // A path of 260 characters breaks both limits, and the refusal names the 259 of the install
    // itself rather than the 81 of DOS programs.
    EXPECT_EQ(installpaths::CheckPathLengths("--dest", install, {"d:\\x", created(260)}),
              "--dest 'c:\\halven\\' is too deep: the install would create '" + created(260) +
                  "' (260 characters), and a path may hold at most 259 characters.");
    // Three characters of drive and root plus 257 make 260, one too many for a path that is read.
    const std::string read = "d:\\" + std::string(257, 'r');
    EXPECT_EQ(installpaths::CheckPathLengths("--dest", install, {read, created(10)}),
              "The CD path is too deep: the install would read '" + read +
                  "' (260 characters), and a path may hold at most 259 characters.");
    // Dropping the drive letter leaves 259 characters, which pass: only the length is judged here,
    // not the form, and the limit of 81 does not apply to paths that are merely read.
    EXPECT_EQ(installpaths::CheckPathLengths("--dest", install, {read.substr(1), created(10)}), "");
}

/// A CD below t:\cd\ with the copied directories, and an install path below t:\.
class DeepestPaths : public ScratchDriveTest {
protected:
    // The parents are created first, so a test can name a file at any depth; its single byte of
    // content does not matter, since only path lengths are compared.
    void WriteCdFile(const std::string& relative) {
        fs::create_directories(Host("cd/" + relative).parent_path());
        engine_test::WriteHostFile(Host("cd/" + relative), {'x'});
    }
    // Both entries share the same two bytes, because only their names count. The assertion sits in
    // a helper and on failure leaves just the helper, so the calling test would still run on.
    void WriteArchive(const char* first, const char* second) {
        fs::create_directories(Host("cd/halven/vault2"));
        const unsigned char data[] = {'a', 'b'};
        ASSERT_TRUE(CreatePackedArchive(Host("cd/halven/vault2/packed.dat").string().c_str(),
                                        {first, data}, {second, data}));
    }
};

TEST_F(DeepestPaths, TheArchiveEntriesCountBesideTheCopiedFiles) {
    WriteCdFile("halven/a.exe");
    WriteCdFile("data/b.dat");
    WriteArchive("terrain.dat", "abcdefgh.ijk");
    installpaths::tcDeepestPaths deepest = installpaths::FindDeepestPaths("t:\\cd\\", "t:\\hm\\");
    // The entry abcdefgh.ijk has 12 characters against 11 for terrain.dat and 10 for packed.dat,
    // so the deepest created path comes from inside the archive, although no such file lies on the
    // CD.
    EXPECT_EQ(deepest.created, "t:\\hm\\vault2\\abcdefgh.ijk");
    EXPECT_EQ(deepest.read, "t:\\cd\\halven\\vault2\\packed.dat") << "the archive is copied too";

    // A deeper copied file wins; sub-directories are not copied and do not count.
    WriteCdFile("halven/vault2/books/book0001.txt");
    // With 49 characters on the CD side this directory would beat the 38 of book0001.txt if it
    // were counted, so the results below prove that it is passed over.
    fs::create_directories(Host("cd/halven/vault2/maps/a directory never copied"));
    deepest = installpaths::FindDeepestPaths("t:\\cd\\", "t:\\hm\\");
    EXPECT_EQ(deepest.created, "t:\\hm\\vault2\\books\\book0001.txt");
    EXPECT_EQ(deepest.read, "t:\\cd\\halven\\vault2\\books\\book0001.txt");
}

TEST_F(DeepestPaths, AnEmptyOrMissingCdAddsOnlyTheDirectories) {
    // With no files to measure, the fixed directories still count: on the install side the bare
    // directory, on the CD side the search pattern *.* that is longer than the directory alone.
    const installpaths::tcDeepestPaths deepest =
        installpaths::FindDeepestPaths("t:\\nothing\\", "t:\\hm\\");
    EXPECT_EQ(deepest.created, "t:\\hm\\vault2\\books\\");
    EXPECT_EQ(deepest.read, "t:\\nothing\\halven\\vault2\\books\\*.*");
}

/// t: is t/ below the scratch root; out/ beside it is covered by no drive but z:.
class NameForTheGame : public ::testing::Test {
protected:
    void SetUp() override {
        root = testsupport::MakeScratchDirectory("hm_names_");
        ASSERT_FALSE(root.empty());
        fs::create_directories(root / "t");
        fs::create_directories(root / "out");
        // The drives are saved before the first SetDrive, so that the state kept is the one from
        // before this test changed the table.
        saved.emplace();
        ASSERT_TRUE(drives::SetDrive('t', (root / "t").string().c_str(), false));
        ASSERT_EQ(crt::chdir("t:\\"), 0);
        std::string dos;
        // Asks which drive names out/ on this machine. The tests need a folder that z: alone
        // covers, so they are skipped where another drive reaches the scratch directory.
        ASSERT_EQ(drives::HostToDos(drives::Table(), (root / "out").string(), dos), 0);
        if (dos[0] != 'z') {
            GTEST_SKIP() << "a drive other than z: covers " << root;
        }
    }
    void TearDown() override {
        // The saved drives are let go while the directory behind t: still exists; the scratch tree
        // is removed only afterwards.
        saved.reset();
        testsupport::RemoveScratchDirectory(root);
    }

    fs::path root;
    // Optional, so that saving happens at a chosen point in SetUp and is undone at a chosen point
    // in TearDown, instead of with the fixture's own lifetime.
    std::optional<testsupport::tcSavedDrives> saved;
};

TEST_F(NameForTheGame, DrivePathsAreQualifiedAndChecked) {
    const std::string cases[][3] = {
        // given, named, refused name
        {"t:\\games\\halven", "t:\\games\\halven\\", ""},
        {"t:/games/./x/../halven/", "t:\\games\\halven\\", ""},
        {"games", "t:\\games\\", ""},
        {(root / "t" / "games").string(), "t:\\games\\", ""},
        {"t:\\My Games\\halven", "", "My Games"},
        {(root / "t" / "Long Name" / "halven").string(), "", "Long Name"},
    };
    for (const auto& [given, named, refused] : cases) {
        // NameForTheGame rewrites its argument in place and returns the refusal, so it works on a
        // copy and the given text stays available for comparison.
        std::string path = given;
        const std::string reason = installpaths::NameForTheGame("--dest", path);
        if (refused.empty()) {
            EXPECT_EQ(reason, "") << given;
            EXPECT_EQ(path, named) << given;
        } else {
            // The refusal quotes the path as the user gave it, even for a host path that was first
            // turned into one on t:, while the offending name is the one below the drive's root.
            EXPECT_EQ(reason, "--dest '" + given + "' cannot be reached by the game in DOS: '" +
                                  refused + "' is not a DOS name " + RULE);
            EXPECT_EQ(path, given) << "a refused path is left as given";
        }
    }
}

TEST_F(NameForTheGame, AFolderOnlyZCoversGetsALetterOfItsOwnOnce) {
    // Taken before the call, as the letter the new drive is expected to get; 0 would mean that
    // none is free.
    const char letter = drives::Table().FirstFree('e');
    ASSERT_NE(letter, 0);
    std::string path = (root / "out" / "halven").string();
    ASSERT_EQ(installpaths::NameForTheGame("--dest", path), "");
    EXPECT_EQ(path, std::string(1, letter) + ":\\halven\\");
    ASSERT_NE(drives::Table().Find(letter), nullptr);
    // The new drive is rooted at out/, the folder that exists, and the missing halven remains as
    // the name below it.
    EXPECT_EQ(drives::Table().Find(letter)->root, (root / "out").string());

    // Named on z: (as the folder browser names it), the same folder keeps that letter.
    std::string onZ;
    ASSERT_EQ(drives::HostToDos(drives::Table(), root.string(), onZ), 0);
    ASSERT_EQ(onZ[0], 'z');
    path = onZ + "\\out\\halven\\";
    ASSERT_EQ(installpaths::NameForTheGame("--dest", path), "");
    EXPECT_EQ(path, std::string(1, letter) + ":\\halven\\");
    EXPECT_EQ(drives::Table().FirstFree('e'), drives::Table().FirstFree(letter));
}

TEST_F(NameForTheGame, NoFreeLetterIsRefused) {
    // Each pass takes the letter it was just given, so the search moves on until FirstFree returns
    // 0. All of them point at t/, so none covers out/. The assertion also ends the loop: a
    // SetDrive that failed would leave the same letter free forever.
    for (char letter = drives::Table().FirstFree('e'); letter != 0;
         letter = drives::Table().FirstFree('e')) {
        ASSERT_TRUE(drives::SetDrive(letter, (root / "t").string().c_str(), false));
    }
    const std::string given = (root / "out" / "halven").string();
    std::string path = given;
    EXPECT_EQ(installpaths::NameForTheGame("--dest", path),
              "--dest '" + given +
                  "' is outside every drive the game can see, and no drive letter from e: to y: "
                  "is free to name it.");
    EXPECT_EQ(path, given);
}

/// The install folder is made sure of before the install: asked about (on the Paths page) or
/// created without a question (on the command line), and never created against a no.
class InstallFolder : public ScratchDriveTest {};

TEST_F(InstallFolder, IsCreatedOnlyWhenMissingAndNotRefused) {
    std::vector<std::string> asked;
    // Builds a callback with a fixed reply that also records each question, so the test can check
    // both whether it was asked and with which words.
    const auto answer = [&asked](bool yes) {
        return [&asked, yes](const std::string& question) {
            asked.push_back(question);
            return yes;
        };
    };
    fs::create_directories(Host("there"));
    // The callback would say no, so READY shows that the reply was never needed.
    EXPECT_EQ(installpaths::PrepareInstallFolder("t:\\there\\", answer(false)),
              installpaths::tcFolderOutcome::READY);
    EXPECT_TRUE(asked.empty()) << "an existing folder needs no question";

    EXPECT_EQ(installpaths::PrepareInstallFolder("t:\\new\\halven\\", answer(false)),
              installpaths::tcFolderOutcome::DECLINED);
    // Two levels are missing, new and halven, yet there is one question, and it names the full
    // path.
    EXPECT_EQ(asked, std::vector<std::string>{"The directory 't:\\new\\halven\\' does not "
                                              "exist.  Do you wish to create it now?"});
    // Checks the upper level, since a parent created before the question would otherwise go
    // unnoticed.
    EXPECT_FALSE(fs::exists(Host("new"))) << "a no creates nothing";

    EXPECT_EQ(installpaths::PrepareInstallFolder("t:\\new\\halven\\", answer(true)),
              installpaths::tcFolderOutcome::READY);
    EXPECT_TRUE(fs::is_directory(Host("new/halven")));

    // Without a callback there is nobody to ask, and the missing levels are created straight away.
    EXPECT_EQ(installpaths::PrepareInstallFolder("t:\\unasked\\halven\\", nullptr),
              installpaths::tcFolderOutcome::READY);
    EXPECT_TRUE(fs::is_directory(Host("unasked/halven")));
}

TEST_F(InstallFolder, AFileInTheWayFailsWithTheReasonRecorded) {
    // A regular file stands where a parent directory is needed, so halven cannot be created below
    // it. The step must report FAILED with an error recorded and leave the file in place.
    engine_test::WriteHostFile(Host("file"), {'x'});
    EXPECT_EQ(installpaths::PrepareInstallFolder("t:\\file\\halven\\", nullptr),
              installpaths::tcFolderOutcome::FAILED);
    EXPECT_FALSE(engine_test::LastError().empty());
    EXPECT_TRUE(fs::is_regular_file(Host("file")));
}

} // namespace
