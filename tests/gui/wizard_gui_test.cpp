// The wizard on the Qt backend, played with QTest clicks: a whole installation, cancels, the
// About box from the system menu, keys and the close box.
#include "gui_support.h"

#include "wizard/WizardTexts.h"

#include <QLabel>
#include <QMenu>
#include <QProgressBar>
#include <QTest>

namespace gui {
namespace {

using WizardGui = tcGuiTest;

/// Every value a progress bar widget took, in order.
struct tcBarTrace {
    std::vector<int> values;
    int maximum = 0;
};

void Trace(QWidget* widget, tcBarTrace& trace) {
    auto* bar = qobject_cast<QProgressBar*>(widget);
    ASSERT_NE(bar, nullptr);
    QObject::connect(bar, &QProgressBar::valueChanged, [&trace, bar](int value) {
        trace.values.push_back(value);
        trace.maximum = std::max(trace.maximum, bar->maximum());
    });
}

TEST_F(WizardGui, StartToCompletedInstallsTheGameWithTheBarsMoving) {
    tcBarTrace allFiles;
    tcBarTrace file;
    bool sawInstalling = false;
    user.ClickOnPage(IDD_START, IDC_NEXT, "1-start");
    user.ClickOnPage(IDD_OPTIONS, IDC_NEXT, "2-options");
    user.ClickOnPage(IDD_PATHS, IDC_NEXT, "3-paths");
    user.Answer("Create Path", QMessageBox::Yes, "4-create-path");
    user.When(
        "watch the bars", [] { return IsShown(Page(IDD_CONFIRM)); },
        [&] {
            HWND installing = Page(IDD_INSTALLING)->m_hWnd;
            Trace(ControlWidget(installing, IDC_ALL_FILES_BAR), allFiles);
            Trace(ControlWidget(installing, IDC_FILE_BAR), file);
            // One look at the page in the middle of the transfer.
            auto* bar = qobject_cast<QProgressBar*>(ControlWidget(installing, IDC_FILE_BAR));
            QObject::connect(bar, &QProgressBar::valueChanged, [&, bar](int value) {
                if (!sawInstalling && allFiles.values.size() > 4 && value > bar->maximum() / 2) {
                    sawInstalling = true;
                    SaveScreenshot("6-installing");
                }
            });
        });
    user.ClickOnPage(IDD_CONFIRM, IDC_NEXT, "5-confirm");
    user.Answer("Installation Warning", QMessageBox::Ok, "7-warning");
    user.ClickOnPage(IDD_COMPLETED, IDOK, "8-completed");
    user.Start();
    EXPECT_EQ(RunInstallerApp(), 0);

    EXPECT_TRUE(user.Done());
    EXPECT_EQ(theApp.m_pMainWnd, nullptr);
    EXPECT_TRUE(sawInstalling);
    EXPECT_TRUE(fs::exists(Host("c/halven/vault2/packed.dat")));
    EXPECT_TRUE(fs::exists(Host("c/halven/z.cfg")));
    EXPECT_TRUE(fs::exists(Host("c/Desktop/Halvenmoor.desktop")));

    // The all-files bar counts the files up to what the CD holds; the file bar fills for each.
    ASSERT_GT(allFiles.values.size(), 10u);
    EXPECT_TRUE(std::is_sorted(allFiles.values.begin(), allFiles.values.end()));
    EXPECT_GE(allFiles.values.back(), 18);
    EXPECT_EQ(allFiles.maximum, 1562);
    EXPECT_GT(std::count_if(file.values.begin(), file.values.end(), [](int v) { return v > 0; }),
              20);
}

} // namespace
} // namespace gui
