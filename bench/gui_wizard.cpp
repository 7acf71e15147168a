// bench_gui_wizard: the Qt wizard clicked through a whole install of a full-size generated CD,
// timed against the unattended command line installing the same CD in the same run (alternating,
// min and median), and the longest wait between two turns of the window events while the files
// are copied and the archive is extracted. Figures only: it never fails on a timing.
// Usage: cmake --build BUILD --target bench_gui_wizard mkcd hminstall, then
// BUILD/bench/bench_gui_wizard [ROUNDS]   (default 5 rounds; Qt's offscreen platform unless
// QT_QPA_PLATFORM names another; mkcd and hminstall come from the same build). The decoder's
// "Literal setting" lines from the wizard's extraction share standard output with the figures.
#include "platform/crt.h"
#include "platform/drives.h"
#include "platform/ui/qt/QtBackend.h"
#include "platform/ui/qt/QtPlatform.h"
#include "wizard/BackdropDlg.h"
#include "wizard/InstallerApp.h"
#include "wizard/WizardPage.h"

#include <QAbstractButton>
#include <QApplication>
#include <QElapsedTimer>
#include <QMessageBox>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

constexpr int DEFAULT_ROUNDS = 5;
/// A run of the wizard that has not reached the Completed page by then is given up.
constexpr qint64 WIZARD_TIMEOUT_MS = 300000;
/// How often the scripted user looks whether the next step is ready.
constexpr int USER_POLL_MS = 5;
/// The gap probe's period: a tick that comes later than this waited for the event loop.
constexpr int PROBE_MS = 1;
/// Targets the figures are printed against.
constexpr double WIZARD_RATIO_TARGET = 1.3;
constexpr double GAP_TARGET_MS = 50.0;

// ---- The running wizard, as the GUI tests reach it.

CBackdropDlg* Backdrop() {
    return dynamic_cast<CBackdropDlg*>(theApp.m_pMainWnd);
}

CWizardPage* Page(int templateId) {
    CBackdropDlg* backdrop = Backdrop();
    return backdrop != nullptr ? backdrop->PageOf(static_cast<UINT>(templateId)) : nullptr;
}

QWidget* Control(int templateId, int id) {
    ui::tcQtBackend* backend = ui::QtBackend();
    CWizardPage* page = Page(templateId);
    return backend != nullptr && page != nullptr
               ? backend->Widget(backend->GetDlgItem(page->m_hWnd, id))
               : nullptr;
}

bool IsShown(int templateId) {
    ui::tcQtBackend* backend = ui::QtBackend();
    CWizardPage* page = Page(templateId);
    QWidget* widget =
        backend != nullptr && page != nullptr ? backend->Widget(page->m_hWnd) : nullptr;
    return widget != nullptr && widget->isVisible();
}

QMessageBox* ShownBox(const char* caption) {
    auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
    return box != nullptr && box->isVisible() && box->windowTitle() == caption ? box : nullptr;
}

void Click(QWidget* widget) {
    if (widget != nullptr) {
        QTest::mouseClick(widget, Qt::LeftButton);
    }
}

// ---- The longest gap between two ticks of a 1 ms timer on the GUI thread: the timer only
// fires when the wizard lets the event loop run, so a gap is a time the window did not answer.

struct tcGap {
    double ms = 0;
    std::string before; ///< the Installing page's caption at the tick that began the gap
    std::string after;  ///< and at the tick that ended it
};

class tcGapProbe {
public:
    tcGapProbe() {
        m_timer.setTimerType(Qt::PreciseTimer);
        m_timer.setInterval(PROBE_MS);
        QObject::connect(&m_timer, &QTimer::timeout, [this] { Tick(); });
    }
    void Start() {
        m_copy = m_extraction = {};
        m_ticks = 0;
        m_last.invalidate();
        m_timer.start();
    }
    void Stop() { m_timer.stop(); }
    const tcGap& Copy() const { return m_copy; }
    const tcGap& Extraction() const { return m_extraction; }
    long Ticks() const { return m_ticks; }

private:
    /// The caption as the page set it last (its widget may show it up to a frame later).
    static std::string Caption() {
        ui::tcQtBackend* backend = ui::QtBackend();
        CWizardPage* page = Page(IDD_INSTALLING);
        return backend != nullptr && page != nullptr
                   ? backend->GetWindowText(backend->GetDlgItem(page->m_hWnd, IDC_FILE_CAPTION))
                   : std::string();
    }
    void Tick() {
        if (!IsShown(IDD_INSTALLING)) {
            m_last.invalidate();
            return;
        }
        const std::string caption = Caption();
        if (m_last.isValid()) {
            const double ms = static_cast<double>(m_last.nsecsElapsed()) / 1e6;
            // The copy names its sources by their DOS paths; the extraction names its entries.
            tcGap& phase = caption.find('\\') != std::string::npos ? m_copy : m_extraction;
            if (ms > phase.ms) {
                phase = {ms, m_caption, caption};
            }
        }
        ++m_ticks;
        m_caption = caption;
        m_last.start();
    }

    QTimer m_timer;
    QElapsedTimer m_last;
    std::string m_caption;
    tcGap m_copy;
    tcGap m_extraction;
    long m_ticks = 0;
};

// ---- A user that clicks through the wizard: each step waits until it is ready.

struct tcStep {
    std::function<bool()> ready;
    std::function<void()> act;
};

struct tcWizardRun {
    bool completed = false;    ///< the Completed page was reached
    bool warned = false;       ///< the totals warning came up
    double wholeSeconds = 0;   ///< the wizard from start to its end
    double installSeconds = 0; ///< Next on the Confirm page to the Completed page
    tcGap copyGap;
    tcGap extractionGap;
    long ticks = 0;
};

tcWizardRun RunWizard() {
    tcWizardRun result;
    QElapsedTimer whole;
    QElapsedTimer install;
    tcGapProbe probe;
    std::deque<tcStep> steps;
    steps.push_back(
        {[] { return IsShown(IDD_START); }, [] { Click(Control(IDD_START, IDC_NEXT)); }});
    // The steps the unattended run leaves out with --no-sound-setup --no-patch --no-shortcut.
    steps.push_back(
        {[] { return IsShown(IDD_OPTIONS); },
         [] {
             for (int id : {IDC_RUN_SOUND_SETUP, IDC_INSTALL_PATCH, IDC_DESKTOP_SHORTCUT}) {
                 auto* box = qobject_cast<QAbstractButton*>(Control(IDD_OPTIONS, id));
                 if (box != nullptr && box->isChecked()) {
                     Click(box);
                 }
             }
             Click(Control(IDD_OPTIONS, IDC_NEXT));
         }});
    steps.push_back(
        {[] { return IsShown(IDD_PATHS); }, [] { Click(Control(IDD_PATHS, IDC_NEXT)); }});
    steps.push_back({[] { return ShownBox("Create Path") != nullptr; },
                     [] { Click(ShownBox("Create Path")->button(QMessageBox::Yes)); }});
    steps.push_back({[] { return IsShown(IDD_CONFIRM); },
                     [&] {
                         probe.Start();
                         install.start();
                         Click(Control(IDD_CONFIRM, IDC_NEXT));
                     }});
    steps.push_back({[] { return IsShown(IDD_COMPLETED); },
                     [&] {
                         result.installSeconds = static_cast<double>(install.nsecsElapsed()) / 1e9;
                         result.completed = true;
                         probe.Stop();
                         Click(Control(IDD_COMPLETED, IDC_OK_BUTTON));
                     }});

    QTimer user;
    user.setInterval(USER_POLL_MS);
    bool acting = false;
    bool gaveUp = false;
    QObject::connect(&user, &QTimer::timeout, [&] {
        if (acting) {
            return;
        }
        acting = true;
        if (QMessageBox* box = ShownBox("Installation Warning")) {
            result.warned = true;
            Click(box->button(QMessageBox::Ok));
        } else if (whole.elapsed() > WIZARD_TIMEOUT_MS) {
            if (!gaveUp) {
                std::fprintf(stderr, "bench_gui_wizard: the wizard never reached the end\n");
            }
            gaveUp = true;
            if (QWidget* modal = QApplication::activeModalWidget()) {
                modal->close();
            }
            ::PostQuitMessage(0);
        } else if (!steps.empty() && steps.front().ready()) {
            const tcStep step = std::move(steps.front());
            steps.pop_front();
            step.act();
        }
        acting = false;
    });
    g_activePage = nullptr;
    whole.start();
    user.start();
    RunInstallerApp();
    user.stop();
    probe.Stop();
    result.wholeSeconds = static_cast<double>(whole.nsecsElapsed()) / 1e9;
    result.copyGap = probe.Copy();
    result.extractionGap = probe.Extraction();
    result.ticks = probe.Ticks();
    return result;
}

// ---- The unattended install, a process of its own as people run it.

double RunUnattended(const QString& hminstall, const fs::path& cd, const fs::path& drive,
                     const fs::path& start) {
    QProcess process;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert("HMINSTALL_DRIVE_C", QString::fromStdString(drive.string()));
    environment.insert("HOME", QString::fromStdString(drive.string()));
    environment.insert("HMINSTALL_PLAIN_PROGRESS", "1");
    process.setProcessEnvironment(environment);
    process.setWorkingDirectory(QString::fromStdString(start.string()));
    process.setStandardOutputFile(QProcess::nullDevice());
    process.setStandardErrorFile(QProcess::nullDevice());
    QElapsedTimer clock;
    clock.start();
    process.start(hminstall, {"--cd", QString::fromStdString(cd.string()), "--no-sound-setup",
                              "--no-patch", "--no-shortcut"});
    if (!process.waitForFinished(-1) || process.exitStatus() != QProcess::NormalExit ||
        process.exitCode() != 0) {
        std::fprintf(stderr, "bench_gui_wizard: the unattended install failed (status %d)\n",
                     process.exitCode());
        std::exit(1);
    }
    return static_cast<double>(clock.nsecsElapsed()) / 1e9;
}

/// A fresh, empty drive folder; the last run's written pages go to disk first, so that no run
/// pays for another's.
void FreshDrive(const fs::path& drive) {
    std::error_code ignored;
    fs::remove_all(drive, ignored);
    fs::create_directories(drive / "Desktop");
    QProcess::execute("sync", {});
}

double Median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    const std::size_t n = values.size();
    return n % 2 == 1 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

double Least(const std::vector<double>& values) {
    return *std::min_element(values.begin(), values.end());
}

void PrintGap(const char* phase, const std::vector<tcGap>& gaps) {
    const auto worst = std::max_element(gaps.begin(), gaps.end(),
                                        [](const tcGap& a, const tcGap& b) { return a.ms < b.ms; });
    std::vector<double> each;
    for (const tcGap& gap : gaps) {
        each.push_back(gap.ms);
    }
    std::printf("longest gap between window events during the %s: max %.1f ms, median of the "
                "rounds' longest %.1f ms (target <= %.0f)\n    at the worst, from \"%s\" to "
                "\"%s\"\n",
                phase, worst->ms, Median(each), GAP_TARGET_MS, worst->before.c_str(),
                worst->after.c_str());
}

} // namespace

int main(int argc, char** argv) {
    const int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : DEFAULT_ROUNDS;
    if (std::getenv("QT_QPA_PLATFORM") == nullptr) {
        ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
    }
    int qtArgc = 1;
    if (!ui::InstallQtBackend(qtArgc, argv)) {
        std::fprintf(stderr, "bench_gui_wizard: no window can open: %s\n",
                     ui::DisplayProblem().c_str());
        return 2;
    }
    const fs::path build =
        fs::path(QCoreApplication::applicationDirPath().toStdString()).parent_path();
    const fs::path mkcd = build / "tools" / "mkcd";
    const QString hminstall = QString::fromStdString((build / "app" / "hminstall").string());
    if (!fs::exists(mkcd) || !fs::exists(hminstall.toStdString())) {
        std::fprintf(stderr, "bench_gui_wizard: build mkcd and hminstall first (%s)\n",
                     build.c_str());
        return 2;
    }
    QTemporaryDir work;
    const fs::path root = fs::canonical(work.path().toStdString());
    QProcess generate;
    generate.setStandardOutputFile(QProcess::nullDevice());
    generate.setStandardErrorFile(QProcess::nullDevice());
    generate.start(QString::fromStdString(mkcd.string()),
                   {QString::fromStdString((root / "gen").string())});
    if (!generate.waitForFinished(-1) || generate.exitCode() != 0) {
        std::fprintf(stderr, "bench_gui_wizard: mkcd failed\n");
        return 1;
    }
    const fs::path cd = root / "gen" / "cd";
    const fs::path start = root / "gen" / "start";
    const fs::path wizardDrive = root / "c_wizard";
    const fs::path consoleDrive = root / "c_console";
    for (char letter = 'a'; letter <= 'm'; ++letter) {
        drives::ClearDrive(letter);
    }
    drives::SetDrive('d', cd.c_str(), true);

    const auto wizardRound = [&](tcWizardRun& run) {
        FreshDrive(wizardDrive);
        drives::SetDrive('c', wizardDrive.c_str(), false);
        ::setenv("HOME", wizardDrive.c_str(), 1);
        crt::chdir(start.c_str());
        run = RunWizard();
        if (!run.completed) {
            std::exit(1);
        }
    };
    const auto consoleRound = [&] {
        FreshDrive(consoleDrive);
        return RunUnattended(hminstall, cd, consoleDrive, start);
    };

    // One round of each first, untimed: the CD's files come from the page cache after it.
    tcWizardRun warmUp;
    consoleRound();
    wizardRound(warmUp);

    std::vector<double> wizardInstall, wizardWhole, console;
    std::vector<tcGap> copyGaps, extractionGaps;
    bool warned = false;
    for (int i = 0; i < rounds; ++i) {
        tcWizardRun run;
        double unattended = 0;
        // Alternate the order so that neither side always runs after the other.
        if (i % 2 == 0) {
            unattended = consoleRound();
            wizardRound(run);
        } else {
            wizardRound(run);
            unattended = consoleRound();
        }
        console.push_back(unattended);
        wizardInstall.push_back(run.installSeconds);
        wizardWhole.push_back(run.wholeSeconds);
        copyGaps.push_back(run.copyGap);
        extractionGaps.push_back(run.extractionGap);
        warned = warned || run.warned;
        std::printf("round %d: unattended %.3f s, wizard install %.3f s (whole wizard %.3f s), "
                    "longest gap copy %.1f ms, extraction %.1f ms, %ld probe ticks\n",
                    i + 1, unattended, run.installSeconds, run.wholeSeconds, run.copyGap.ms,
                    run.extractionGap.ms, run.ticks);
        std::fflush(stdout);
    }
    std::printf("min:    unattended %.3f s, wizard install %.3f s, ratio %.2f x\n", Least(console),
                Least(wizardInstall), Least(wizardInstall) / Least(console));
    std::printf("median: unattended %.3f s, wizard install %.3f s, ratio %.2f x (target <= %.1f); "
                "whole wizard %.3f s\n",
                Median(console), Median(wizardInstall), Median(wizardInstall) / Median(console),
                WIZARD_RATIO_TARGET, Median(wizardWhole));
    PrintGap("copy", copyGaps);
    PrintGap("extraction", extractionGaps);
    if (warned) {
        std::printf("note: the wizard warned that the totals differ from the CD's\n");
    }
    ui::RemoveQtBackend();
    return 0;
}
