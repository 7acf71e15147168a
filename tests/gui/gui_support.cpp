// The GUI tests' environment, scripted user and screenshots.
#include "gui_support.h"

#include <QAbstractButton>
#include <QFileSystemModel>
#include <QLineEdit>
#include <QMenu>
#include <QPainter>
#include <QSaveFile>
#include <QScreen>
#include <QTest>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <limits>
#include <random>
#include <unistd.h>

namespace gui {

namespace {

/// The offscreen screen the tests lay out on: the size of a classic desktop, 96 dots per inch.
constexpr const char* OFFSCREEN_CONFIG =
    R"({"synthesizedFonts": false, "windowFrameMargins": false,
        "screens": [{"name": "screen", "x": 0, "y": 0, "width": 1024, "height": 768,
                     "logicalDpi": 96, "logicalBaseDpi": 96, "dpr": 1.0}]})";

// Pixels added above a window's geometry, since grab() renders the widget without any frame. A
// window whose top is at y = 100 gets its bar on rows 82 to 99.
constexpr int TITLE_BAR_HEIGHT = 18;

class tcQtEnvironment : public ::testing::Environment {
public:
    void SetUp() override {
        const char* platform = std::getenv("QT_QPA_PLATFORM");
        // With the variable unset or exactly "offscreen", the generated configuration is used. Any
        // other value is left alone, and m_config stays empty, which tells TearDown that there is
        // no file to remove.
        if (platform == nullptr || std::string(platform) == "offscreen") {
            // One file per process (programs the tests start read it too), written whole and
            // removed at the end: tests run in parallel processes, and one shared file was seen
            // missing by a process that started while another replaced it.
            m_config = std::string(HM_BINARY_DIR) + "/gui_offscreen-" + std::to_string(::getpid()) +
                       ".json";
            QSaveFile file(QString::fromStdString(m_config));
            ASSERT_TRUE(file.open(QIODevice::WriteOnly) && file.write(OFFSCREEN_CONFIG) > 0 &&
                        file.commit())
                << m_config;
            ::setenv("QT_QPA_PLATFORM", ("offscreen:configfile=" + m_config).c_str(), 1);
        }
        // Qt reads QT_QPA_PLATFORM while the application object is constructed, so the variable
        // has to be set before the backend is installed.
        ASSERT_TRUE(ui::InstallQtBackend(m_argc, m_argv));
    }
    void TearDown() override {
        ui::RemoveQtBackend();
        if (!m_config.empty()) {
            std::remove(m_config.c_str());
        }
    }

private:
    std::string m_config;
    // QApplication keeps referring to argc and argv for its whole life, so these are members and
    // not locals of SetUp.
    int m_argc = 1;
    char m_name[9] = "test_gui";
    char* m_argv[2] = {m_name, nullptr};
};

// Registered during static initialisation, so SetUp runs before the first test of the binary.
// GoogleTest takes ownership of the environment and deletes it.
[[maybe_unused]] const ::testing::Environment* const g_environment =
    ::testing::AddGlobalTestEnvironment(new tcQtEnvironment);

void DrawWindow(QPainter& painter, QWidget& window) {
    const QRect area = window.geometry();
    if (!window.isMaximized() && !window.isFullScreen()) {
        // The title bar the window manager would draw, so that the caption shows.
        const QRect bar(area.left(), area.top() - TITLE_BAR_HEIGHT, area.width(), TITLE_BAR_HEIGHT);
        QLinearGradient gradient(bar.topLeft(), bar.topRight());
        gradient.setColorAt(0, QColor(0, 0, 128));
        gradient.setColorAt(1, QColor(16, 132, 208));
        painter.fillRect(bar, gradient);
        QFont font = window.font();
        font.setBold(true);
        painter.setFont(font);
        painter.setPen(Qt::white);
        painter.drawText(bar.adjusted(4, 0, -4, 0), Qt::AlignLeft | Qt::AlignVCenter,
                         window.windowTitle());
        painter.setPen(Qt::black);
        // drawRect puts its right and bottom lines at left + width and top + height, so the frame
        // lies one pixel outside on each side. A 200 x 50 window at (100, 100) gets lines at x =
        // 99 and 300 and at y = 81 and 150.
        painter.drawRect(area.adjusted(-1, -TITLE_BAR_HEIGHT - 1, 0, 0));
    }
    painter.drawPixmap(area.topLeft(), window.grab());
}

} // namespace

// Valid only between the environment's SetUp and TearDown, as the reference is to the installed
// backend.
ui::tcQtBackend& Backend() {
    ui::tcQtBackend* backend = ui::QtBackend();
    EXPECT_NE(backend, nullptr);
    return *backend;
}

QWidget* ControlWidget(HWND dialog, int id) {
    return Backend().Widget(Backend().GetDlgItem(dialog, id));
}

// The cast gives null both when there is no main window and when it is of another type.
CBackdropDlg* RunningBackdrop() {
    return dynamic_cast<CBackdropDlg*>(theApp.m_pMainWnd);
}

// Answers null before the wizard runs, so conditions may poll it from the start.
CWizardPage* Page(int templateId) {
    CBackdropDlg* backdrop = RunningBackdrop();
    return backdrop != nullptr ? backdrop->PageOf(static_cast<UINT>(templateId)) : nullptr;
}

// Accepts null, so the result of Page() can be passed unchecked. A window covered by others still
// counts as shown.
bool IsShown(const CWnd* window) {
    const QWidget* widget = window != nullptr ? Backend().Widget(window->m_hWnd) : nullptr;
    return widget != nullptr && widget->isVisible();
}

bool tcSlowTransfer::IsCopying() {
    // The caption as the page set it last: its widget may show it up to a frame later.
    CWizardPage* page = Page(IDD_INSTALLING);
    // IsShown comes first because it is false for a null page, which keeps the handle from being
    // read through it. rfind with position 0 tests only the start of the text.
    return IsShown(page) &&
           Backend()
                   .GetWindowText(Backend().GetDlgItem(page->m_hWnd, IDC_FILE_CAPTION))
                   .rfind("Copying d:\\", 0) == 0;
}

QMessageBox* ShownBox(const std::string& caption) {
    // Only the active modal widget is looked at: a box with the right caption beneath another
    // modal window is not found.
    auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
    if (box == nullptr || !box->isVisible() || box->windowTitle().toStdString() != caption) {
        return nullptr;
    }
    return box;
}

void ChooseInBrowser(QFileDialog& dialog, const QString& folder, const QString& name,
                     const std::string& screenshot) {
    dialog.setDirectory(folder);
    auto* model = dialog.findChild<QFileSystemModel*>();
    auto* typed = dialog.findChild<QLineEdit*>("fileNameEdit");
    ASSERT_NE(model, nullptr);
    ASSERT_NE(typed, nullptr);
    // Waiting runs the event loop, which lets the background listing arrive. The folder's index is
    // looked up afresh on each pass because the model fills meanwhile.
    EXPECT_TRUE(QTest::qWaitFor([&] {
        const QModelIndex shown = model->index(folder);
        for (int row = 0; row < model->rowCount(shown); ++row) {
            if (model->fileName(model->index(row, 0, shown)) == name) {
                return true;
            }
        }
        return false;
    })) << name.toStdString()
        << " is never listed";
    typed->setText(name);
    if (!screenshot.empty()) {
        SaveScreenshot(screenshot);
    }
    // QFileDialog makes accept() protected; invoking the slot by name still reaches its override.
    QMetaObject::invokeMethod(&dialog, "accept");
}

QImage SaveScreenshot(const std::string& name) {
    const QScreen* screen = QGuiApplication::primaryScreen();
    QImage image(screen->geometry().size(), QImage::Format_RGB32);
    image.fill(QColor(0, 128, 128));
    QPainter painter(&image);
    // Windows of the program in the order they were raised, the maximised backdrop lowest;
    // message boxes and other windows of Qt's own over them.
    std::vector<std::pair<int, QWidget*>> windows;
    for (QWidget* window : QApplication::topLevelWidgets()) {
        if (!window->isVisible() || qobject_cast<QMenu*>(window) != nullptr) {
            continue;
        }
        const ui::tcQtWindow* record = Backend().Find(Backend().Handle(window));
        // The level is the drawing order, lowest first: a maximised backdrop at 0, a page raised
        // as 3 above it, a message box without a record at the largest int on top.
        const int level = window->isMaximized() || window->isFullScreen() ? 0
                          : record != nullptr                             ? record->raised
                                              : std::numeric_limits<int>::max();
        windows.emplace_back(level, window);
    }
    // Stable, so windows of equal level, such as two message boxes, keep the order Qt lists them
    // in.
    std::stable_sort(windows.begin(), windows.end(),
                     [](const auto& a, const auto& b) { return a.first < b.first; });
    for (const auto& [level, window] : windows) {
        DrawWindow(painter, *window);
    }
    painter.end();
    // Runs on other platforms (the Xvfb run) keep their own folder: they run at the same time.
    const std::string platform = QGuiApplication::platformName().toStdString();
    const fs::path folder = fs::path(HM_BINARY_DIR) / "screenshots" /
                            (platform == "offscreen" ? "gui" : "gui-" + platform);
    fs::create_directories(folder);
    EXPECT_TRUE(image.save(QString::fromStdString((folder / (name + ".png")).string())));
    return image;
}

tcUser::tcUser() {
    // The timer fires in whichever event loop runs on this thread, including the nested loop of a
    // modal box, which is how a step can answer one.
    m_timer.setInterval(5);
    QObject::connect(&m_timer, &QTimer::timeout, [this] { Poll(); });
}

tcUser::~tcUser() {
    m_timer.stop();
}

// Steps run strictly in the order queued, as only the front one is tested. The text in what
// completes the failure message "the program never got ready to ...".
void tcUser::When(std::string what, std::function<bool()> ready, std::function<void()> act) {
    m_steps.push_back({std::move(what), std::move(ready), std::move(act)});
}

void tcUser::ClickOnPage(int templateId, int id, std::string screenshot) {
    // The page may not exist yet when the step is queued, so both lambdas capture ids by value and
    // look the page up when they run.
    When(
        "click " + std::to_string(id) + " on page " + std::to_string(templateId),
        [templateId] { return IsShown(Page(templateId)); },
        [templateId, id, screenshot] {
            if (!screenshot.empty()) {
                SaveScreenshot(screenshot);
            }
            QWidget* button = ControlWidget(Page(templateId)->m_hWnd, id);
            ASSERT_NE(button, nullptr);
            QTest::mouseClick(button, Qt::LeftButton);
        });
}

void tcUser::Answer(const std::string& caption, QMessageBox::StandardButton button,
                    std::string screenshot) {
    When(
        "answer the box \"" + caption + "\"", [caption] { return ShownBox(caption) != nullptr; },
        [caption, button, screenshot] {
            if (!screenshot.empty()) {
                SaveScreenshot(screenshot);
            }
            QMessageBox* box = ShownBox(caption);
            ASSERT_NE(box->button(button), nullptr) << caption << " has no such button";
            QTest::mouseClick(box->button(button), Qt::LeftButton);
        });
}

void tcUser::Start(int timeoutMs) {
    m_timeoutMs = timeoutMs;
    m_clock.start();
    m_timer.start();
}

void tcUser::Poll() {
    // An action may run an event loop of its own, and ticks arriving there return here, so no step
    // starts inside another. An action must therefore not wait for something a later step does.
    if (m_polling) {
        return;
    }
    m_polling = true;
    // Repeats on each later tick, so stacked modal windows are closed one after another.
    if (m_gaveUp) {
        // Whatever the program waits for, end it: close boxes, then ask it to quit.
        if (QWidget* modal = QApplication::activeModalWidget()) {
            modal->close();
        }
        ::PostQuitMessage(0);
    } else if (m_clock.elapsed() > m_timeoutMs) {
        // The clock covers the whole script from Start, not each step, and is checked before the
        // front step's condition.
        if (m_steps.empty()) {
            ADD_FAILURE() << "the program still runs after the last step";
        } else {
            ADD_FAILURE() << "the program never got ready to " << m_steps.front().what;
        }
        m_gaveUp = true;
    } else if (!m_steps.empty() && m_steps.front().ready()) {
        // The step is moved out and popped before it acts, so the action may queue more steps, and
        // Done() is already true while the last one runs.
        tcStep step = std::move(m_steps.front());
        m_steps.pop_front();
        step.act();
    }
    m_polling = false;
}

void tcGuiTest::SetUp() {
    Backend();
    std::random_device seed;
    m_root =
        fs::temp_directory_path() / ("hm_gui_" + std::to_string(seed()) + std::to_string(seed()));
    fs::create_directories(m_root / "c" / "Desktop");
    // Resolves symbolic links in the temporary path; canonical needs an existing path, so the
    // directories are created first.
    m_root = fs::canonical(m_root);
    m_savedCwd = fs::current_path();
    // Saved before the letters are cleared, for TearDown to map them again.
    m_savedDrives = drives::Table().List();
    for (char letter = 'a'; letter <= 'm'; ++letter) {
        drives::ClearDrive(letter);
    }
    ASSERT_TRUE(drives::SetDrive('c', Host("c").c_str(), false));
    // Copied before setenv replaces the value. An unset HOME leaves m_savedHome without a value,
    // and TearDown then unsets it instead of making it empty.
    if (const char* home = std::getenv("HOME")) {
        m_savedHome = home;
    }
    ::setenv("HOME", Host("c").c_str(), 1);

    const std::string mkcd = std::string(HM_BINARY_DIR) + "/tools/mkcd";
    ASSERT_TRUE(fs::exists(mkcd)) << "build the mkcd tool first: " << mkcd;
    const std::string command =
        "'" + mkcd + "' --small '" + Host("disc").string() + "' > /dev/null";
    ASSERT_EQ(std::system(command.c_str()), 0) << command;
    // The disc is generated first, as its cd folder becomes the root of d: and its start folder
    // the working directory.
    ASSERT_TRUE(drives::SetDrive('d', Host("disc/cd").c_str(), true));
    ASSERT_EQ(crt::chdir(Host("disc/start").c_str()), 0);
    g_activePage = nullptr;
}

void tcGuiTest::TearDown() {
    if (m_root.empty()) {
        return; // skipped before SetUp: nothing to put back
    }
    g_activePage = nullptr;
    // Leaves the scratch directory before it is removed below.
    crt::chdir(m_savedCwd.c_str());
    // Goes on to z, beyond the letters SetUp clears, so mappings a test added there go too before
    // the saved ones return.
    for (char letter = 'a'; letter <= 'z'; ++letter) {
        drives::ClearDrive(letter);
    }
    for (const drives::tcDrive& drive : m_savedDrives) {
        drives::SetDrive(drive.letter, drive.root.c_str(), drive.cdrom);
    }
    if (m_savedHome) {
        ::setenv("HOME", m_savedHome->c_str(), 1);
    } else {
        ::unsetenv("HOME");
    }
    // With an error code remove_all does not throw, so a leftover file cannot fail the test.
    std::error_code ignored;
    fs::remove_all(m_root, ignored);
}

} // namespace gui
