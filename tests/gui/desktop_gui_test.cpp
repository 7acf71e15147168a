// The wizard on desktops that place and size windows themselves (Wayland compositors): every
// page and box maximised on the way through an installation keeps its size and its place over
// its owner, and the wizard runs to the end. Runs on every platform the suite runs on.
#include "gui_support.h"

#include <QAbstractButton>
#include <QTest>
#include <QWindow>

namespace gui {
namespace {

using WizardDesktop = tcGuiTest;

/// Maximises a fixed-size window as a title bar button or a compositor would, and checks that
/// it is shown again at its own size.
void MaximiseAnyway(QWidget* window) {
    ASSERT_NE(window, nullptr);
    const QSize size = window->size();
    window->showMaximized();
    QCoreApplication::processEvents();
    EXPECT_FALSE(window->isMaximized()) << window->windowTitle().toStdString();
    EXPECT_EQ(window->size(), size) << window->windowTitle().toStdString();
    EXPECT_TRUE(window->isVisible()) << window->windowTitle().toStdString();
}

/// The top-level window of a page.
QWidget* PageWindow(int templateId) {
    return Backend().Widget(Page(templateId)->m_hWnd);
}

/// Once the page is shown: maximise it, take its picture, click the button.
void MaximiseThenClick(tcUser& user, int templateId, int id, const std::string& screenshot) {
    user.When(
        "maximise page " + std::to_string(templateId),
        [templateId] { return IsShown(Page(templateId)); },
        [templateId, id, screenshot] {
            MaximiseAnyway(PageWindow(templateId));
            SaveScreenshot(screenshot);
            QTest::mouseClick(ControlWidget(Page(templateId)->m_hWnd, id), Qt::LeftButton);
        });
}

/// Once the box is shown: it stands over the page that asked, maximised it keeps its size, and
/// it takes the answer.
void MaximiseThenAnswer(tcUser& user, const std::string& caption, int ownerTemplate,
                        QMessageBox::StandardButton button, const std::string& screenshot) {
    user.When(
        "maximise the box \"" + caption + "\"", [caption] { return ShownBox(caption) != nullptr; },
        [caption, ownerTemplate, button, screenshot] {
            QMessageBox* box = ShownBox(caption);
            EXPECT_EQ(box->windowHandle()->transientParent(),
                      PageWindow(ownerTemplate)->windowHandle())
                << caption << ": placed and stacked over its page";
            EXPECT_FALSE(box->windowFlags().testFlag(Qt::WindowMaximizeButtonHint));
            MaximiseAnyway(box);
            SaveScreenshot(screenshot);
            ASSERT_EQ(ShownBox(caption), box) << "the same box still asks";
            QTest::mouseClick(box->button(button), Qt::LeftButton);
        });
}

TEST_F(WizardDesktop, EveryPageAndBoxMaximisedOnTheWayKeepsItsSizeAndTheInstallEnds) {
    MaximiseThenClick(user, IDD_START, IDCANCEL, "desktop-1-start");
    MaximiseThenAnswer(user, "Cancel Setup?", IDD_START, QMessageBox::No, "desktop-2-cancel");
    MaximiseThenClick(user, IDD_START, IDC_NEXT, "desktop-3-start-again");
    MaximiseThenClick(user, IDD_OPTIONS, IDC_NEXT, "desktop-4-options");
    MaximiseThenClick(user, IDD_PATHS, IDC_NEXT, "desktop-5-paths");
    MaximiseThenAnswer(user, "Create Path", IDD_PATHS, QMessageBox::Yes, "desktop-6-create-path");
    MaximiseThenClick(user, IDD_CONFIRM, IDC_NEXT, "desktop-7-confirm");
    user.When(
        "answer the warning", [] { return ShownBox("Installation Warning") != nullptr; },
        [] {
            QMessageBox* box = ShownBox("Installation Warning");
            MaximiseAnyway(box);
            SaveScreenshot("desktop-8-warning");
            QTest::mouseClick(box->button(QMessageBox::Ok), Qt::LeftButton);
        });
    MaximiseThenClick(user, IDD_COMPLETED, IDOK, "desktop-9-completed");
    user.Start();
    EXPECT_EQ(RunInstallerApp(), 0);

    EXPECT_TRUE(user.Done());
    EXPECT_TRUE(fs::exists(Host("c/halven/vault2/packed.dat")));
}

TEST_F(WizardDesktop, PagesStandOverTheBackdropAndTheAboutBoxOverThePageItBlocks) {
    user.When(
        "open About from the Start page", [] { return IsShown(Page(IDD_START)); },
        [] {
            EXPECT_EQ(PageWindow(IDD_START)->windowHandle()->transientParent(),
                      Backend().Widget(RunningBackdrop()->m_hWnd)->windowHandle());
            QTest::mouseClick(ControlWidget(Page(IDD_START)->m_hWnd, IDC_ABOUT), Qt::LeftButton);
        });
    user.When(
        "try Next, then close About",
        [] { return Backend().Widget(Backend().FindDialog(IDD_ABOUTBOX)) != nullptr; },
        [] {
            QWidget* about = Backend().Widget(Backend().FindDialog(IDD_ABOUTBOX));
            EXPECT_EQ(about->windowHandle()->transientParent(),
                      PageWindow(IDD_START)->windowHandle());
            MaximiseAnyway(about);
            SaveScreenshot("desktop-about");
            // A click as the window system delivers it: About is modal, so Next takes none.
            QWidget* next = ControlWidget(Page(IDD_START)->m_hWnd, IDC_NEXT);
            QTest::mouseClick(PageWindow(IDD_START)->windowHandle(), Qt::LeftButton, {},
                              next->mapTo(PageWindow(IDD_START), next->rect().center()));
            about->close();
        });
    user.When(
        "cancel on the Start page, which is still the page shown",
        [] { return Backend().FindDialog(IDD_ABOUTBOX) == nullptr; },
        [] {
            EXPECT_TRUE(IsShown(Page(IDD_START)));
            EXPECT_FALSE(IsShown(Page(IDD_OPTIONS))) << "Next was clicked through About";
            QTest::mouseClick(ControlWidget(Page(IDD_START)->m_hWnd, IDCANCEL), Qt::LeftButton);
        });
    user.Answer("Cancel Setup?", QMessageBox::Yes);
    user.Start();
    EXPECT_EQ(RunInstallerApp(), 0);
    EXPECT_TRUE(user.Done());
}

} // namespace
} // namespace gui
