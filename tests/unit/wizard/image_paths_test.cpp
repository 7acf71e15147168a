// The Select Paths page with a CD image file in the CD box.
#include "tests/unit/platform/cd_image_support.h"
#include "wizard_fixture.h"

namespace {

class ImagePathsPage : public tcWizardTest {
protected:
    void SetUp() override {
        tcWizardTest::SetUp();
        if (!cdtest::HasXorriso())
            GTEST_SKIP() << "xorriso is not installed (Debian package xorriso)";
        page.settings = &settings;
        ASSERT_TRUE(page.Create(IDD_PATHS));
        WriteFile("tree/install.scr", "Halvenmoor CD\r\n");
        WriteFile("tree/halven/vault2/packed.dat", "archive");
        ASSERT_TRUE(cdtest::MakeIso(Host("tree"), Host("game.iso"), cdtest::Naming::LEVEL1));
    }

    InstallSettings settings;
    CPathsPage page;
};

TEST_F(ImagePathsPage, AnImageTypedInTheCdBoxIsMappedAsACdDriveAndPassesTheChecks) {
    backend.TypeText(page.m_hWnd, IDC_INSTALL_PATH_EDIT, "c:\\halven");
    backend.TypeText(page.m_hWnd, IDC_CD_PATH_EDIT, Host("game.iso").c_str());
    backend.messageBoxAnswers = {IDYES};
    page.SavePage();
    ASSERT_EQ(settings.cdPath.size(), 3u) << settings.cdPath;
    EXPECT_EQ(settings.cdPath.substr(1), ":\\");
    EXPECT_EQ(win32::GetDriveTypeA(settings.cdPath.c_str()), win32::DRIVE_CDROM);
    EXPECT_TRUE(page.ValidatePage());
    for (const auto& box : backend.messageBoxes)
        EXPECT_EQ(box.text.find("CD path is not valid"), std::string::npos) << box.text;

    // Typed again, the image keeps its letter.
    const std::string first = settings.cdPath;
    backend.TypeText(page.m_hWnd, IDC_CD_PATH_EDIT, Host("game.iso").c_str());
    page.SavePage();
    EXPECT_EQ(settings.cdPath, first);
}

TEST_F(ImagePathsPage, AFileThatIsNoImageIsNoCdPath) {
    WriteFile("notes.iso", std::string(40000, 'n'));
    backend.TypeText(page.m_hWnd, IDC_INSTALL_PATH_EDIT, "c:\\halven");
    backend.TypeText(page.m_hWnd, IDC_CD_PATH_EDIT, Host("notes.iso").c_str());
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
    page.OnBrowseInstall();
    ASSERT_EQ(backend.browses.size(), 2u);
    EXPECT_EQ(backend.browses[1].flags & BIF_BROWSEINCLUDEFILES, 0u)
        << "the install path is a folder";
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
    WriteFile("c/notes.iso", std::string(40000, 'n'));
    backend.TypeText(page.m_hWnd, IDC_INSTALL_PATH_EDIT, "c:\\halven");
    backend.TypeText(page.m_hWnd, IDC_CD_PATH_EDIT, "c:\\notes.iso");
    page.SavePage();
    EXPECT_EQ(settings.cdPath, "c:\\notes.iso\\");
    EXPECT_FALSE(page.ValidatePage());
    ASSERT_FALSE(backend.messageBoxes.empty());
    EXPECT_EQ(backend.messageBoxes.back().text, "The Halvenmoor CD path is not valid!");
}

} // namespace
