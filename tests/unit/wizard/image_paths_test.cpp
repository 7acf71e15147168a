// The Select Paths page with a CD image file in the CD box.
#include "tests/unit/platform/cd_image_support.h"
#include "wizard_fixture.h"

namespace {

// Types CD image files into the Select Paths page and follows them through saving and checking.
// SetUp builds a small image; a test then enters its path or picks it by browsing, calls SavePage,
// which puts the resulting path into settings.cdPath, and then ValidatePage, which judges that
// path and explains a refusal in a message box. The tests read the outcome from the shared
// settings and from the backend's recorded boxes, browses and control texts.
class ImagePathsPage : public tcWizardTest {
protected:
    void SetUp() override {
        tcWizardTest::SetUp();
        // GTEST_SKIP returns from SetUp at once, and the test body is then not run, so no test
        // meets a missing image.
        if (!cdtest::HasXorriso())
            GTEST_SKIP() << "xorriso is not installed (Debian package xorriso)";
        page.settings = &settings;
        ASSERT_TRUE(page.Create(IDD_PATHS));
        // These two files are enough for the image to pass ValidatePage as the game's CD.
        WriteFile("tree/install.scr", "Halvenmoor CD\r\n");
        WriteFile("tree/halven/vault2/packed.dat", "archive");
        ASSERT_TRUE(cdtest::MakeIso(Host("tree"), Host("game.iso"), cdtest::Naming::LEVEL1));
    }

    InstallSettings settings;
    // Declared after settings and so destroyed before it, since the page holds a pointer to them.
    CPathsPage page;
};

TEST_F(ImagePathsPage, AnImageTypedInTheCdBoxIsMappedAsACdDriveAndPassesTheChecks) {
    backend.TypeText(page.m_hWnd, IDC_INSTALL_PATH_EDIT, "c:\\halven");
    backend.TypeText(page.m_hWnd, IDC_CD_PATH_EDIT, Host("game.iso").string().c_str());
    backend.messageBoxAnswers = {IDYES};
    page.SavePage();
    // The typed host path is replaced by a drive root such as "d:\". Which letter is free depends
    // on the drive table, so only the length and the last two characters are fixed.
    ASSERT_EQ(settings.cdPath.size(), 3u) << settings.cdPath;
    EXPECT_EQ(settings.cdPath.substr(1), ":\\");
    EXPECT_EQ(win32::GetDriveTypeA(settings.cdPath.c_str()), win32::DRIVE_CDROM);
    EXPECT_TRUE(page.ValidatePage());
    // Other boxes may come up on the way; just the complaint about the CD path is ruled out.
    for (const auto& box : backend.messageBoxes)
        EXPECT_EQ(box.text.find("CD path is not valid"), std::string::npos) << box.text;

    // Typed again, the image keeps its letter.
    const std::string first = settings.cdPath;
    // Without this reuse, each save of the same image would take up another drive letter.
    backend.TypeText(page.m_hWnd, IDC_CD_PATH_EDIT, Host("game.iso").string().c_str());
    page.SavePage();
    EXPECT_EQ(settings.cdPath, first);
}

// The box's first line stays the fixed text; the image's own reason, naming what was typed, is
// on the next one.
TEST_F(ImagePathsPage, AnImageThatCannotBeReadSaysWhyOnTheNextLine) {
    // An ISO 9660 image has its first volume descriptor in sector 16, at byte 16 * 2048 = 32768.
    // With 40000 bytes the file reaches beyond that point, so it is refused for its contents and
    // not for being short.
    WriteFile("notes.iso", std::string(40000, 'n'));
    const std::string good = testsupport::ReadHostFile(Host("game.iso"));
    // The first half still has the start of a real image, so it is recognised as one and then
    // found to end too early.
    WriteFile("half.iso", good.substr(0, good.size() / 2));
    // The target gone.iso does not exist. The expected reason stops at the opening quote, so the
    // target's name is not compared.
    fs::create_symlink(Host("gone.iso"), Host("dangling.iso"));
    const struct {
        const char* name;
        const char* reason; ///< in the box's second line
    } cases[] = {
        {"notes.iso", "notes.iso: not a CD image"},
        {"half.iso", "half.iso: the image is truncated"},
        {"dangling.iso", "dangling.iso: a link to '"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The backend keeps its boxes from case to case; without clearing, a case that showed none
        // would be judged by the box before it.
        backend.messageBoxes.clear();
        backend.TypeText(page.m_hWnd, IDC_INSTALL_PATH_EDIT, "c:\\halven");
        backend.TypeText(page.m_hWnd, IDC_CD_PATH_EDIT, Host(c.name).string().c_str());
        backend.messageBoxAnswers = {IDYES};
        page.SavePage();
        EXPECT_FALSE(page.ValidatePage());
        ASSERT_FALSE(backend.messageBoxes.empty());
        // The last box is the one from ValidatePage; saving may have shown others earlier.
        const std::string& text = backend.messageBoxes.back().text;
        // The line break is "\n\r", in that order, and has to match exactly, because the reason is
        // cut off right behind it.
        const std::string first = "The Halvenmoor CD path is not valid!\n\r";
        ASSERT_EQ(text.substr(0, first.size()), first) << text;
        const std::string reason = text.substr(first.size());
        EXPECT_EQ(reason.find(Host(c.name).string()), 0u) << reason;
        EXPECT_NE(reason.find(c.reason), std::string::npos) << reason;
        EXPECT_EQ(reason.find('\n'), std::string::npos) << "one line: " << reason;
    }
}

// The folder is called empty.iso to show that the ending does not make an image. There is no
// reason line for a folder, so the whole text is compared, not just its start.
TEST_F(ImagePathsPage, AFolderWithoutTheGameHasOnlyTheFixedText) {
    fs::create_directories(Host("empty.iso"));
    backend.TypeText(page.m_hWnd, IDC_INSTALL_PATH_EDIT, "c:\\halven");
    backend.TypeText(page.m_hWnd, IDC_CD_PATH_EDIT, Host("empty.iso").string().c_str());
    backend.messageBoxAnswers = {IDYES};
    page.SavePage();
    EXPECT_FALSE(page.ValidatePage());
    ASSERT_FALSE(backend.messageBoxes.empty());
    EXPECT_EQ(backend.messageBoxes.back().text, "The Halvenmoor CD path is not valid!");
}

TEST_F(ImagePathsPage, AnImageByItsDosNameAsBrowseGivesItIsMappedToo) {
    // Browse names what it chose by its DOS name; the page maps the image behind that name.
    backend.browseResults.push_back({true, "game.iso", true, Host("game.iso").string()});
    page.OnBrowseCd();
    ASSERT_EQ(backend.browses.size(), 1u);
    EXPECT_NE(backend.browses[0].flags & BIF_BROWSEINCLUDEFILES, 0u) << "files can be chosen";
    // No result is queued for this second browse, so it counts as cancelled; it is made for the
    // flags it records.
    page.OnBrowseInstall();
    ASSERT_EQ(backend.browses.size(), 2u);
    EXPECT_EQ(backend.browses[1].flags & BIF_BROWSEINCLUDEFILES, 0u)
        << "the install path is a folder";
    // The mapping is done by the browse itself: the box already shows the drive root before
    // SavePage runs, and settings hold the same text.
    const std::string shown = backend.Control(page.m_hWnd, IDC_CD_PATH_EDIT)->text;
    ASSERT_GE(shown.size(), 3u);
    EXPECT_EQ(shown.substr(1, 2), ":\\") << shown;
    EXPECT_EQ(shown, settings.cdPath);
    backend.TypeText(page.m_hWnd, IDC_INSTALL_PATH_EDIT, "c:\\halven");
    backend.messageBoxAnswers = {IDYES};
    page.SavePage();
    ASSERT_EQ(settings.cdPath.size(), 3u) << settings.cdPath;
    EXPECT_EQ(win32::GetDriveTypeA(settings.cdPath.c_str()), win32::DRIVE_CDROM);
    EXPECT_TRUE(page.ValidatePage());

    // Named by its new drive, it stays that drive.
    const std::string letter = settings.cdPath;
    backend.TypeText(page.m_hWnd, IDC_CD_PATH_EDIT, letter);
    page.SavePage();
    EXPECT_EQ(settings.cdPath, letter);
}

TEST_F(ImagePathsPage, AFileByItsDosNameThatIsNoImageKeepsItsName) {
    // In this fixture c: is the folder c below the scratch root, so this file is c:\notes.iso.
    WriteFile("c/notes.iso", std::string(40000, 'n'));
    backend.TypeText(page.m_hWnd, IDC_INSTALL_PATH_EDIT, "c:\\halven");
    backend.TypeText(page.m_hWnd, IDC_CD_PATH_EDIT, "c:\\notes.iso");
    page.SavePage();
    // The path is saved as a folder would be, with a backslash added, although it names a file.
    // ValidatePage must still find the file behind it to give the reason.
    EXPECT_EQ(settings.cdPath, "c:\\notes.iso\\");
    EXPECT_FALSE(page.ValidatePage());
    ASSERT_FALSE(backend.messageBoxes.empty());
    // The reason names the image by the host path behind the DOS name.
    const std::string& text = backend.messageBoxes.back().text;
    const std::string expected = "The Halvenmoor CD path is not valid!\n\r" +
                                 Host("c/notes.iso").string() + ": not a CD image";
    // Only the start is compared, so more text may follow the reason.
    EXPECT_EQ(text.substr(0, expected.size()), expected) << text;
}

} // namespace
