// The unattended command line's install host: progress and messages on standard error.
#pragma once

#include "engine/Install.h"

#include <chrono>
#include <cstdio>
#include <string>

/// Runs the install sequence on a console. Progress (the current file, files n of N,
/// megabytes, rate, time left) is redrawn in place on a terminal and written as plain lines
/// otherwise, each at a bounded rate; message boxes and status lines become lines on the
/// stream (and to the program log). There is no message queue: the pump answers 0, and a cancel
/// comes from a caught signal (Ctrl-C, SIGTERM, SIGHUP), which the next progress report or the
/// next poll of a running program turns into a stop.
class tcConsoleHost final : public tcInstallHost {
public:
    /// out receives everything (standard error in the program); terminal chooses in-place
    /// redraws over plain lines.
    tcConsoleHost(std::FILE* out, bool terminal);

    int OnProgress(CopyProgress* report) override;
    CopyProgress LastProgress() const override;
    bool IsCancelRequested() const override;
    int PumpPendingMessages() override { return 0; }
    void SetStatusText(const char* text) override;
    void ShowMessageBox(const char* text, const char* caption, win32::UINT style) override;
    win32::HWND OwnerWindow() const override { return nullptr; }

    /// Makes SIGINT, SIGTERM and SIGHUP request the cancel. Every later signal is caught as
    /// well and only noted: the install sequence ends a running DOS program and removes what the
    /// run created before the program exits, so nothing is left running or half-written.
    static void CatchSignals();

    /// The first signal caught since CatchSignals, or 0.
    static int CancelSignal();

private:
    using tcClock = std::chrono::steady_clock;

    void Draw(const CopyProgress& report, bool final);
    void EndProgressLine();

    std::FILE* out;
    bool terminal;
    CopyProgress last;           ///< fileName points at lastName
    std::string lastName;        ///< the newest report's name, kept past the report
    tcClock::time_point started; ///< the first report
    tcClock::time_point drawn;   ///< the last progress output
    bool begun = false;          ///< a report has arrived
    bool lineOpen = false;       ///< a redrawn line waits for its end
    bool cancelNoted = false;    ///< the cancel has been announced
};

/// Formats the progress text of one report: the file, "file n of N", megabytes done of
/// expected, the rate and the time left (from the bytes so far over elapsed seconds). width
/// limits the text (the file name is shortened from its start). Pure, for the console host.
std::string FormatProgressLine(const CopyProgress& report, double elapsedSeconds,
                               std::size_t width);

/// A message box's text as console lines: "caption: text", the box's "\n\r" line breaks as
/// newlines and the following lines indented by two blanks, with a final newline.
std::string FormatMessageLines(const char* caption, const char* text);
