// Support of the GUI tests: the Qt backend on an offscreen screen, a scratch c: and a generated
// CD as d:, a scripted user that clicks with QTest, and screenshots of the whole screen.
#pragma once

#include "platform/crt.h"
#include "platform/drives.h"
#include "platform/ui/qt/QtBackend.h"
#include "wizard/BackdropDlg.h"
#include "wizard/InstallerApp.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QFileDialog>
#include <QMessageBox>
#include <QThread>
#include <QTimer>

#include <gtest/gtest.h>

#include <deque>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace fs = std::filesystem;

namespace gui {

/// The Qt backend, installed for the whole test binary (on an offscreen screen of 1024 x 768
/// unless QT_QPA_PLATFORM names another platform).
ui::tcQtBackend& Backend();

/// The widget of a dialog's control, or null.
QWidget* ControlWidget(HWND dialog, int id);

/// The running wizard's backdrop, or null.
CBackdropDlg* RunningBackdrop();

/// The running wizard's page built from the template, or null.
CWizardPage* Page(int templateId);

/// True while the window is shown.
bool IsShown(const CWnd* window);

/// The message box being shown with that caption, or null.
QMessageBox* ShownBox(const std::string& caption);

/// Chooses an entry of a folder in a file dialog of Qt's own as a user would: shows the folder,
/// waits until the entry is listed, types its name (then saves a screenshot when one is named)
/// and accepts. The dialog lists a folder in the background, and a choice made before the
/// listing is in is dropped when it comes.
void ChooseInBrowser(QFileDialog& dialog, const QString& folder, const QString& name,
                     const std::string& screenshot = {});

/// Writes the screen as the user would see it (the windows shown, bottom to top, each with a
/// drawn title bar) to <build>/screenshots/gui/<name>.png (gui-<platform>/ off the offscreen
/// platform); answers the image.
QImage SaveScreenshot(const std::string& name);

/// A user that acts when the program is ready: each step waits until its condition holds,
/// then acts. Polled by a timer, so it runs inside the program's own waits for input.
class tcUser {
public:
    tcUser();
    ~tcUser();

    /// Queues a step.
    void When(std::string what, std::function<bool()> ready, std::function<void()> act);
    /// Queues a click on a page's button once the page (its template) is shown, after a
    /// screenshot when one is named.
    void ClickOnPage(int templateId, int id, std::string screenshot = {});
    /// Queues an answer to the message box with that caption once it is shown.
    void Answer(const std::string& caption, QMessageBox::StandardButton button,
                std::string screenshot = {});

    /// Starts polling; after timeoutMs the steps left (or a program still running after the
    /// last one) fail the test and the program is ended.
    void Start(int timeoutMs = 30000);
    /// True when every step ran.
    bool Done() const { return m_steps.empty(); }

private:
    struct tcStep {
        std::string what;
        std::function<bool()> ready;
        std::function<void()> act;
    };
    void Poll();

    std::deque<tcStep> m_steps;
    QTimer m_timer;
    QElapsedTimer m_clock;
    int m_timeoutMs = 0;
    bool m_polling = false;
    bool m_gaveUp = false;
};

/// A slow machine: while the Installing page copies the CD's files, the turn of the event loop
/// after a file's first report takes longer than a frame (for the first `turns` files). A small
/// CD's copy then spans frames, and the bars' widgets, given new values at most once a frame,
/// move during it: the report after a slow turn is shown at once. A loop that only looks at the
/// queue asks the window system at most once in tcQtBackend::POLL_INTERVAL_NS, so the loop
/// turns at every report only on a machine where its turns take longer than that: so do the
/// turns after the other reports.
class tcSlowTransfer {
public:
    explicit tcSlowTransfer(int turns) : m_left(turns) {
        // Every turn of the loop is looked at while the files are copied, and none otherwise.
        m_watch.setInterval(1);
        QObject::connect(&m_watch, &QTimer::timeout, [this] {
            if (m_left > 0 && !m_everyTurn.isActive() && IsCopying()) {
                m_everyTurn.start();
            }
        });
        m_everyTurn.setInterval(0);
        QObject::connect(&m_everyTurn, &QTimer::timeout, [this] { Turn(); });
        m_watch.start();
    }

    /// True while the Installing page is shown and its caption (the text the page set) names a
    /// file on the CD.
    static bool IsCopying();

private:
    void Turn() {
        if (m_left <= 0 || !IsCopying()) {
            m_everyTurn.stop();
            return;
        }
        const HWND page = Page(IDD_INSTALLING)->m_hWnd;
        const auto position = [page](int id) {
            return Backend().SendControlMessage(Backend().GetDlgItem(page, id), PBM_GETPOS, 0, 0);
        };
        const std::pair<LRESULT, LRESULT> now{position(IDC_ALL_FILES_BAR), position(IDC_FILE_BAR)};
        if (now != m_last && now.second == 0) {
            --m_left;
            QThread::msleep(TURN_MS);
        } else if (now != m_last) {
            QThread::usleep(REPORT_TURN_US);
        }
        m_last = now;
    }

    static constexpr unsigned long TURN_MS = 25;
    /// A turn after another report: longer than the backend waits between asking.
    static constexpr unsigned long REPORT_TURN_US =
        ui::tcQtBackend::POLL_INTERVAL_NS / 1000 * 3 / 2;
    QTimer m_watch;
    QTimer m_everyTurn;
    int m_left;
    std::pair<LRESULT, LRESULT> m_last{-1, -1}; ///< the bars' positions at the last turn
};

/// A scratch directory as drive c: (HOME too), drives a: to m: otherwise unmapped, and a small
/// game CD written by mkcd, mapped as CD drive d:, started from its start folder.
class tcGuiTest : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    fs::path Host(const std::string& relative) const { return m_root / relative; }
    tcUser user;

private:
    fs::path m_root;
    fs::path m_savedCwd;
    std::vector<drives::tcDrive> m_savedDrives;
    std::optional<std::string> m_savedHome;
};

} // namespace gui
