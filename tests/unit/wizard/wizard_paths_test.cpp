// The Select Paths page on its own: the CD search, the checks on Next, and Browse.
#include "wizard_fixture.h"

#include "tests/support/scratch.h"

#include <deque>
#include <iterator>

namespace {

// Drives the paths page directly, without the backdrop or its page chain. Tests call EnterPage,
// SavePage and ValidatePage themselves, in the order in which they want them.
class PathsPage : public tcWizardTest {
protected:
    void SetUp() override {
        tcWizardTest::SetUp();
        // The page works on this record through a pointer, so a test can set the stored paths
        // before a call and read them after it.
        page.settings = &settings;
        ASSERT_TRUE(page.Create(IDD_PATHS));
    }

    // Gives what the user sees in a box, which can differ from the stored path until SavePage or
    // EnterPage brings them together.
    std::string BoxText(int id) { return backend.Control(page.m_hWnd, id)->text; }

    // Declared before page and so destroyed after it; the pointer held by the page stays valid for
    // the page's whole life.
    InstallSettings settings;
    CPathsPage page;
};

// The CD search over the drive table.
struct SearchCase {
    // Becomes the end of the test's name, so it must be unique in the table and made of letters,
    // digits and underscores.
    const char* name;
    struct Drive {
        char letter;
        // Without this mark the search passes the drive over, even if it holds the probe file.
        bool cdrom;
        // Whether install.scr lies in the root of the drive, which is what the search looks for.
        bool hasProbe;
    };
    std::vector<Drive> drives;
    const char* before; ///< cdPath before the search
    const char* found;  ///< cdPath after it
};

class CdSearch : public PathsPage, public ::testing::WithParamInterface<SearchCase> {};

TEST_P(CdSearch, FirstCdDriveWithTheProbeFileAmongAToL) {
    const SearchCase& c = GetParam();
    for (const SearchCase::Drive& drive : c.drives) {
        // Each drive gets a scratch folder of its own, so a probe file is seen through one letter
        // only.
        const std::string dir = std::string("drive_") + drive.letter;
        fs::create_directories(Host(dir));
        if (drive.hasProbe) {
            WriteFile(dir + "/install.scr");
        }
        ASSERT_TRUE(drives::SetDrive(drive.letter, Host(dir).string().c_str(), drive.cdrom));
    }
    // Set before the search to show what a failed search leaves behind: with a CD drive but no
    // probe file, "x:\" stays "x:\".
    settings.cdPath = c.before;
    // The first EnterPage does the search, stores its result and then fills the boxes from the
    // settings. It returns true even when no CD was found.
    EXPECT_TRUE(page.EnterPage());
    EXPECT_TRUE(page.cdSearchDone);
    // With e: and b: both fit and e: listed first, the result is b:\, as the letter decides and
    // not the order of mapping.
    EXPECT_EQ(settings.cdPath, c.found);
    EXPECT_EQ(BoxText(IDC_CD_PATH_EDIT), c.found);
    EXPECT_EQ(BoxText(IDC_INSTALL_PATH_EDIT), "c:\\halven\\");
    const auto& shown = backend.Find(page.m_hWnd)->showCommands;
    EXPECT_EQ(shown, std::vector<int>{SW_SHOWNORMAL}) << "the page is shown during the search";
}

// The last two rows pin the end of the range: the same drive is found as l: and ignored as m:. The
// g: row shows that the probe file alone is not enough on a drive that is no CD drive.
INSTANTIATE_TEST_SUITE_P(
    Drives, CdSearch,
    ::testing::Values(
        SearchCase{"NoCdDrive", {}, "", ""},
        SearchCase{"NoCdKeepsThePreviousPath", {{'d', true, false}}, "x:\\", "x:\\"},
        SearchCase{
            "CdWithoutProbeIsPassedOver", {{'d', true, false}, {'f', true, true}}, "", "f:\\"},
        SearchCase{
            "FirstInAlphabeticalOrderWins", {{'e', true, true}, {'b', true, true}}, "", "b:\\"},
        SearchCase{"FixedDriveWithProbeIsNoCd", {{'g', false, true}}, "", ""},
        SearchCase{"DriveLIsTheLastSearched", {{'l', true, true}}, "", "l:\\"},
        SearchCase{"DriveMIsNeverSearched", {{'m', true, true}}, "", ""}),
    [](const ::testing::TestParamInfo<SearchCase>& param) {
        return std::string(param.param.name);
    });

TEST_F(PathsPage, SearchRunsOnceAndLaterVisitsRefillFromSettings) {
    MapCd('e', "cd_e");
    WriteFile("cd_e/install.scr");
    page.EnterPage();
    EXPECT_EQ(settings.cdPath, "e:\\");

    MapCd('b', "cd_b"); // a better drive appears: a second search would take it
    WriteFile("cd_b/install.scr");
    // Never saved, so the second EnterPage must overwrite it with the stored path.
    backend.TypeText(page.m_hWnd, IDC_CD_PATH_EDIT, "typed");
    // Changed in the record alone, to show that a later visit still copies both paths into the
    // boxes although the search is skipped.
    settings.installPath = "c:\\games\\";
    page.EnterPage();
    EXPECT_EQ(settings.cdPath, "e:\\");
    EXPECT_EQ(BoxText(IDC_CD_PATH_EDIT), "e:\\");
    EXPECT_EQ(BoxText(IDC_INSTALL_PATH_EDIT), "c:\\games\\");
}

// The checks on Next, after SavePage has copied the boxes.
struct ValidateCase {
    const char* name;
    // Typed into the box after passing through Dos, like the CD text below.
    const char* installBox;
    const char* cdBox;
    // Answers in the order of the boxes. A case must use up its whole list, so an answer for a box
    // that does not appear fails the test.
    std::deque<int> answers;
    // What ValidatePage answers: true lets Next go on, false keeps the page.
    bool result;
    std::vector<std::string> boxes; ///< "caption|text" of each box shown
    const char* installPath;        ///< as stored
    const char* cdPath;             ///< as stored
    const char* createdDir;         ///< scratch folder that exists afterwards, or ""
    const char* missingDir;         ///< scratch folder that must not exist, or ""
};

// Shared by the cases whose install path ends up as c:\new\, the relative "new" among them. The
// caption and text are joined by a bar, as the test builds them from the records.
const char* const CREATE_NEW =
    "Create Path|The directory 'c:\\new\\' does not exist.  Do you wish to create it now?";
const char* const CD_INVALID = "Error|The Halvenmoor CD path is not valid!";

class Validate : public PathsPage, public ::testing::WithParamInterface<ValidateCase> {};

// Takes one row through SavePage and ValidatePage, then compares the boxes shown, the stored paths
// and the folders on disk. The install directory is dealt with before the archive, so a refused CD
// path can follow a folder that has just been created.
TEST_P(Validate, InstallDirectoryThenArchive) {
    const ValidateCase& c = GetParam();
    WriteFile("cd/halven/vault2/packed.dat");
    MapCd('e', "cd");
    // A plain file where the CreationFails case needs a folder, so c:\blocker.txt\sub cannot be
    // created.
    WriteFile("c/blocker.txt");
    backend.TypeText(page.m_hWnd, IDC_INSTALL_PATH_EDIT, Dos(c.installBox).c_str());
    backend.TypeText(page.m_hWnd, IDC_CD_PATH_EDIT, Dos(c.cdBox).c_str());
    backend.messageBoxAnswers = c.answers;

    // Saving succeeds even for text that is refused afterwards. It only completes and stores the
    // paths; judging them is left to ValidatePage.
    EXPECT_TRUE(page.SavePage());
    EXPECT_EQ(page.ValidatePage(), c.result);

    std::vector<std::string> boxes;
    for (const ui::tcMessageBoxRecord& box : backend.messageBoxes) {
        boxes.push_back(box.caption + "|" + box.text);
        EXPECT_EQ(box.owner, page.m_hWnd);
        // Only the question about creating the folder offers Yes and No; the errors are plain
        // warnings with nothing to choose.
        EXPECT_EQ(box.type,
                  box.caption == "Create Path" ? MB_ICONQUESTION | MB_YESNO : MB_ICONWARNING);
    }
    std::vector<std::string> expected;
    for (const std::string& box : c.boxes) {
        // The expected texts pass through Dos just as the typed ones did, so both sides name paths
        // in the same form.
        expected.push_back(Dos(box));
    }
    EXPECT_EQ(boxes, expected);
    EXPECT_TRUE(backend.messageBoxAnswers.empty()) << "every scripted answer was asked for";
    // Saving closes a path with a backslash: "c:\new" is stored as "c:\new\", "c:" as "c:\" and an
    // empty box as "\". The last is why an empty box needs its own refusal.
    EXPECT_EQ(settings.installPath, Dos(c.installPath));
    // The CD path is completed in the same way, also when the install path is the one refused.
    EXPECT_EQ(settings.cdPath, Dos(c.cdPath));
    if (*c.createdDir != '\0') {
        EXPECT_TRUE(fs::is_directory(Host(c.createdDir)));
    }
    // Guards the cases answered No or refused for their text: the folder must not have been made
    // before the refusal.
    if (*c.missingDir != '\0') {
        EXPECT_FALSE(fs::exists(Host(c.missingDir)));
    }
}

// Faulty text in either box is refused before any question, so EscapeInTheCdBox leaves c:\new
// uncreated, while CdWithoutArchiveKeepsTheNewDirectory asks, creates and then fails. The depth
// cases sit on either side of the limit: "c:\" is 3 characters, six folders of 8 with their
// backslashes 54, "dir007\" 7 and "vault2\packed.dat" 17, together 81, which passes; "dir0007"
// makes 82. What counts is the deepest file the game opens, not the install path itself.
INSTANTIATE_TEST_SUITE_P(
    Table, Validate,
    ::testing::Values(
        ValidateCase{
            "ExistingDirectoryAndCd", "c:\\", "e:\\", {}, true, {}, "c:\\", "e:\\", "", ""},
        ValidateCase{"MissingDirectoryAnsweredNo",
                     "c:\\new",
                     "e:\\",
                     {IDNO},
                     false,
                     {CREATE_NEW},
                     "c:\\new\\",
                     "e:\\",
                     "",
                     "c/new"},
        ValidateCase{"MissingDirectoryAnsweredYes",
                     "c:\\new",
                     "e:\\",
                     {IDYES},
                     true,
                     {CREATE_NEW},
                     "c:\\new\\",
                     "e:\\",
                     "c/new",
                     ""},
        ValidateCase{"CreationFails",
                     "c:\\blocker.txt\\sub",
                     "e:\\",
                     {IDYES},
                     false,
                     {"Create Path|The directory 'c:\\blocker.txt\\sub\\' does not exist.  Do you "
                      "wish to create it now?",
                      "Error|Error creating the directory!"},
                     "c:\\blocker.txt\\sub\\",
                     "e:\\",
                     "",
                     ""},
        ValidateCase{"CdWithoutArchiveKeepsTheNewDirectory",
                     "c:\\new",
                     "c:\\",
                     {IDYES},
                     false,
                     {CREATE_NEW, CD_INVALID},
                     "c:\\new\\",
                     "c:\\",
                     "c/new",
                     ""},
        ValidateCase{"EmptyInstallBoxIsRefused",
                     "",
                     "",
                     {},
                     false,
                     {"Error|The install path is empty; name the install directory"},
                     "\\",
                     "\\",
                     "",
                     ""},
        ValidateCase{"RelativeInstallPathIsNamedFromTheCurrentDirectory",
                     "new",
                     "e:\\",
                     {IDYES},
                     true,
                     {CREATE_NEW},
                     "c:\\new\\",
                     "e:\\",
                     "c/new",
                     ""},
        ValidateCase{"LineBreakInTheInstallBox",
                     "c:\\new\nline",
                     "e:\\",
                     {},
                     false,
                     {"Error|The install path 'c:\\new\\x0Aline' holds the control character "
                      "\\x0A; no path may hold control characters."},
                     "c:\\new\nline\\",
                     "e:\\",
                     "",
                     "c/new\nline"},
        ValidateCase{"EscapeInTheCdBox",
                     "c:\\new",
                     "e:\\\x1b[2J",
                     {},
                     false,
                     {"Error|The CD path 'e:\\\\x1B[2J' holds the control character \\x1B; no "
                      "path may hold control characters."},
                     "c:\\new\\",
                     "e:\\\x1b[2J\\",
                     "",
                     "c/new"},
        ValidateCase{"QuoteInTheInstallBox",
                     "c:\\a\"b",
                     "e:\\",
                     {},
                     false,
                     {"Error|The install path 'c:\\a\"b' holds a double quote (\"), which neither "
                      "the DOSBox configuration nor the desktop launcher can carry."},
                     "c:\\a\"b\\",
                     "e:\\",
                     "",
                     "c/a\"b"},
        ValidateCase{"NameThatIsNotUtf8",
                     "c:\\caf\xe9",
                     "e:\\",
                     {},
                     false,
                     {"Error|The install path 'c:\\caf\\xE9' is not valid UTF-8 text, which the "
                      "desktop launcher cannot carry."},
                     "c:\\caf\xe9\\",
                     "e:\\",
                     "",
                     "c/caf\xe9"},
        ValidateCase{
            "LongNameTheGameCannotReach",
            "c:\\My Games\\halven",
            "e:\\",
            {},
            false,
            {"Error|The install path 'c:\\My Games\\halven\\' cannot be reached by the "
             "game in DOS: 'My Games' is not a DOS name (1 to 8 letters, digits or _ - ~ ! "
             "# $ @ ( ) { } ', optionally a dot and 1 to 3 more; no blanks)."},
            "c:\\My Games\\halven\\",
            "e:\\",
            "",
            "c/My Games"},
        ValidateCase{"DeepestFileFitsTheGameExactly",
                     "c:\\dir00001\\dir00002\\dir00003\\dir00004\\dir00005\\dir00006\\dir007",
                     "e:\\",
                     {IDYES},
                     true,
                     {"Create Path|The directory 'c:\\dir00001\\dir00002\\dir00003\\dir00004\\"
                      "dir00005\\dir00006\\dir007\\' does not exist.  Do you wish to create it "
                      "now?"},
                     "c:\\dir00001\\dir00002\\dir00003\\dir00004\\dir00005\\dir00006\\dir007\\",
                     "e:\\",
                     "c/dir00001/dir00002/dir00003/dir00004/dir00005/dir00006/dir007",
                     ""},
        ValidateCase{"TooDeepForTheGameInDosbox",
                     "c:\\dir00001\\dir00002\\dir00003\\dir00004\\dir00005\\dir00006\\dir0007",
                     "e:\\",
                     {},
                     false,
                     {"Error|The install path 'c:\\dir00001\\dir00002\\dir00003\\dir00004\\"
                      "dir00005\\dir00006\\dir0007\\' is too deep for the game: inside DOSBox it "
                      "would open 'c:\\dir00001\\dir00002\\dir00003\\dir00004\\dir00005\\"
                      "dir00006\\dir0007\\vault2\\packed.dat' (82 characters), and DOS programs "
                      "there open paths of at most 81 characters."},
                     "c:\\dir00001\\dir00002\\dir00003\\dir00004\\dir00005\\dir00006\\dir0007\\",
                     "e:\\",
                     "",
                     "c/dir00001"},
        ValidateCase{
            "DriveLetterAloneIsItsRoot", "c:", "e:", {}, true, {}, "c:\\", "e:\\", "", ""}),
    [](const ::testing::TestParamInfo<ValidateCase>& param) {
        return std::string(param.param.name);
    });

TEST_F(PathsPage, EmptyCdBoxFindsTheArchiveOnTheCurrentDrive) {
    WriteFile("c/halven/vault2/packed.dat");
    backend.TypeText(page.m_hWnd, IDC_INSTALL_PATH_EDIT, Dos("c:\\").c_str());
    backend.TypeText(page.m_hWnd, IDC_CD_PATH_EDIT, "");
    page.SavePage();
    EXPECT_TRUE(page.ValidatePage());
    EXPECT_TRUE(backend.messageBoxes.empty());
}

// A host path that lies below a mapped drive is renamed to that drive by SavePage, so the later
// checks and messages already speak of c: and e:.
TEST_F(PathsPage, TypedHostPathsAreNamedByTheirDrive) {
    WriteFile("cd/halven/vault2/packed.dat");
    MapCd('e', "cd");
    backend.TypeText(page.m_hWnd, IDC_INSTALL_PATH_EDIT, Host("c/mygames").string().c_str());
    // The closing slash must not lead to a second separator: the folder behind e: is stored as
    // plain e:\.
    backend.TypeText(page.m_hWnd, IDC_CD_PATH_EDIT, (Host("cd").string() + "/").c_str());
    backend.messageBoxAnswers = {IDYES};
    page.SavePage();
    EXPECT_EQ(settings.installPath, "c:\\mygames\\");
    EXPECT_EQ(settings.cdPath, "e:\\");
    EXPECT_TRUE(page.ValidatePage());
    ASSERT_EQ(backend.messageBoxes.size(), 1u);
    EXPECT_EQ(backend.messageBoxes[0].text,
              "The directory 'c:\\mygames\\' does not exist.  Do you wish to create it now?");
    // The question named the DOS path, but the folder appears at the host place that was typed.
    EXPECT_TRUE(fs::is_directory(Host("c/mygames")));

    // The directory just created counts as existing from then on.
    page.SavePage();
    EXPECT_TRUE(page.ValidatePage());
    // Still the one box from before; the second validation found the folder and asked nothing.
    EXPECT_EQ(backend.messageBoxes.size(), 1u);
}

#ifdef _WIN32
// A Windows path is a DOS path already: kept as typed (the install drive that stands for the
// same folder does not rename it), and every folder on it, the system's too, must be a DOS
// name the game can reach.
TEST_F(PathsPage, TypedWindowsPathIsKeptAndEveryFolderOnItMustBeADosName) {
    WriteFile("cd/halven/vault2/packed.dat");
    MapCd('e', "cd");
    // Built from the real location of the scratch folder, so the folders above it are part of the
    // path being checked.
    const std::string typed = Host("c").string() + "\\games";
    backend.TypeText(page.m_hWnd, IDC_INSTALL_PATH_EDIT, typed.c_str());
    backend.TypeText(page.m_hWnd, IDC_CD_PATH_EDIT, "e:\\");
    page.SavePage();
    EXPECT_EQ(settings.installPath, typed + "\\");
    EXPECT_FALSE(page.ValidatePage()) << "the scratch folder's name is no DOS name";
    ASSERT_EQ(backend.messageBoxes.size(), 1u);
    // The folder that is named depends on where the scratch folder lies, so the text is compared
    // only up to the quote that opens the name.
    EXPECT_EQ(backend.messageBoxes[0].text.rfind(
                  "The install path '" + typed + "\\' cannot be reached by the game in DOS: '", 0),
              0u)
        << backend.messageBoxes[0].text;
    // The refusal comes before the question about creating the folder, so the disk is unchanged.
    EXPECT_FALSE(fs::exists(Host("c/games")));
}
#endif

TEST_F(PathsPage, HostPathWithABackslashIsRefusedAsTyped) {
    WriteFile("cd/halven/vault2/packed.dat");
    MapCd('e', "cd");
    // Begins as a host path with slashes and holds a backslash inside its last name. Read as a
    // separator, it would lead to a different folder.
    const std::string typed = Host("out").string() + "/back\\slash";
    backend.TypeText(page.m_hWnd, IDC_INSTALL_PATH_EDIT, typed.c_str());
    backend.TypeText(page.m_hWnd, IDC_CD_PATH_EDIT, "e:\\");
    page.SavePage();
    // No drive name is put in place of the text, so the message can quote what the user typed.
    EXPECT_EQ(settings.installPath, typed + "\\") << "a refused text is stored as typed";
    EXPECT_FALSE(page.ValidatePage());
    ASSERT_EQ(backend.messageBoxes.size(), 1u);
    EXPECT_EQ(backend.messageBoxes[0].text,
              "The install path '" + typed +
                  "' is a host path holding a backslash, which cannot be part of a DOS name (a "
                  "host path separates its folders with '/').");
    // Not even the parent folder is created for a refused path.
    EXPECT_FALSE(fs::exists(Host("out")));
}

// A folder only z: covers (DOSBox's own drive) gets the first free letter from e:, whose root is
// the nearest existing folder above it; typed as a host path or browsed (which names it on z:).
TEST_F(PathsPage, FolderOutsideEveryDriveGetsALetterOfItsOwn) {
    WriteFile("cd/halven/vault2/packed.dat");
    // Takes e:, so the first letter still free from there on is f:.
    MapCd('e', "cd");
    fs::create_directories(Host("outside"));
    backend.TypeText(page.m_hWnd, IDC_INSTALL_PATH_EDIT, Host("outside/halven").string().c_str());
    backend.TypeText(page.m_hWnd, IDC_CD_PATH_EDIT, "e:\\");
    backend.messageBoxAnswers = {IDYES};
    page.SavePage();
    // SavePage only gives the path a provisional name on z:. The letter is assigned in
    // ValidatePage, so a path that is saved but never validated maps no drive.
    EXPECT_EQ(settings.installPath.substr(0, 3), "z:\\");
    EXPECT_TRUE(page.ValidatePage());
    // The existing folder "outside" becomes the root of f: and the rest of the path hangs below
    // it: outside/halven turns into f:\halven\.
    EXPECT_EQ(settings.installPath, "f:\\halven\\");
    EXPECT_EQ(BoxText(IDC_INSTALL_PATH_EDIT), "f:\\halven\\") << "the box shows the game's name";
    const drives::tcDrive* own = drives::Table().Find('f');
    ASSERT_NE(own, nullptr);
    EXPECT_EQ(own->root, Host("outside").string());
    // Mapped as an ordinary drive, which also keeps it out of the CD search.
    EXPECT_FALSE(own->cdrom);
    ASSERT_EQ(backend.messageBoxes.size(), 1u);
    EXPECT_EQ(backend.messageBoxes[0].text,
              "The directory 'f:\\halven\\' does not exist.  Do you wish to create it now?");
    EXPECT_TRUE(fs::is_directory(Host("outside/halven")));

    // Next again keeps the name and maps nothing more.
    page.SavePage();
    EXPECT_TRUE(page.ValidatePage());
    EXPECT_EQ(settings.installPath, "f:\\halven\\");
    // The path already has a letter of its own, so a second validation must not use up another.
    EXPECT_EQ(drives::Table().Find('g'), nullptr);

    // A browsed folder elsewhere comes back named on z: and gets the next letter; its missing
    // parent is named below the letter's root.
    fs::create_directories(Host("other"));
    backend.browseResults.push_back({true, "halven", true, Host("other/games/halven").string()});
    // Calls the handler directly, so no message loop is needed here.
    page.OnBrowseInstall();
    EXPECT_EQ(settings.installPath.substr(0, 3), "z:\\");
    page.SavePage();
    EXPECT_TRUE(page.ValidatePage());
    // Neither "games" nor "halven" exists below "other", so the root stops at "other" and both
    // missing folders appear in the name.
    EXPECT_EQ(settings.installPath, "g:\\games\\halven\\");
    ASSERT_NE(drives::Table().Find('g'), nullptr);
    EXPECT_EQ(drives::Table().Find('g')->root, Host("other").string());
}

TEST_F(PathsPage, FolderOutsideEveryDriveStillNeedsDosNames) {
    WriteFile("cd/halven/vault2/packed.dat");
    MapCd('e', "cd");
    fs::create_directories(Host("outside"));
    const std::string typed = Host("outside").string() + "/Long Folder/halven";
    backend.TypeText(page.m_hWnd, IDC_INSTALL_PATH_EDIT, typed.c_str());
    backend.TypeText(page.m_hWnd, IDC_CD_PATH_EDIT, "e:\\");
    page.SavePage();
    // Taken from the record after saving, because the error has to quote exactly this form of the
    // path.
    const std::string stored = settings.installPath;
    EXPECT_FALSE(page.ValidatePage());
    // The names are checked before the path is moved to a letter of its own, so a refusal does not
    // replace the path by one the user never saw.
    EXPECT_EQ(settings.installPath, stored) << "a refused path stays as the user gave it";
    ASSERT_EQ(backend.messageBoxes.size(), 1u);
    EXPECT_EQ(
        backend.messageBoxes[0].text,
        "The install path '" + stored +
            "' cannot be reached by the game in DOS: 'Long Folder' is not a DOS name (1 to 8 "
            "letters, digits or _ - ~ ! # $ @ ( ) { } ', optionally a dot and 1 to 3 more; no "
            "blanks).");
    EXPECT_FALSE(fs::exists(Host("outside/Long Folder")));
}

TEST_F(PathsPage, ChecksPassFromAStartDirectoryTooDeepForAPathBuffer) {
    WriteFile("cd/halven/vault2/packed.dat");
    MapCd('e', "cd");
    std::string deep = "c";
    // The level names alone add 260 characters: ten of 8 and twenty of 9, each with its slash.
    for (int level = 0; level < 30; ++level) {
        deep += "/level_" + std::to_string(level);
    }
    fs::create_directories(Host(deep));
    fs::create_directories(Host("c/games"));
    // Starts at the drive's root and goes down one folder at a time, so each change of directory
    // handles a short name and never the full path.
    ASSERT_EQ(crt::chdir(Dos("c:\\").c_str()), 0);
    for (int level = 0; level < 30; ++level) {
        ASSERT_EQ(crt::chdir(("level_" + std::to_string(level)).c_str()), 0) << level;
    }
    char probe[crt::MAX_PATH_BUFFER];
    // Makes sure of the premise: if the directory fitted the buffer, the rest of the test would
    // pass without showing anything.
    ASSERT_EQ(crt::getcwd(probe, sizeof probe), nullptr) << "the start directory fits after all";

    backend.TypeText(page.m_hWnd, IDC_INSTALL_PATH_EDIT, Dos("c:\\games").c_str());
    backend.TypeText(page.m_hWnd, IDC_CD_PATH_EDIT, "e:\\");
    page.SavePage();
    EXPECT_TRUE(page.ValidatePage());
    EXPECT_TRUE(backend.messageBoxes.empty()) << backend.messageBoxes[0].text;
    // The process must still be where it was, so the checks may not leave the current directory
    // changed, even though its name does not fit the buffer.
    EXPECT_EQ(fs::current_path(), Host(deep));
}

TEST_F(PathsPage, BrowseStoresTheFolderAndRefillsBothBoxes) {
    page.EnterPage();
    // Unsaved text in the other box is lost, because a successful browse refills both boxes from
    // the settings.
    backend.TypeText(page.m_hWnd, IDC_INSTALL_PATH_EDIT, "typed but not saved");
    backend.browseResults.push_back({true, "games", true, "c:\\games"});
    backend.Click(page.m_hWnd, IDC_BROWSE_CD);
    MSG msg;
    // Without the wizard's loop, the test has to dispatch the messages of the click itself. It
    // stops when the queue is empty.
    while (PeekMessage(&msg, nullptr, 0, 0, PM_REMOVE)) {
        DispatchMessage(&msg);
    }
    // The browsed path is stored without a closing backslash and is completed only by the next
    // SavePage.
    EXPECT_EQ(settings.cdPath, "c:\\games");
    EXPECT_EQ(BoxText(IDC_CD_PATH_EDIT), "c:\\games");
    EXPECT_EQ(BoxText(IDC_INSTALL_PATH_EDIT), "c:\\halven\\");
    ASSERT_EQ(backend.browses.size(), 1u);
    EXPECT_EQ(backend.browses[0].title, "Select CD Path");
    EXPECT_EQ(backend.browses[0].owner, page.m_hWnd);
    EXPECT_EQ(backend.browses[0].flags,
              BIF_RETURNONLYFSDIRS | BIF_DONTGOBELOWDOMAIN | BIF_BROWSEINCLUDEFILES);

    // The next SavePage ends the browsed path with a backslash.
    page.SavePage();
    EXPECT_EQ(settings.cdPath, "c:\\games\\");
}

TEST_F(PathsPage, CancelledBrowseChangesNothing) {
    // No browse result is queued in this test, which makes the browse below end as cancelled.
    page.EnterPage();
    backend.TypeText(page.m_hWnd, IDC_CD_PATH_EDIT, "typed");
    page.OnBrowseInstall();
    // A cancelled browse does not refill the boxes, so text not yet saved survives it.
    EXPECT_EQ(BoxText(IDC_CD_PATH_EDIT), "typed");
    EXPECT_EQ(settings.installPath, "c:\\halven\\");
    ASSERT_EQ(backend.browses.size(), 1u);
    EXPECT_EQ(backend.browses[0].title, "Select Install Path");
}

TEST_F(PathsPage, BrowseOfAHostFolderNamesItByItsDrive) {
    page.EnterPage();
    fs::create_directories(Host("c/games/halven"));
    backend.browseResults.push_back({true, "halven", true, Host("c/games/halven").string()});
    page.OnBrowseInstall();
    // Browsing gives the folder its drive name at once, but leaves out the closing backslash until
    // the page is saved.
    EXPECT_EQ(settings.installPath, "c:\\games\\halven");
    EXPECT_EQ(BoxText(IDC_INSTALL_PATH_EDIT), "c:\\games\\halven");
}

} // namespace

namespace {

/// Runs hminstall without arguments, as the headless wizard playing script, from startDir with
/// drive c: (also HOME) and the CD d:; answers its exit status, its standard error in log.
int RunScriptedWizard(const fs::path& startDir, const fs::path& c, const fs::path& cd,
                      const std::string& script, const fs::path& log) {
    // Unlike the tests above, this runs the built program as a process of its own, so start-up,
    // environment and exit status are covered as well.
    const std::string program = std::string(HM_BINARY_DIR) + "/app/hminstall";
    // An EXPECT, because ASSERT cannot be used in a function that returns a value. A missing
    // program also shows in the exit status.
    EXPECT_TRUE(fs::exists(program)) << "build hminstall first: " << program;
    const fs::path status = log.string() + ".status";
    // Paths and script stand in single quotes, which lets backslashes and blanks through unchanged
    // but means that none of them may hold a single quote. The display variables are removed so
    // that the run does not depend on a desktop, and timeout ends a wizard that waits for a step
    // that never comes; the status is then 124.
    const std::string command =
        "cd '" + startDir.string() + "' && env -u DISPLAY -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM " +
        "HOME='" + c.string() + "' HMINSTALL_DRIVE_C='" + c.string() + "' HMINSTALL_DRIVE_D='" +
        cd.string() + ":cdrom' HMINSTALL_UI_SCRIPT='" + script + "' timeout 60 '" + program +
        "' > /dev/null 2> '" + log.string() + "'; echo $? > '" + status.string() + "'";
    // This is the status of the final echo, not that of the wizard, so it is ignored and the real
    // one is read from the file.
    [[maybe_unused]] const int shell = std::system(command.c_str());
    std::ifstream in(status);
    // Stays -1 if the status file is missing or empty, a value that cannot be mistaken for the 0
    // the tests expect.
    int code = -1;
    in >> code;
    return code;
}

// Here the CD is d:, so the first free letter is e:, where the page test above, with its CD on e:,
// gets f:.
TEST_F(tcWizardTest, ScriptedWizardInstallsOutsideEveryDriveThroughALetterOfItsOwn) {
    MakeCd("disc", 'd');
    fs::create_directories(Host("outside"));
    // Two clicks lead to the paths page, the typed folder is accepted there, the next click on the
    // confirm page starts the installation, and ok closes the completed page.
    const std::string script = "answer Create Path=yes; click next; click next; type 1003 " +
                               Host("outside/halven").string() +
                               "; click next; click next; click ok";
    EXPECT_EQ(
        RunScriptedWizard(Host("disc/start"), Host("c"), Host("disc/cd"), script, Host("log")), 0);
    // The log is the program's standard error, where the headless run reports its boxes.
    const std::string log = testsupport::ReadHostFile(Host("log"));
    EXPECT_NE(log.find("box: Create Path: The directory 'e:\\halven\\' does not exist."),
              std::string::npos)
        << log;
    const std::string zcfg = testsupport::ReadHostFile(Host("outside/halven/z.cfg"));
    // The game's configuration must hold the path as seen from DOS, with the new letter, and not
    // the host folder. The line ends in CR and LF.
    EXPECT_NE(zcfg.find("path e:\\halven\\vault2\\\r\n"), std::string::npos) << zcfg;
    // The files themselves are at the host place, so letter and folder did belong together during
    // the transfer.
    EXPECT_TRUE(fs::exists(Host("outside/halven/vault2/objects.dat")));
}

TEST_F(tcWizardTest, ScriptedWizardRefusesANameTheGameCannotReachAndCreatesNothing) {
    MakeCd("disc", 'd');
    // After the refusal the page is still there, so the script has to leave through Cancel and its
    // question. No answer is given for Create Path, since that box must not come.
    const std::string script = "answer Cancel Setup?=yes; click next; click next; type 1003 "
                               "c:\\My Games\\halven; click next; click cancel";
    // Ending the program through Cancel is a regular end with status 0, the same as after a
    // finished installation.
    EXPECT_EQ(
        RunScriptedWizard(Host("disc/start"), Host("c"), Host("disc/cd"), script, Host("log")), 0);
    const std::string log = testsupport::ReadHostFile(Host("log"));
    EXPECT_NE(log.find("box: Error: The install path 'c:\\My Games\\halven\\' cannot be reached "
                       "by the game in DOS: 'My Games' is not a DOS name"),
              std::string::npos)
        << log;
    // Shows that the name was refused before the question, not after the user had agreed to create
    // the folder.
    EXPECT_EQ(log.find("Create Path"), std::string::npos) << log;
    EXPECT_FALSE(fs::exists(Host("c/My Games")));
}

} // namespace
