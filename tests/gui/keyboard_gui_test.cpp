// The wizard on the Qt backend played from the keyboard: where the focus is and what Enter does.
// The focus is only real where the pages are activated, as under an X server (the Xvfb run of
// this binary); on the offscreen platform these tests say so and skip.
#include "gui_support.h"

#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QTest>

namespace gui {
namespace {

class KeyboardGui : public tcGuiTest {
protected:
    void SetUp() override {
        if (QGuiApplication::platformName() == "offscreen") {
            GTEST_SKIP() << "the offscreen platform leaves the backdrop the active window, so "
                            "no page has the keyboard; the Xvfb run of this binary covers this";
        }
        tcGuiTest::SetUp();
    }
};

/// What has the keyboard, for messages.
std::string Describe(const QWidget* widget) {
    if (widget == nullptr) {
        return "nothing";
    }
    if (const auto* button = qobject_cast<const QAbstractButton*>(widget)) {
        return "button \"" + button->text().toStdString() + "\" of \"" +
               widget->window()->windowTitle().toStdString() + "\"";
    }
    return std::string(widget->metaObject()->className()) + " of \"" +
           widget->window()->windowTitle().toStdString() + "\"";
}

/// True once the page is the active window.
bool IsActivePage(int templateId) {
    const QWidget* page =
        IsShown(Page(templateId)) ? Backend().Widget(Page(templateId)->m_hWnd) : nullptr;
    return page != nullptr && QApplication::activeWindow() == page;
}

/// The push buttons of a page that are drawn as the default.
std::vector<int> DrawnDefault(int templateId) {
    std::vector<int> ids;
    for (int id : {IDC_ABOUT, IDC_BACK, IDC_NEXT, IDCANCEL, IDOK}) {
        const auto* button =
            qobject_cast<const QPushButton*>(ControlWidget(Page(templateId)->m_hWnd, id));
        if (button != nullptr && button->isDefault()) {
            ids.push_back(id);
        }
    }
    return ids;
}

/// Once the page is active: the focus is on the control, the button Enter presses is drawn as
/// the default, and Enter goes to the focused widget.
void PressEnterOnPage(tcUser& user, int templateId, int focusId, int defaultId,
                      const std::string& screenshot) {
    user.When(
        "press Enter on page " + std::to_string(templateId),
        [templateId] { return IsActivePage(templateId); },
        [templateId, focusId, defaultId, screenshot] {
            QWidget* focus = QApplication::focusWidget();
            EXPECT_EQ(focus, ControlWidget(Page(templateId)->m_hWnd, focusId))
                << "the focus is on " << Describe(focus);
            EXPECT_EQ(DrawnDefault(templateId), std::vector<int>{defaultId});
            SaveScreenshot(screenshot);
            ASSERT_NE(focus, nullptr);
            QTest::keyClick(focus, Qt::Key_Return);
        });
}

/// Once the box is shown: its default answer has the focus and Enter answers it.
void PressEnterInBox(tcUser& user, const std::string& caption, QMessageBox::StandardButton answer,
                     const std::string& screenshot = {}) {
    user.When(
        "press Enter in the box \"" + caption + "\"",
        [caption] {
            const QMessageBox* box = ShownBox(caption);
            return box != nullptr && QApplication::activeWindow() == box;
        },
        [caption, answer, screenshot] {
            QMessageBox* box = ShownBox(caption);
            QWidget* focus = QApplication::focusWidget();
            EXPECT_EQ(focus, box->button(answer)) << "the focus is on " << Describe(focus);
            EXPECT_EQ(box->defaultButton(), box->button(answer));
            if (!screenshot.empty()) {
                SaveScreenshot(screenshot);
            }
            ASSERT_NE(focus, nullptr);
            QTest::keyClick(focus, Qt::Key_Return);
        });
}

TEST_F(KeyboardGui, EnterAloneWalksFromStartToCompleted) {
    user.When(
        "switch the programs off", [] { return IsShown(Page(IDD_START)); },
        [] {
            // Only the copy runs, so that no DOS program needs a window of its own.
            InstallSettings& settings = RunningBackdrop()->settings;
            settings.runSoundSetup = false;
            settings.installPatch = false;
            settings.addDesktopShortcut = false;
        });
    PressEnterOnPage(user, IDD_START, IDC_NEXT, IDC_NEXT, "keys-1-start");
    PressEnterOnPage(user, IDD_OPTIONS, IDC_NEXT, IDC_NEXT, "keys-2-options");
    // An edit box has the focus and leaves Enter to Next.
    PressEnterOnPage(user, IDD_PATHS, IDC_CD_PATH_EDIT, IDC_NEXT, "keys-3-paths");
    PressEnterInBox(user, "Create Path", QMessageBox::Yes, "keys-4-create-path");
    bool pressedDuringCopy = false;
    const tcSlowTransfer slow(12);
    user.When(
        "arm Enter during the transfer", [] { return IsShown(Page(IDD_CONFIRM)); },
        [&pressedDuringCopy] {
            HWND installing = Page(IDD_INSTALLING)->m_hWnd;
            auto* bar = qobject_cast<QProgressBar*>(ControlWidget(installing, IDC_ALL_FILES_BAR));
            QObject::connect(bar, &QProgressBar::valueChanged, [&pressedDuringCopy, installing] {
                QWidget* page = Backend().Widget(installing);
                if (pressedDuringCopy || QApplication::activeWindow() != page ||
                    !tcSlowTransfer::IsCopying()) {
                    return;
                }
                // The page itself has the focus, not its Cancel button: Enter does nothing.
                pressedDuringCopy = true;
                EXPECT_EQ(QApplication::focusWidget(), page)
                    << "the focus is on " << Describe(QApplication::focusWidget());
                SaveScreenshot("keys-6-installing");
                QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
            });
        });
    PressEnterOnPage(user, IDD_CONFIRM, IDC_NEXT, IDC_NEXT, "keys-5-confirm");
    PressEnterInBox(user, "Installation Warning", QMessageBox::Ok, "keys-7-warning");
    PressEnterOnPage(user, IDD_COMPLETED, IDOK, IDOK, "keys-8-completed");
    user.Start();
    EXPECT_EQ(RunInstallerApp(), 0);

    EXPECT_TRUE(user.Done());
    EXPECT_TRUE(pressedDuringCopy);
    EXPECT_FALSE(RunningBackdrop() != nullptr);
    EXPECT_TRUE(fs::exists(Host("c/halven/vault2/packed.dat")));
    EXPECT_FALSE(fs::exists(Host("c/Desktop/Halvenmoor.desktop")));
}

TEST_F(KeyboardGui, AfterBackAndAfterTheCancelQuestionEnterStillPressesNext) {
    PressEnterOnPage(user, IDD_START, IDC_NEXT, IDC_NEXT, "keys-back-1-start");
    user.ClickOnPage(IDD_OPTIONS, IDC_BACK);
    // Back was clicked on the Options page: it comes back with the focus on Next all the same.
    PressEnterOnPage(user, IDD_START, IDC_NEXT, IDC_NEXT, "keys-back-2-start-again");
    user.ClickOnPage(IDD_OPTIONS, IDCANCEL);
    user.Answer("Cancel Setup?", QMessageBox::No);
    // The clicked Cancel had the focus when the box opened; it comes back to Next.
    PressEnterOnPage(user, IDD_OPTIONS, IDC_NEXT, IDC_NEXT, "keys-back-3-options-after-no");
    user.When(
        "tab to Back, which then takes Enter and looks the default",
        [] { return IsActivePage(IDD_PATHS); },
        [] {
            HWND paths = Page(IDD_PATHS)->m_hWnd;
            QWidget* back = ControlWidget(paths, IDC_BACK);
            back->setFocus(Qt::TabFocusReason);
            EXPECT_EQ(DrawnDefault(IDD_PATHS), std::vector<int>{IDC_BACK});
            SaveScreenshot("keys-back-4-paths-back-focused");
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
        });
    PressEnterOnPage(user, IDD_OPTIONS, IDC_NEXT, IDC_NEXT, "keys-back-5-options-again");
    user.When(
        "cancel from the Paths page", [] { return IsActivePage(IDD_PATHS); },
        [] {
            EXPECT_EQ(QApplication::focusWidget(),
                      ControlWidget(Page(IDD_PATHS)->m_hWnd, IDC_CD_PATH_EDIT));
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Escape);
        });
    PressEnterInBox(user, "Cancel Setup?", QMessageBox::Yes);
    user.Start();
    EXPECT_EQ(RunInstallerApp(), 0);
    EXPECT_TRUE(user.Done());
    EXPECT_FALSE(fs::exists(Host("c/halven")));
}

TEST_F(KeyboardGui, TheAboutBoxTakesEnterAndTheStartPageHasTheKeyboardAgain) {
    user.ClickOnPage(IDD_START, IDC_ABOUT);
    user.When(
        "press Enter in the About box",
        [] {
            QWidget* about = Backend().Widget(Backend().FindDialog(IDD_ABOUTBOX));
            return about != nullptr && QApplication::activeWindow() == about;
        },
        [] {
            const HWND about = Backend().FindDialog(IDD_ABOUTBOX);
            EXPECT_EQ(QApplication::focusWidget(), ControlWidget(about, IDOK))
                << "the focus is on " << Describe(QApplication::focusWidget());
            SaveScreenshot("keys-about");
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
        });
    user.When(
        "press Escape on the Start page once it is active again",
        [] { return Backend().FindDialog(IDD_ABOUTBOX) == nullptr && IsActivePage(IDD_START); },
        [] {
            // The clicked About button had the focus; Enter would open the box again.
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Escape);
        });
    PressEnterInBox(user, "Cancel Setup?", QMessageBox::Yes);
    user.Start();
    EXPECT_EQ(RunInstallerApp(), 0);
    EXPECT_TRUE(user.Done());
}

TEST_F(KeyboardGui, ABoxOfAHiddenWindowGivesTheKeyboardToTheTopmostOne) {
    // As when the backdrop routes a cancel to the hidden Start Install page during the copy.
    const HWND shown = Backend().CreateDialogWindow(*FindDialogTemplate(IDD_INSTALLING), nullptr);
    const HWND hidden = Backend().CreateDialogWindow(*FindDialogTemplate(IDD_CONFIRM), nullptr);
    QWidget* shownWidget = Backend().Widget(shown);
    Backend().ShowWindow(shown, SW_SHOWNORMAL);
    ASSERT_TRUE(QTest::qWaitFor([&] { return QApplication::activeWindow() == shownWidget; }));
    QTimer answer; // Enter, once the box has the keyboard
    answer.setInterval(5);
    QObject::connect(&answer, &QTimer::timeout, [&answer] {
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        if (box != nullptr && QApplication::activeWindow() == box) {
            answer.stop();
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
        }
    });
    answer.start();
    EXPECT_EQ(Backend().MessageBox(hidden, "Sure?", "Cancel Setup?", MB_ICONWARNING | MB_YESNO),
              IDYES);
    EXPECT_TRUE(QTest::qWaitFor([&] { return QApplication::activeWindow() == shownWidget; }))
        << "the keyboard is with "
        << (QApplication::activeWindow() != nullptr
                ? QApplication::activeWindow()->windowTitle().toStdString()
                : std::string("no window"));
    Backend().DestroyWindow(hidden);
    Backend().DestroyWindow(shown);
}

} // namespace
} // namespace gui
