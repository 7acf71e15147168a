// The Select Paths page on its own: the CD search, the checks on Next, and Browse.
#include "wizard_fixture.h"

#include <deque>

namespace {

class PathsPage : public tcWizardTest {
protected:
    void SetUp() override {
        tcWizardTest::SetUp();
        page.settings = &settings;
        ASSERT_TRUE(page.Create(IDD_PATHS));
    }

    std::string BoxText(int id) { return backend.Control(page.m_hWnd, id)->text; }

    InstallSettings settings;
    CPathsPage page;
};

// The CD search over the drive table.
struct SearchCase {
    const char* name;
    struct Drive {
        char letter;
        bool cdrom;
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
        const std::string dir = std::string("drive_") + drive.letter;
        fs::create_directories(Host(dir));
        if (drive.hasProbe) {
            WriteFile(dir + "/install.scr");
        }
        ASSERT_TRUE(drives::SetDrive(drive.letter, Host(dir).c_str(), drive.cdrom));
    }
    settings.cdPath = c.before;
    EXPECT_TRUE(page.EnterPage());
    EXPECT_TRUE(page.cdSearchDone);
    EXPECT_EQ(settings.cdPath, c.found);
    EXPECT_EQ(BoxText(IDC_CD_PATH_EDIT), c.found);
    EXPECT_EQ(BoxText(IDC_INSTALL_PATH_EDIT), "c:\\halven\\");
    const auto& shown = backend.Find(page.m_hWnd)->showCommands;
    EXPECT_EQ(shown, std::vector<int>{SW_SHOWNORMAL}) << "the page is shown during the search";
}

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
    backend.TypeText(page.m_hWnd, IDC_CD_PATH_EDIT, "typed");
    settings.installPath = "c:\\games\\";
    page.EnterPage();
    EXPECT_EQ(settings.cdPath, "e:\\");
    EXPECT_EQ(BoxText(IDC_CD_PATH_EDIT), "e:\\");
    EXPECT_EQ(BoxText(IDC_INSTALL_PATH_EDIT), "c:\\games\\");
}

// The checks on Next, after SavePage has copied the boxes.
struct ValidateCase {
    const char* name;
    const char* installBox;
    const char* cdBox;
    std::deque<int> answers;
    bool result;
    std::vector<std::string> boxes; ///< "caption|text" of each box shown
    const char* installPath;        ///< as stored
    const char* cdPath;             ///< as stored
    const char* createdDir;         ///< scratch folder that exists afterwards, or ""
    const char* missingDir;         ///< scratch folder that must not exist, or ""
};

const char* const CREATE_NEW =
    "Create Path|The directory 'c:\\new\\' does not exist.  Do you wish to create it now?";
const char* const CD_INVALID = "Error|The Halvenmoor CD path is not valid!";

class Validate : public PathsPage, public ::testing::WithParamInterface<ValidateCase> {};

TEST_P(Validate, InstallDirectoryThenArchive) {
    const ValidateCase& c = GetParam();
    WriteFile("cd/halven/vault2/packed.dat");
    MapCd('e', "cd");
    WriteFile("c/blocker.txt");
    backend.TypeText(page.m_hWnd, IDC_INSTALL_PATH_EDIT, c.installBox);
    backend.TypeText(page.m_hWnd, IDC_CD_PATH_EDIT, c.cdBox);
    backend.messageBoxAnswers = c.answers;

    EXPECT_TRUE(page.SavePage());
    EXPECT_EQ(page.ValidatePage(), c.result);

    std::vector<std::string> boxes;
    for (const ui::tcMessageBoxRecord& box : backend.messageBoxes) {
        boxes.push_back(box.caption + "|" + box.text);
        EXPECT_EQ(box.owner, page.m_hWnd);
        EXPECT_EQ(box.type,
                  box.caption == "Create Path" ? MB_ICONQUESTION | MB_YESNO : MB_ICONWARNING);
    }
    EXPECT_EQ(boxes, c.boxes);
    EXPECT_TRUE(backend.messageBoxAnswers.empty()) << "every scripted answer was asked for";
    EXPECT_EQ(settings.installPath, c.installPath);
    EXPECT_EQ(settings.cdPath, c.cdPath);
    if (*c.createdDir != '\0') {
        EXPECT_TRUE(fs::is_directory(Host(c.createdDir)));
    }
    if (*c.missingDir != '\0') {
        EXPECT_FALSE(fs::exists(Host(c.missingDir)));
    }
}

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
        ValidateCase{"EmptyBoxesAreTheCurrentDriveRoot",
                     "",
                     "",
                     {},
                     false,
                     {CD_INVALID},
                     "\\",
                     "\\",
                     "",
                     ""},
        ValidateCase{
            "DriveLetterAloneIsItsRoot", "c:", "e:", {}, true, {}, "c:\\", "e:\\", "", ""}),
    [](const ::testing::TestParamInfo<ValidateCase>& param) {
        return std::string(param.param.name);
    });

TEST_F(PathsPage, EmptyCdBoxFindsTheArchiveOnTheCurrentDrive) {
    WriteFile("c/halven/vault2/packed.dat");
    backend.TypeText(page.m_hWnd, IDC_INSTALL_PATH_EDIT, "");
    backend.TypeText(page.m_hWnd, IDC_CD_PATH_EDIT, "");
    page.SavePage();
    EXPECT_TRUE(page.ValidatePage());
    EXPECT_TRUE(backend.messageBoxes.empty());
}

TEST_F(PathsPage, TypedHostPathsAreNamedByTheirDrive) {
    WriteFile("cd/halven/vault2/packed.dat");
    MapCd('e', "cd");
    backend.TypeText(page.m_hWnd, IDC_INSTALL_PATH_EDIT, Host("c/my games").c_str());
    backend.TypeText(page.m_hWnd, IDC_CD_PATH_EDIT, (Host("cd").string() + "/").c_str());
    backend.messageBoxAnswers = {IDYES};
    page.SavePage();
    EXPECT_EQ(settings.installPath, "c:\\my games\\");
    EXPECT_EQ(settings.cdPath, "e:\\");
    EXPECT_TRUE(page.ValidatePage());
    ASSERT_EQ(backend.messageBoxes.size(), 1u);
    EXPECT_EQ(backend.messageBoxes[0].text,
              "The directory 'c:\\my games\\' does not exist.  Do you wish to create it now?");
    EXPECT_TRUE(fs::is_directory(Host("c/my games")));

    // The directory just created counts as existing from then on.
    page.SavePage();
    EXPECT_TRUE(page.ValidatePage());
    EXPECT_EQ(backend.messageBoxes.size(), 1u);
}

TEST_F(PathsPage, BrowseStoresTheFolderAndRefillsBothBoxes) {
    page.EnterPage();
    backend.TypeText(page.m_hWnd, IDC_INSTALL_PATH_EDIT, "typed but not saved");
    backend.browseResults.push_back({true, "games", true, "c:\\games"});
    backend.Click(page.m_hWnd, IDC_BROWSE_CD);
    MSG msg;
    while (PeekMessage(&msg, nullptr, 0, 0, PM_REMOVE)) {
        DispatchMessage(&msg);
    }
    EXPECT_EQ(settings.cdPath, "c:\\games");
    EXPECT_EQ(BoxText(IDC_CD_PATH_EDIT), "c:\\games");
    EXPECT_EQ(BoxText(IDC_INSTALL_PATH_EDIT), "c:\\halven\\");
    ASSERT_EQ(backend.browses.size(), 1u);
    EXPECT_EQ(backend.browses[0].title, "Select CD Path");
    EXPECT_EQ(backend.browses[0].owner, page.m_hWnd);
    EXPECT_EQ(backend.browses[0].flags, BIF_RETURNONLYFSDIRS | BIF_DONTGOBELOWDOMAIN);

    // The next SavePage ends the browsed path with a backslash.
    page.SavePage();
    EXPECT_EQ(settings.cdPath, "c:\\games\\");
}

TEST_F(PathsPage, CancelledBrowseChangesNothing) {
    page.EnterPage();
    backend.TypeText(page.m_hWnd, IDC_CD_PATH_EDIT, "typed");
    page.OnBrowseInstall();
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
    EXPECT_EQ(settings.installPath, "c:\\games\\halven");
    EXPECT_EQ(BoxText(IDC_INSTALL_PATH_EDIT), "c:\\games\\halven");
}

} // namespace
