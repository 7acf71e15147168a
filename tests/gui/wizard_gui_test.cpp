// The wizard on the Qt backend, played with QTest clicks: a whole installation, cancels, the
// About box from the system menu, keys and the close box.
#include "gui_support.h"

#include "wizard/WizardTexts.h"

#include <QFileDialog>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QProgressBar>
#include <QScreen>
#include <QTest>

#include <fstream>
#include <map>
#include <set>

namespace gui {
namespace {

using WizardGui = tcGuiTest;

/// Every value a progress bar widget took, in order, and how many of them came while the files
/// were being copied (the file caption names a DOS source path).
struct tcBarTrace {
    // Qt emits valueChanged only when the value differs from the one before, so two neighbours in
    // this list are never equal.
    std::vector<int> values;
    // The largest maximum the bar had at any of its changes; it stays 0 if the bar never moved.
    int maximum = 0;
    // Counts changes of the widget, not files: several reports within one frame reach the widget
    // as one change.
    int duringCopy = 0;
};

// The connection has no context object, so it lasts as long as the bar's widget and writes through
// the reference: the trace must outlive the widget. An id that names no progress bar fails the
// assertion, which leaves only this function, and the caller runs on.
void Trace(HWND installing, int id, tcBarTrace& trace) {
    auto* bar = qobject_cast<QProgressBar*>(ControlWidget(installing, id));
    ASSERT_NE(bar, nullptr);
    QObject::connect(bar, &QProgressBar::valueChanged, [&trace, bar](int value) {
        trace.values.push_back(value);
        trace.maximum = std::max(trace.maximum, bar->maximum());
        if (tcSlowTransfer::IsCopying()) {
            ++trace.duringCopy;
        }
    });
}

/// The position in a bar's record and what its widget shows.
struct tcBarState {
    // Both start at -1, so a state that was never read differs from a bar standing at 0.
    int position = -1;
    int shown = -1;
};

// The position is asked with PBM_GETPOS and comes from the record, while the shown value is read
// from the Qt widget itself. The two can differ until a frame hands the record's value over.
// Without a progress bar widget the shown value is -1, which no real position equals.
tcBarState BarState(HWND installing, int id) {
    auto* bar = qobject_cast<QProgressBar*>(ControlWidget(installing, id));
    const HWND item = Backend().GetDlgItem(installing, id);
    return {static_cast<int>(Backend().SendControlMessage(item, PBM_GETPOS, 0, 0)),
            bar != nullptr ? bar->value() : -1};
}

// The bars' widgets are given the records' values at most once a frame: on a machine where
// the copy spans frames they move during it, and at the end they show the records' last
// positions (the records' positions at every report are the pages' tests' concern).
TEST_F(WizardGui, StartToCompletedInstallsTheGameWithTheBarsMoving) {
    // The steps below fill these locals by reference while RunInstallerApp runs, so they are
    // declared ahead of the steps and read only after it has returned.
    tcBarTrace allFiles;
    bool sawInstalling = false;
    tcBarState allFilesAtEnd;
    tcBarState fileAtEnd;
    // Held as a local of the test, so it is still alive when RunInstallerApp does the copying
    // further down.
    const tcSlowTransfer slow(12);
    user.ClickOnPage(IDD_START, IDC_NEXT, "1-start");
    user.ClickOnPage(IDD_OPTIONS, IDC_NEXT, "2-options");
    user.ClickOnPage(IDD_PATHS, IDC_NEXT, "3-paths");
    user.Answer("Create Path", QMessageBox::Yes, "4-create-path");
    // This step comes before the click on Next of the Confirm page, so the listeners are connected
    // before the copy can start. Connected later, they could miss the first changes and the count
    // during the copy would be too low.
    user.When(
        "watch the bars", [] { return IsShown(Page(IDD_CONFIRM)); },
        [&] {
            // The Installing page already has its window while the Confirm page is on screen, so
            // its bars can be reached before it is shown.
            HWND installing = Page(IDD_INSTALLING)->m_hWnd;
            Trace(installing, IDC_ALL_FILES_BAR, allFiles);
            // One look at the page in the middle of the copy.
            auto* bar = qobject_cast<QProgressBar*>(ControlWidget(installing, IDC_ALL_FILES_BAR));
            // Qt calls slots in the order they were connected. Trace was connected first, so its
            // count already includes the change this slot is looking at: on the third change
            // during the copy it reads 3. The count stays at 3 if the copy ends there, and the
            // flag then keeps later changes from taking the picture again.
            QObject::connect(bar, &QProgressBar::valueChanged, [&] {
                if (!sawInstalling && allFiles.duringCopy == 3) {
                    sawInstalling = true;
                    SaveScreenshot("6-installing");
                }
            });
        });
    user.ClickOnPage(IDD_CONFIRM, IDC_NEXT, "5-confirm");
    user.Answer("Installation Warning", QMessageBox::Ok, "7-warning");
    // The bars have to be read while the Completed page is up; once RunInstallerApp has returned,
    // the main window is gone and the widgets can no longer be asked.
    user.When(
        "read the bars at the end", [] { return IsShown(Page(IDD_COMPLETED)); },
        [&] {
            HWND installing = Page(IDD_INSTALLING)->m_hWnd;
            allFilesAtEnd = BarState(installing, IDC_ALL_FILES_BAR);
            fileAtEnd = BarState(installing, IDC_FILE_BAR);
        });
    user.ClickOnPage(IDD_COMPLETED, IDOK, "8-completed");
    user.Start();
    // Returns only when the wizard has ended, with its exit code. All the steps are therefore laid
    // down and started before this call, and the results are checked after it.
    EXPECT_EQ(RunInstallerApp(), 0);

    // A step whose condition never came true would leave the checks inside it unmade, so this is
    // tested along with the results.
    EXPECT_TRUE(user.Done());
    EXPECT_EQ(theApp.m_pMainWnd, nullptr);
    EXPECT_TRUE(sawInstalling);
    EXPECT_TRUE(fs::exists(Host("c/halven/vault2/packed.dat")));
    EXPECT_TRUE(fs::exists(Host("c/halven/z.cfg")));
    EXPECT_TRUE(fs::exists(Host("c/Desktop/Halvenmoor.desktop")));

    // The all-files bar counts the files up to what the CD holds, moving during the copy.
    EXPECT_GE(allFiles.duringCopy, 3);
    // A bar that ever fell back, for instance from 7 to 5, would leave the list unsorted.
    EXPECT_TRUE(std::is_sorted(allFiles.values.begin(), allFiles.values.end()));
    EXPECT_EQ(allFiles.maximum, 1562);
    // At the end the widgets show the records' last positions: every file found.
    EXPECT_GE(allFilesAtEnd.position, 18);
    // The position ends far below the maximum of 1562, because the bar counts the files found and
    // the test asks for no more than 18 of them. What matters is that the widget was given the
    // last value and not one from an earlier frame.
    EXPECT_EQ(allFilesAtEnd.shown, allFilesAtEnd.position);
    // Calling back() on an empty vector is undefined, so the test stops here if the bar never
    // moved.
    ASSERT_FALSE(allFiles.values.empty());
    EXPECT_EQ(allFiles.values.back(), allFilesAtEnd.position);
    EXPECT_EQ(fileAtEnd.shown, fileAtEnd.position);
}

/// The windows of a dialog template that were ever shown while the test ran.
struct tcShownPages {
    // Filled from two sides: by Watch for a page that is already visible, and by the event filter
    // for a page shown later. Being a set, it holds a page once however often it is shown.
    std::set<int> templates;
    // Waits for the backdrop before it asks for the pages' widgets. The step keeps a pointer to
    // this object, which must therefore stay in place until the run is over.
    void Watch(tcUser& user) {
        user.When(
            "note the pages", [] { return RunningBackdrop() != nullptr; },
            [this] {
                for (int id : {IDD_START, IDD_OPTIONS, IDD_PATHS, IDD_CONFIRM, IDD_INSTALLING,
                               IDD_COMPLETED}) {
                    QWidget* widget = Backend().Widget(Page(id)->m_hWnd);
                    ASSERT_NE(widget, nullptr);
                    // A page that is visible by now had its Show event before the filter was
                    // installed, so the filter alone would miss it.
                    if (widget->isVisible()) {
                        templates.insert(id);
                    }
                    widget->installEventFilter(&filter);
                    // The filter is told only which object had the event; this entry leads it back
                    // to the template's id.
                    filter.shown[widget] = id;
                }
            });
    }
    // An event filter sees the events of a widget before the widget does, so pages can be noted
    // without changing them. Qt drops the filter from the widgets when it is destroyed.
    struct tcFilter : QObject {
        std::map<QObject*, int> shown;
        // Points to the set of the enclosing object and is null until that object's constructor
        // sets it.
        std::set<int>* into = nullptr;
        bool eventFilter(QObject* object, QEvent* event) override {
            if (event->type() == QEvent::Show) {
                into->insert(shown[object]);
            }
            // False lets the event go on to the widget; true would swallow it and the page would
            // not handle its own showing.
            return false;
        }
    } filter;
    // The filter points into this same object, so a copy would write into the set of the first
    // one. The QObject member already makes copying impossible.
    tcShownPages() { filter.into = &templates; }
};

// Cancel is pressed twice on the same page. The first answer, No, must leave the wizard where it
// was, and only the second, Yes, may end it.
TEST_F(WizardGui, CancelAnsweredNoKeepsThePageAndYesEndsTheProgram) {
    tcShownPages pages;
    pages.Watch(user);
    user.ClickOnPage(IDD_START, IDC_NEXT);
    user.ClickOnPage(IDD_OPTIONS, IDCANCEL);
    user.Answer("Cancel Setup?", QMessageBox::No, "cancel-question");
    // Waits for the question to disappear as well as for the page, since the page can be visible
    // behind the box and the check would then run too early.
    user.When(
        "see the page still there",
        [] { return ShownBox("Cancel Setup?") == nullptr && IsShown(Page(IDD_OPTIONS)); },
        [] { EXPECT_EQ(g_activePage, Page(IDD_OPTIONS)); });
    user.ClickOnPage(IDD_OPTIONS, IDCANCEL);
    user.Answer("Cancel Setup?", QMessageBox::Yes);
    user.Start();
    EXPECT_EQ(RunInstallerApp(), 0);

    EXPECT_TRUE(user.Done());
    // The whole set is compared, so a later page that flashed up even once would fail the test
    // just as a missing one would.
    EXPECT_EQ(pages.templates, (std::set<int>{IDD_START, IDD_OPTIONS}));
    EXPECT_FALSE(fs::exists(Host("c/halven")));
}

// The cancel has to fall inside the copy, so it is pressed from the bar's own change signal and
// not as a step that waits for a page.
TEST_F(WizardGui, CancelConfirmedDuringTheTransferEndsOnTheCompletedPageSayingSo) {
    tcShownPages pages;
    pages.Watch(user);
    user.ClickOnPage(IDD_START, IDC_NEXT);
    user.ClickOnPage(IDD_OPTIONS, IDC_NEXT);
    user.ClickOnPage(IDD_PATHS, IDC_NEXT);
    user.Answer("Create Path", QMessageBox::Yes);
    const tcSlowTransfer slow(12);
    // Shared by all calls of the slot below and kept in the test's frame, because the slot runs
    // long after the step that connects it has finished.
    bool pressed = false;
    user.When(
        "arm the cancel", [] { return IsShown(Page(IDD_CONFIRM)); },
        [&pressed] {
            HWND installing = Page(IDD_INSTALLING)->m_hWnd;
            auto* bar = qobject_cast<QProgressBar*>(ControlWidget(installing, IDC_ALL_FILES_BAR));
            // The user presses Cancel once the bar on screen has moved during the copy.
            QObject::connect(bar, &QProgressBar::valueChanged, [&pressed, installing](int value) {
                // A value of 1 does not press yet; from 2 on the first change that comes during
                // the copy does. By then at least one file has been counted, so there is something
                // for the cancel to remove.
                if (!pressed && value > 1 && tcSlowTransfer::IsCopying()) {
                    // Set before the click, so that a change arriving while the click is still
                    // being handled cannot press Cancel a second time.
                    pressed = true;
                    QTest::mouseClick(ControlWidget(installing, IDCANCEL), Qt::LeftButton);
                }
            });
        });
    user.ClickOnPage(IDD_CONFIRM, IDC_NEXT);
    user.Answer("Cancel Setup?", QMessageBox::Yes, "cancel-during-transfer");
    std::string closing;
    // The label's text is copied into a string while the page is up, because the label is out of
    // reach when the checks run.
    user.When(
        "read the closing words", [] { return IsShown(Page(IDD_COMPLETED)); },
        [&closing] {
            auto* text =
                qobject_cast<QLabel*>(ControlWidget(Page(IDD_COMPLETED)->m_hWnd, IDC_TEXT));
            ASSERT_NE(text, nullptr);
            closing = text->text().toStdString();
        });
    user.ClickOnPage(IDD_COMPLETED, IDOK, "cancelled");
    user.Start();
    EXPECT_EQ(RunInstallerApp(), 0);

    EXPECT_TRUE(user.Done());
    EXPECT_EQ(pages.templates.count(IDD_INSTALLING), 1u);
    // Searching backwards from position 0 can match only at the very start, so this tests for a
    // prefix; more words may follow it on the page.
    EXPECT_EQ(closing.rfind(CANCELLED_TEXT, 0), 0u) << closing;
    EXPECT_FALSE(fs::exists(Host("c/halven/z.cfg"))) << "no optional step ran";
    // is_empty throws for a path that does not exist, so this also shows that the created folder
    // stays while the copied files are gone.
    EXPECT_TRUE(fs::is_empty(Host("c/halven"))) << "what the run copied was kept";
}

TEST_F(WizardGui, BackdropIsDarkGreenWithTheNoticeLinesAtTheBottomRight) {
    user.When(
        "look at the backdrop", [] { return IsShown(Page(IDD_START)); },
        [] {
            QWidget* backdrop = Backend().Widget(RunningBackdrop()->m_hWnd);
            ASSERT_NE(backdrop, nullptr);
            // The available geometry leaves out task bars and docks, so the backdrop is as large
            // as the usable part of the screen and not the whole of it.
            EXPECT_EQ(backdrop->size(), backdrop->screen()->availableGeometry().size());
            const QImage image = backdrop->grab().toImage();
            EXPECT_EQ(QColor(image.pixel(4, image.height() / 2)), QColor(0, 64, 0));
            // The light grey of the lines ends 50 pixels from the right edge (less the last
            // glyph's side bearing); the lower line's text sits above the last 10 pixels.
            int right = -1;
            // The two loops walk the lower right quarter and keep the furthest light pixel in each
            // direction. Both values stay at -1 if there is none.
            int bottom = -1;
            for (int y = image.height() / 2; y < image.height(); ++y) {
                for (int x = image.width() / 2; x < image.width(); ++x) {
                    const QColor colour(image.pixel(x, y));
                    // Smoothed glyph edges are darker than the full grey of 192, so any pixel
                    // above 140 in all three channels counts. The backdrop's own 0, 64, 0 stays
                    // well below that.
                    if (colour.green() > 140 && colour.red() > 140 && colour.blue() > 140) {
                        right = std::max(right, x);
                        bottom = std::max(bottom, y);
                    }
                }
            }
            ASSERT_GE(right, 0) << "no notice line drawn";
            EXPECT_LE(right, image.width() - 50);
            // In an image 1024 wide and 768 high, the furthest light pixel must lie from 968 to
            // 974 across and from 752 to 758 down. The few pixels of play allow for the shape of
            // the last glyph.
            EXPECT_GE(right, image.width() - 56);
            EXPECT_LE(bottom, image.height() - 10);
            EXPECT_GE(bottom, image.height() - 16);
        });
    // The wizard is cancelled at the end because RunInstallerApp would otherwise not return.
    user.ClickOnPage(IDD_START, IDCANCEL);
    user.Answer("Cancel Setup?", QMessageBox::Yes);
    user.Start();
    EXPECT_EQ(RunInstallerApp(), 0);
    EXPECT_TRUE(user.Done());
}

TEST_F(WizardGui, AboutBoxFromTheSystemMenuAndTheStartPage) {
    user.When(
        "choose About in the backdrop's system menu", [] { return IsShown(Page(IDD_START)); },
        [] {
            QMenu* menu = Backend().SystemMenu(RunningBackdrop()->m_hWnd);
            ASSERT_NE(menu, nullptr);
            QAction* about = nullptr;
            for (QAction* action : menu->actions()) {
                // The comparison is exact: the ampersand that marks the shortcut key is part of an
                // action's text, and the spelling differs in one capital from the box's title
                // checked below.
                if (action->text() == "&About HMinstall...") {
                    about = action;
                }
            }
            // Without the action there is nothing to trigger; the assertion leaves only this step,
            // not the test.
            ASSERT_NE(about, nullptr);
            about->trigger();
        });
    user.When(
        "close the About box",
        [] { return Backend().Widget(Backend().FindDialog(IDD_ABOUTBOX)) != nullptr; },
        [] {
            const HWND box = Backend().FindDialog(IDD_ABOUTBOX);
            QWidget* widget = Backend().Widget(box);
            SaveScreenshot("about");
            EXPECT_EQ(widget->windowTitle(), "About HMInstall");
            QStringList texts;
            for (const QLabel* label : widget->findChildren<QLabel*>()) {
                texts << label->text();
            }
            EXPECT_TRUE(texts.contains("HMInstall Version 1.0, January 2003"))
                << texts.join('|').toStdString();
            QTest::keyClick(widget, Qt::Key_Return); // OK is the default button
        });
    // The box must be gone before the button is clicked, or the next step could take the old box
    // for the new one.
    user.When(
        "open About from the Start page",
        [] { return Backend().FindDialog(IDD_ABOUTBOX) == nullptr; },
        [] {
            QTest::mouseClick(ControlWidget(Page(IDD_START)->m_hWnd, IDC_ABOUT), Qt::LeftButton);
        });
    // The same box is opened a second time to cover the other way out: close() is what the
    // window's close box calls, where Enter was used before.
    user.When(
        "dismiss it with its close box",
        [] { return Backend().Widget(Backend().FindDialog(IDD_ABOUTBOX)) != nullptr; },
        [] { Backend().Widget(Backend().FindDialog(IDD_ABOUTBOX))->close(); });
    // Escape stands for Cancel here, so the question answered next is the proof that the key
    // arrived.
    user.When(
        "press Escape on the Start page",
        [] { return Backend().FindDialog(IDD_ABOUTBOX) == nullptr; },
        [] { QTest::keyClick(Backend().Widget(Page(IDD_START)->m_hWnd), Qt::Key_Escape); });
    user.Answer("Cancel Setup?", QMessageBox::Yes);
    user.Start();
    EXPECT_EQ(RunInstallerApp(), 0);
    EXPECT_TRUE(user.Done());
}

TEST_F(WizardGui, EnterPressesNextTheCloseBoxAsksToCancelAndEnterOnTheBackdropToo) {
    user.When(
        "press Enter on the Start page", [] { return IsShown(Page(IDD_START)); },
        [] { QTest::keyClick(Backend().Widget(Page(IDD_START)->m_hWnd), Qt::Key_Return); });
    user.When(
        "untick a box and close the Options page", [] { return IsShown(Page(IDD_OPTIONS)); },
        [] {
            HWND options = Page(IDD_OPTIONS)->m_hWnd;
            // The box starts ticked, so a single click leaves it unticked.
            QTest::mouseClick(ControlWidget(options, IDC_RUN_SOUND_SETUP), Qt::LeftButton);
            // The state is asked through the layer's message and not from the widget, which shows
            // that a click on the screen reaches what the program will read.
            EXPECT_EQ(ui::SendMessage(Backend().GetDlgItem(options, IDC_RUN_SOUND_SETUP),
                                      BM_GETCHECK, 0, 0),
                      BST_UNCHECKED);
            // Closing the page asks the same question as its Cancel button. The answer No keeps
            // the page, which the following step needs.
            Backend().Widget(options)->close();
        });
    user.Answer("Cancel Setup?", QMessageBox::No);
    user.When(
        "press Enter on the backdrop, which is Escape for the active page",
        [] { return ShownBox("Cancel Setup?") == nullptr && IsShown(Page(IDD_OPTIONS)); },
        [] { QTest::keyClick(Backend().Widget(RunningBackdrop()->m_hWnd), Qt::Key_Return); });
    user.Answer("Cancel Setup?", QMessageBox::Yes);
    user.Start();
    EXPECT_EQ(RunInstallerApp(), 0);
    EXPECT_TRUE(user.Done());
}

/// Whether the image has notice-line grey in its lower right quarter.
bool HasNoticeLines(const QImage& image) {
    // Looks for the exact grey, unlike the threshold used for measuring: one fully covered glyph
    // pixel is enough, and the icon's colours or smoothed edges do not count.
    for (int y = image.height() / 2; y < image.height(); ++y) {
        for (int x = image.width() / 2; x < image.width(); ++x) {
            if (QColor(image.pixel(x, y)) == QColor(192, 192, 192)) {
                return true;
            }
        }
    }
    return false;
}

TEST_F(WizardGui, AMinimisedBackdropPaintsOnlyItsIconUntilRestored) {
    // Picks the action by its text, ampersand included. Any command other than SC_MINIMIZE is
    // taken as restore. If no text matches, nothing is triggered and the step that waits for the
    // new state never gets its turn.
    const auto choose = [](UINT command) {
        for (QAction* action : Backend().SystemMenu(RunningBackdrop()->m_hWnd)->actions()) {
            if (action->text() == (command == SC_MINIMIZE ? "Mi&nimize" : "&Restore")) {
                action->trigger();
            }
        }
    };
    user.When(
        "minimise the backdrop from its system menu", [] { return IsShown(Page(IDD_START)); },
        [&] { choose(SC_MINIMIZE); });
    user.When(
        "look at the icon and restore", [] { return RunningBackdrop()->IsIconic() != FALSE; },
        [&] {
            QWidget* backdrop = Backend().Widget(RunningBackdrop()->m_hWnd);
            const QImage image = backdrop->grab().toImage();
            EXPECT_FALSE(HasNoticeLines(image));
            // The icon's gold rim crosses the middle of the client area.
            const int x = (image.width() - 32 + 1) / 2;
            // Centres the icon of 32 pixels: a height of 768 gives (768 - 32 + 1) / 2 = 368, so
            // the row read below, 16 further down, is 384, the middle of the image.
            const int y = (image.height() - 32 + 1) / 2;
            bool gold = false;
            for (int dx = 0; dx < 32; ++dx) {
                const QColor colour(image.pixel(x + dx, y + 16));
                // One gold pixel among the 32 is enough. The green surface fails on red, and the
                // grey of the notice lines fails on blue, so neither can pass for the rim.
                gold = gold || (colour.red() > 150 && colour.green() > 120 && colour.blue() < 140);
            }
            EXPECT_TRUE(gold) << "no icon at the centre";
            choose(SC_RESTORE);
        });
    // Waits until the window is no longer iconic, so that the picture is taken of the restored
    // backdrop.
    user.When(
        "see the notice lines again", [] { return RunningBackdrop()->IsIconic() == FALSE; },
        [] {
            EXPECT_TRUE(
                HasNoticeLines(Backend().Widget(RunningBackdrop()->m_hWnd)->grab().toImage()));
            QTest::mouseClick(ControlWidget(Page(IDD_START)->m_hWnd, IDCANCEL), Qt::LeftButton);
        });
    user.Answer("Cancel Setup?", QMessageBox::Yes);
    user.Start();
    EXPECT_EQ(RunInstallerApp(), 0);
    EXPECT_TRUE(user.Done());
}

TEST_F(WizardGui, BrowseForTheInstallPathFillsTheBoxWithTheFoldersDosPath) {
    // The browser can only choose a folder that is there, so it is made before the wizard starts.
    fs::create_directories(Host("c/games/hm"));
    const QString chosen = QString::fromStdString(Host("c/games/hm").string());
    user.ClickOnPage(IDD_START, IDC_NEXT);
    user.ClickOnPage(IDD_OPTIONS, IDC_NEXT);
    user.ClickOnPage(IDD_PATHS, IDC_BROWSE_INSTALL);
    user.When(
        "choose a folder in the browser",
        [] { return qobject_cast<QFileDialog*>(QApplication::activeModalWidget()) != nullptr; },
        [chosen] {
            auto* dialog = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
            EXPECT_EQ(dialog->windowTitle(), "Select Install Path");
            SaveScreenshot("browse");
            // The chosen path is split into the folder to open, ending in c/games, and the name to
            // pick in it, hm.
            ChooseInBrowser(*dialog, QFileInfo(chosen).path(), QFileInfo(chosen).fileName());
        });
    // The page is visible behind the browser too, so the step also waits until no modal window is
    // left.
    user.When(
        "read the boxes",
        [] { return QApplication::activeModalWidget() == nullptr && IsShown(Page(IDD_PATHS)); },
        [] {
            HWND paths = Page(IDD_PATHS)->m_hWnd;
            // The host folder c/games/hm has to come back as a DOS path: the first part becomes
            // the drive and the slashes become backslashes.
            EXPECT_EQ(qobject_cast<QLineEdit*>(ControlWidget(paths, IDC_INSTALL_PATH_EDIT))->text(),
                      "c:\\games\\hm");
            // The CD box must keep its own value; only the box beside the pressed button may
            // change.
            EXPECT_EQ(qobject_cast<QLineEdit*>(ControlWidget(paths, IDC_CD_PATH_EDIT))->text(),
                      "d:\\");
            SaveScreenshot("browsed");
            QTest::mouseClick(ControlWidget(paths, IDCANCEL), Qt::LeftButton);
        });
    user.Answer("Cancel Setup?", QMessageBox::Yes);
    user.Start();
    EXPECT_EQ(RunInstallerApp(), 0);
    EXPECT_TRUE(user.Done());
}

TEST_F(WizardGui, BrowseForTheCdPathTakesAnImageFileAndShowsItsDosPath) {
    fs::create_directories(Host("c/images/other"));
    // Only the path of the image matters here, so one byte of content will do.
    std::ofstream(Host("c/images/game.iso")) << "x";
    const QString folder = QString::fromStdString(Host("c/images").string());
    user.ClickOnPage(IDD_START, IDC_NEXT);
    user.ClickOnPage(IDD_OPTIONS, IDC_NEXT);
    user.ClickOnPage(IDD_PATHS, IDC_BROWSE_CD);
    user.When(
        "choose the image in the browser",
        [] { return qobject_cast<QFileDialog*>(QApplication::activeModalWidget()) != nullptr; },
        [folder] {
            auto* dialog = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
            EXPECT_EQ(dialog->windowTitle(), "Select CD Path");
            // A browser that takes only folders would not let the image be picked, so the mode is
            // checked before choosing.
            EXPECT_EQ(dialog->fileMode(), QFileDialog::ExistingFile) << "files can be chosen";
            ChooseInBrowser(*dialog, folder, "game.iso", "browse-image");
        });
    user.When(
        "read the CD box",
        [] { return QApplication::activeModalWidget() == nullptr && IsShown(Page(IDD_PATHS)); },
        [] {
            HWND paths = Page(IDD_PATHS)->m_hWnd;
            EXPECT_EQ(qobject_cast<QLineEdit*>(ControlWidget(paths, IDC_CD_PATH_EDIT))->text(),
                      "c:\\images\\game.iso");
            QTest::mouseClick(ControlWidget(paths, IDCANCEL), Qt::LeftButton);
        });
    user.Answer("Cancel Setup?", QMessageBox::Yes);
    user.Start();
    EXPECT_EQ(RunInstallerApp(), 0);
    EXPECT_TRUE(user.Done());
}

} // namespace
} // namespace gui
