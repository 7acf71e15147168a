// The console install host: rate-limited progress, message lines and the cancel by signal.
#include "app/ConsoleHost.h"

#include "lib/XB_log.h"

#include <csignal>
#include <cstdarg>
#include <cstring>

namespace {

volatile std::sig_atomic_t g_cancelSignal = 0;

#ifdef SIGHUP
constexpr int CANCEL_SIGNALS[] = {SIGINT, SIGTERM, SIGHUP};
#else
// Windows: Ctrl-C (and Ctrl-Break, which the run-time raises as SIGINT too) and SIGTERM.
constexpr int CANCEL_SIGNALS[] = {SIGINT, SIGTERM};
#endif

extern "C" void OnCancelSignal(int number) {
    // Only the first one counts. Staying caught matters: ending the program here would leave a
    // running DOSBox and its temporary directory behind.
    if (g_cancelSignal == 0) {
        g_cancelSignal = number;
    }
}

constexpr double MEGABYTE = BYTES_PER_MEGABYTE;
/// Redraws on a terminal and lines elsewhere come at most this often.
constexpr auto TERMINAL_REDRAW_INTERVAL = std::chrono::milliseconds(100);
constexpr auto PLAIN_LINE_INTERVAL = std::chrono::seconds(2);
/// Width of the redrawn line; one column stays free so the cursor never wraps.
constexpr std::size_t TERMINAL_WIDTH = 79;
constexpr std::size_t PLAIN_WIDTH = 200;

std::string Printf(const char* format, ...) __attribute__((format(printf, 1, 2)));

std::string Printf(const char* format, ...) {
    char text[512];
    va_list args;
    va_start(args, format);
    const int length = std::vsnprintf(text, sizeof text, format, args);
    va_end(args);
    return length < 0 ? std::string() : std::string(text);
}

std::string FormatDuration(double seconds) {
    if (!(seconds >= 0) || seconds > 359999) {
        return "--:--";
    }
    const long total = static_cast<long>(seconds + 0.5);
    if (total >= 3600) {
        return Printf("%ld:%02ld:%02ld", total / 3600, total / 60 % 60, total % 60);
    }
    return Printf("%ld:%02ld", total / 60, total % 60);
}

} // namespace

std::string FormatProgressLine(const CopyProgress& report, double elapsedSeconds,
                               std::size_t width) {
    const double done = report.bytesCopied / MEGABYTE;
    const double expected = report.expectedBytes / MEGABYTE;
    const double rate = elapsedSeconds > 0 ? done / elapsedSeconds : 0.0;
    const double left = rate > 0 ? (expected > done ? (expected - done) / rate : 0.0) : -1.0;
    const std::string counts =
        Printf("  file %d of %d  %.1f of %.1f MB  %.1f MB/s  %s left", report.filesFound,
               report.expectedFiles, done, expected, rate, FormatDuration(left).c_str());
    std::string name = report.fileName != nullptr ? report.fileName : "";
    const std::string head = "Copying ";
    if (head.size() + name.size() + counts.size() > width) {
        const std::size_t room =
            width > head.size() + counts.size() + 3 ? width - head.size() - counts.size() - 3 : 0;
        name = "..." + name.substr(name.size() > room ? name.size() - room : 0);
    }
    return head + name + counts;
}

std::string FormatMessageLines(const char* caption, const char* text) {
    std::string lines = std::string(caption) + ": ";
    bool lineStart = false;
    for (const char* c = text; *c != '\0'; ++c) {
        if (*c == '\r') {
            continue; // the boxes break lines with "\n\r"
        }
        if (lineStart && *c != '\n') {
            lines += "  ";
        }
        lines += *c;
        lineStart = *c == '\n';
    }
    return lines + "\n";
}

tcConsoleHost::tcConsoleHost(std::FILE* stream, bool isTerminal)
    : out(stream), terminal(isTerminal), started(tcClock::now()), drawn(started) {}

void tcConsoleHost::CatchSignals() {
    g_cancelSignal = 0;
    for (const int number : CANCEL_SIGNALS) {
        std::signal(number, OnCancelSignal);
    }
}

int tcConsoleHost::CancelSignal() {
    return g_cancelSignal;
}

int tcConsoleHost::OnProgress(CopyProgress* report) {
    last = *report;
    lastName = report->fileName != nullptr ? report->fileName : "";
    last.fileName = report->fileName != nullptr ? lastName.c_str() : nullptr;
    const tcClock::time_point now = tcClock::now();
    if (!begun) {
        begun = true;
        started = now;
        drawn = now - PLAIN_LINE_INTERVAL;
    }
    // The transfer's last report carries an empty name.
    const bool final = report->fileName != nullptr && report->fileName[0] == '\0';
    const auto interval =
        terminal ? std::chrono::duration_cast<tcClock::duration>(TERMINAL_REDRAW_INTERVAL)
                 : std::chrono::duration_cast<tcClock::duration>(PLAIN_LINE_INTERVAL);
    if (final || now - drawn >= interval) {
        Draw(last, final);
        drawn = now;
    }
    if (IsCancelRequested()) {
        if (!cancelNoted) {
            cancelNoted = true;
            EndProgressLine();
            std::fprintf(out, "%s\n", CANCELLING_TEXT);
        }
        return -1;
    }
    return 0;
}

void tcConsoleHost::Draw(const CopyProgress& report, bool final) {
    const double elapsed = std::chrono::duration<double>(tcClock::now() - started).count();
    if (final) {
        EndProgressLine();
        const double megabytes = report.bytesCopied / MEGABYTE;
        std::fprintf(out, "Transferred %d files, %.1f MB in %.1f s (%.1f MB/s)\n",
                     report.filesFound, megabytes, elapsed,
                     elapsed > 0 ? megabytes / elapsed : 0.0);
        std::fflush(out);
        return;
    }
    const std::string line =
        FormatProgressLine(report, elapsed, terminal ? TERMINAL_WIDTH : PLAIN_WIDTH);
    if (terminal) {
        // Back to the line's start, then clear what a longer earlier line left.
        std::fprintf(out, "\r%s\x1b[K", line.c_str());
        lineOpen = true;
    } else {
        std::fprintf(out, "%s\n", line.c_str());
    }
    std::fflush(out);
}

void tcConsoleHost::EndProgressLine() {
    if (lineOpen) {
        std::fputc('\n', out);
        lineOpen = false;
    }
}

CopyProgress tcConsoleHost::LastProgress() const {
    return last;
}

bool tcConsoleHost::IsCancelRequested() const {
    return g_cancelSignal != 0;
}

void tcConsoleHost::SetStatusText(const char* text) {
    EndProgressLine();
    std::fprintf(out, "%s\n", text);
    std::fflush(out);
}

void tcConsoleHost::ShowMessageBox(const char* text, const char* caption, win32::UINT style) {
    (void)style; // every box of the sequence has only an OK button; the caption says what it is
    EndProgressLine();
    const std::string lines = FormatMessageLines(caption, text);
    std::fputs(lines.c_str(), out);
    std::fflush(out);
    if (g_logFile.IsOpen()) {
        g_logFile.Printf("%s", lines.substr(0, lines.size() - 1).c_str());
    }
}
