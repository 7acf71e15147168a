// Shared fixtures of the integration tests: generated CDs on scratch drives, a host that records
// every call of the install sequence, and a runner for the project's programs.
#pragma once

#include "engine/Install.h"
#include "lib/XB_Err.h"
#include "platform/crt.h"
#include "platform/drives.h"
#include "platform/win32.h"
#include "tests/support/scratch.h"
#include "tests/unit/platform/dosbox_support.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <optional>
#include <string>
#include <thread>
#include <unistd.h>
#include <vector>

namespace integration {

namespace fs = std::filesystem;

inline const fs::path BINARY_DIR = HM_BINARY_DIR;
inline const fs::path MKCD = BINARY_DIR / "tools" / "mkcd";
inline const fs::path HMINSTALL = BINARY_DIR / "app" / "hminstall";

/// The five copied directories, below the CD root and below the install root.
inline const std::vector<std::pair<std::string, std::string>> COPIED_DIRECTORIES = {
    {"halven", ""},
    {"halven/vault2", "vault2"},
    {"halven/vault2/books", "vault2/books"},
    {"halven/vault2/maps", "vault2/maps"},
    {"data", "data"},
};

using testsupport::ReadHostFile;
using testsupport::tcEnvironment;

/// Writes bytes to a host file, replacing it and making its folders; the test fails when it
/// cannot.
inline void WriteHostFile(const fs::path& path, const std::string& bytes) {
    ASSERT_TRUE(testsupport::WriteHostFile(path, bytes)) << path;
}

/// A stand-in program for the sequence to start: a shell script, which the platform runs by its
/// interpreter.
inline std::string Script(const std::string& body) {
    return "#!/bin/sh\n" + body + "\n";
}

/// A DOS EXE (an "MZ" header of 32 bytes, no relocations) around a COM program's code: the
/// program starts with its data segment at the PSP, so the COM code's offsets still hold.
inline std::string DosExe(const std::string& com) {
    const std::size_t total = 32 + com.size();
    std::string header(32, '\0');
    const auto put = [&header](std::size_t at, unsigned value) {
        header[at] = static_cast<char>(value & 0xFF);
        header[at + 1] = static_cast<char>(value >> 8);
    };
    header[0] = 'M';
    header[1] = 'Z';
    put(2, static_cast<unsigned>(total % 512));
    put(4, static_cast<unsigned>((total + 511) / 512));
    put(8, 2);       // header paragraphs
    put(10, 0x10);   // extra paragraphs at least
    put(12, 0xFFFF); // extra paragraphs at most
    put(16, 0x100);  // SP
    put(24, 0x1C);   // relocation table
    return header + com;
}

/// A DOS program that creates RAN in its current directory and then waits for ever (until a
/// RELEASE file appears, which no test writes).
inline std::string DosProgramThatWaits() {
    return DosExe(dostest::MarkThenWaitCom());
}

/// The bytes of a /proc file, or what could be read of it: a process may end while its file is
/// read, and the stream library throws on such a read error instead of ending the text.
inline std::string ReadProcFile(const fs::path& path) {
    std::string bytes;
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        return bytes;
    }
    char buffer[4096];
    for (ssize_t got; (got = ::read(fd, buffer, sizeof buffer)) > 0;) {
        bytes.append(buffer, static_cast<std::size_t>(got));
    }
    ::close(fd);
    return bytes;
}

/// Processes other than this one whose command line mentions text (a scratch directory).
inline std::vector<std::string> ProcessesMentioning(const std::string& text) {
    std::vector<std::string> found;
    const std::string self = std::to_string(::getpid());
    std::error_code error;
    for (const fs::directory_entry& entry : fs::directory_iterator("/proc", error)) {
        const std::string pid = entry.path().filename().string();
        if (pid.find_first_not_of("0123456789") != std::string::npos || pid == self) {
            continue;
        }
        std::string command = ReadProcFile(entry.path() / "cmdline");
        for (char& c : command) {
            c = c == '\0' ? ' ' : c;
        }
        if (command.find(text) != std::string::npos) {
            found.push_back(pid + ": " + command);
        }
    }
    return found;
}

/// The entries below root, relative, sorted, links not followed.
inline std::vector<std::string> TreeEntries(const fs::path& root) {
    std::vector<std::string> entries;
    std::error_code error;
    for (auto it = fs::recursive_directory_iterator(root, error);
         it != fs::recursive_directory_iterator(); it.increment(error)) {
        entries.push_back(fs::relative(it->path(), root).string());
    }
    std::sort(entries.begin(), entries.end());
    return entries;
}

/// The lines of a DOS text file, without their CR LF.
inline std::vector<std::string> ReadDosLines(const fs::path& path) {
    std::vector<std::string> lines;
    std::ifstream in(path, std::ios::binary);
    for (std::string line; std::getline(in, line);) {
        if (!line.empty() && line.back() == '\r') {
            line.pop_back();
        }
        lines.push_back(line);
    }
    return lines;
}

/// The value of the first Z.CFG line whose key is key (exact case), or "<none>".
inline std::string ZCfgValue(const fs::path& path, const std::string& key) {
    for (const std::string& line : ReadDosLines(path)) {
        if (line.rfind(key + " ", 0) == 0) {
            return line.substr(key.size() + 1);
        }
    }
    return "<none>";
}

/// The value of a key of a desktop launcher, or "<none>".
inline std::string LauncherValue(const fs::path& path, const std::string& key) {
    std::ifstream in(path);
    for (std::string line; std::getline(in, line);) {
        if (line.rfind(key + "=", 0) == 0) {
            return line.substr(key.size() + 1);
        }
    }
    return "<none>";
}

/// What a program run answered.
struct tcRunResult {
    int exitCode = -1;
    std::string out; ///< its standard output
    std::string err; ///< its standard error
};

/// Runs a program in the current directory with the test's environment and waits for it (at
/// most a minute), capturing both output streams through files in captureDir.
inline tcRunResult RunAndWait(const std::vector<std::string>& command, const fs::path& captureDir) {
    const fs::path outFile = captureDir / "run.out";
    const fs::path errFile = captureDir / "run.err";
    // The paths reach the shell as arguments, never as part of its script.
    std::vector<std::string> args = {"/bin/sh",
                                     "-c",
                                     "o=$1; e=$2; shift 2; exec \"$@\" >\"$o\" 2>\"$e\"",
                                     "sh",
                                     outFile.string(),
                                     errFile.string()};
    args.insert(args.end(), command.begin(), command.end());
    std::vector<const char*> argv;
    for (const std::string& arg : args) {
        argv.push_back(arg.c_str());
    }
    argv.push_back(nullptr);
    tcRunResult result;
    const std::intptr_t process = crt::spawnve(crt::P_NOWAIT, "/bin/sh", argv.data(), nullptr);
    if (process == -1) {
        ADD_FAILURE() << "cannot start " << command.front();
        return result;
    }
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::minutes(1);
    win32::DWORD code = win32::STILL_ACTIVE;
    while (std::chrono::steady_clock::now() < deadline) {
        if (win32::GetExitCodeProcess(reinterpret_cast<win32::HANDLE>(process), &code) &&
            code != win32::STILL_ACTIVE) {
            break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    EXPECT_NE(code, win32::STILL_ACTIVE) << command.front() << " did not end within a minute";
    result.exitCode = static_cast<int>(code);
    result.out = ReadHostFile(outFile);
    result.err = ReadHostFile(errFile);
    return result;
}

/// A fresh scratch directory (canonical, so that host paths compare exactly) holding c/ for the
/// install drive, home/Desktop, and a small CD made by mkcd in gen/ (gen/cd, gen/start,
/// gen/entries). The caller removes it.
inline fs::path MakeScratchWithCd(const std::string& prefix) {
    const fs::path root = testsupport::MakeScratchDirectory(prefix);
    EXPECT_FALSE(root.empty()) << "no scratch directory";
    fs::create_directories(root / "c");
    fs::create_directories(root / "home" / "Desktop");
    const tcRunResult made = RunAndWait({MKCD.string(), "--small", (root / "gen").string()}, root);
    EXPECT_EQ(made.exitCode, 0) << made.err;
    return root;
}

/// hminstall run as a child process: a scratch directory (prefix and a number) holding c/, the
/// child's c: drive (HMINSTALL_DRIVE_C), a desktop below a scratch home, and a small CD with its
/// start directory in gen/, which is the child's working directory. Progress comes as plain
/// lines, and neither COMSPEC nor the XDG folders of the test's user reach the child.
class tcHminstallTest : public ::testing::Test {
protected:
    explicit tcHminstallTest(std::string scratchPrefix) : prefix(std::move(scratchPrefix)) {}

    void SetUp() override {
        root = MakeScratchWithCd(prefix);
        ASSERT_TRUE(fs::is_directory(Gen() / "cd"));
        environment.Set("HOME", (root / "home").string());
        environment.Set("HMINSTALL_DRIVE_C", (root / "c").string());
        environment.Set("HMINSTALL_PLAIN_PROGRESS", "1");
        environment.Set("XDG_CONFIG_HOME", std::nullopt);
        environment.Set("XDG_DATA_HOME", std::nullopt);
        environment.Set("COMSPEC", std::nullopt);
        savedCwd = fs::current_path();
        fs::current_path(Gen() / "start");
    }

    void TearDown() override {
        if (!savedCwd.empty()) // empty when a test skipped before SetUp
            fs::current_path(savedCwd);
        testsupport::RemoveScratchDirectory(root);
    }

    fs::path Gen() const { return root / "gen"; }
    fs::path Installed(const std::string& relative = "") const {
        return root / "c" / "halven" / relative;
    }
    fs::path Launcher() const { return root / "home" / "Desktop" / "Halvenmoor.desktop"; }

    /// Runs hminstall with args in the current directory and waits for it.
    tcRunResult Hminstall(std::vector<std::string> args) const {
        args.insert(args.begin(), HMINSTALL.string());
        return RunAndWait(args, root);
    }

    fs::path root;
    fs::path savedCwd;
    tcEnvironment environment;

private:
    std::string prefix;
};

/// One message box the sequence showed.
struct tcBox {
    std::string text;
    std::string caption;
    win32::UINT style = 0;
};

/// A host that records every call. It can confirm Cancel at a chosen report (as a Cancel
/// dispatched during that report would), meet a quit request at a chosen pump while a started
/// program is awaited, and give the totals check any counts.
class tcRecordingHost : public tcInstallHost {
public:
    int OnProgress(CopyProgress* report) override {
        reports.push_back(*report);
        reportNames.push_back(report->fileName != nullptr ? report->fileName : "<null>");
        last = *report;
        const bool final = report->fileName != nullptr && report->fileName[0] == '\0';
        if (static_cast<int>(reports.size()) - 1 == cancelAtReport ||
            (final && cancelAtFinalReport)) {
            cancelRequested = true;
        }
        inProgress = true;
        const int pump = PumpPendingMessages();
        inProgress = false;
        return pump < 0 || cancelRequested ? -1 : 0;
    }
    CopyProgress LastProgress() const override { return totals ? *totals : last; }
    bool IsCancelRequested() const override { return cancelRequested; }
    int PumpPendingMessages() override {
        ++pumps;
        if (!inProgress) {
            ++programPumps;
            if (programPumps == quitAtProgramPump) {
                calls.push_back("quit");
                return -1;
            }
            if (programPumps == cancelAtProgramPump ||
                (cancelOnceExists && fs::exists(*cancelOnceExists) && !cancelRequested)) {
                calls.push_back("cancel");
                cancelRequested = true;
            }
        }
        return 0;
    }
    void WaitForMessage(int milliseconds) override {
        ++waits;
        lastWait = milliseconds;
        tcInstallHost::WaitForMessage(milliseconds);
    }
    void SetStatusText(const char* text) override {
        calls.push_back(std::string("status ") + text);
    }
    void ShowMessageBox(const char* text, const char* caption, win32::UINT style) override {
        calls.push_back(std::string("box ") + caption);
        boxes.push_back({text, caption, style});
    }
    win32::HWND OwnerWindow() const override { return nullptr; }

    /// The first box with this caption; a box with the text "<no box>" when there is none.
    tcBox Box(const std::string& caption) const {
        for (const tcBox& box : boxes) {
            if (box.caption == caption) {
                return box;
            }
        }
        return {"<no box>", caption, 0};
    }
    bool HasBox(const std::string& caption) const { return Box(caption).text != "<no box>"; }

    // What the test chooses.
    int cancelAtReport = -1;          ///< index of the report at which Cancel is confirmed
    bool cancelAtFinalReport = false; ///< confirm Cancel at the transfer's last report
    int quitAtProgramPump = -1;       ///< the pump (counted while awaiting programs) meeting a quit
    int cancelAtProgramPump = -1;     ///< the pump (counted the same way) confirming Cancel
    std::optional<fs::path> cancelOnceExists; ///< confirm Cancel at the first such pump after
                                              ///< this file appeared
    std::optional<CopyProgress> totals; ///< what LastProgress answers instead of the last report

    // What the sequence did.
    std::vector<std::string> calls; ///< status lines and box captions, in order
    std::vector<tcBox> boxes;
    std::vector<CopyProgress> reports;
    std::vector<std::string> reportNames;
    int pumps = 0;
    int programPumps = 0;
    int waits = 0;
    int lastWait = 0;

private:
    CopyProgress last;
    bool cancelRequested = false;
    bool inProgress = false;
};

/// A generated small CD (mkcd --small, made afresh for each test) with
/// its start directory, on scratch drives: the CD is d: (a CD drive), the start directory e:,
/// the install drive c:, the desktop below a scratch home. The DOS current directory, the error
/// registry and the environment are put back afterwards.
class tcInstallFixture : public ::testing::Test {
protected:
    void SetUp() override {
        root = MakeScratchWithCd("hm_integration_");
        ASSERT_TRUE(fs::is_directory(root / "gen" / "cd"));
        savedDrives.emplace();
        ASSERT_TRUE(drives::SetDrive('c', (root / "c").c_str(), false));
        ASSERT_TRUE(drives::SetDrive('d', (root / "gen" / "cd").c_str(), true));
        ASSERT_TRUE(drives::SetDrive('e', (root / "gen" / "start").c_str(), false));
        environment.Set("HOME", (root / "home").string());
        environment.Set("XDG_CONFIG_HOME", std::nullopt);
        environment.Set("COMSPEC", std::nullopt);
        g_errorRegistry.Clear();
        settings.cdPath = "d:\\";
        settings.installPath = "c:\\halven\\";
        settings.startDir = "e:\\";
    }

    void TearDown() override {
        savedDrives.reset();
        g_errorRegistry.Clear();
        testsupport::RemoveScratchDirectory(root);
    }

    /// Clears every optional step.
    void ChooseNoSteps() {
        settings.runSoundSetup = false;
        settings.modifyZCfg = false;
        settings.addDesktopShortcut = false;
        settings.installPatch = false;
    }

    fs::path Cd(const std::string& relative = "") const { return root / "gen" / "cd" / relative; }
    fs::path Start(const std::string& relative = "") const {
        return root / "gen" / "start" / relative;
    }
    fs::path Entries(const std::string& relative = "") const {
        return root / "gen" / "entries" / relative;
    }
    fs::path Installed(const std::string& relative = "") const {
        return root / "c" / "halven" / relative;
    }
    fs::path Launcher() const { return root / "home" / "Desktop" / "Halvenmoor.desktop"; }

    /// Every file of the five CD directories is in the install tree with the same bytes, and the
    /// two archive entries were extracted with their sources' bytes.
    void ExpectInstalledTree(const fs::path& installRoot) const {
        for (const auto& [source, destination] : COPIED_DIRECTORIES) {
            if (!fs::exists(Cd(source))) {
                continue;
            }
            for (const fs::directory_entry& entry : fs::directory_iterator(Cd(source))) {
                if (!entry.is_regular_file()) {
                    continue;
                }
                const fs::path copy = installRoot / destination / entry.path().filename();
                EXPECT_EQ(ReadHostFile(copy), ReadHostFile(entry.path())) << copy;
            }
        }
        for (const char* name : {"terrain.dat", "objects.dat"}) {
            EXPECT_EQ(ReadHostFile(installRoot / "vault2" / name), ReadHostFile(Entries(name)))
                << name;
        }
    }

    fs::path root;
    InstallSettings settings;
    tcRecordingHost host;
    tcEnvironment environment;
    std::optional<testsupport::tcSavedDrives> savedDrives; ///< the drive table and the DOS cwd
};

} // namespace integration
