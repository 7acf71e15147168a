// Shared fixtures of the integration tests: generated CDs on scratch drives, a host that records
// every call of the install sequence, and a runner for the project's programs.
//
// On Windows the drive letters are the system's: c: and d: are never a test's, so the fixtures
// take scratch letters of their own (INSTALL_DRIVE, CD_DRIVE, START_DRIVE), the programs the
// sequence starts are DOS programs played by the stand-in DOSBox (StandInProgram), and the
// launchers are shell links on the desktop and in the Start Menu.
#pragma once

#ifdef _WIN32
// The process snapshot's header needs the system's MAX_PATH, which windows_api.h takes back.
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>

#include <tlhelp32.h>

#include "platform/win32/windows_api.h"

#include "platform/win32/process.h"

#include "tests/windows/windows_support.h"
#endif

#include "engine/Install.h"
#include "lib/XB_Err.h"
#include "platform/crt.h"
#include "platform/drives.h"
#include "platform/win32.h"
#include "tests/support/dos_exe.h"
#include "tests/support/scratch.h"
#include "tests/unit/platform/dosbox_support.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <optional>
#include <string>
#include <thread>
#include <vector>
#ifndef _WIN32
#include <fcntl.h>
#include <unistd.h>
#endif

namespace integration {

namespace fs = std::filesystem;

inline const fs::path BINARY_DIR = HM_BINARY_DIR;
#ifdef _WIN32
inline const fs::path MKCD = BINARY_DIR / "tools" / "mkcd.exe";
inline const fs::path HMINSTALL = BINARY_DIR / "app" / "hminstall.exe";
inline const fs::path DOSBOX_STANDIN = HM_DOSBOX_STANDIN;

/// The fixtures' drives: scratch letters standing for folders of the test.
inline constexpr char INSTALL_DRIVE = 'm';
inline constexpr char CD_DRIVE = 'n';
inline constexpr char START_DRIVE = 'o';
#else
inline const fs::path MKCD = BINARY_DIR / "tools" / "mkcd";
inline const fs::path HMINSTALL = BINARY_DIR / "app" / "hminstall";

/// The fixtures' drives, mapped in the drive table to folders of the test.
inline constexpr char INSTALL_DRIVE = 'c';
inline constexpr char CD_DRIVE = 'd';
inline constexpr char START_DRIVE = 'e';
#endif

/// A DOS path below a drive's root: Dos(INSTALL_DRIVE, "halven\\") is "c:\halven\" where
/// the install drive is c:.
inline std::string Dos(char drive, const std::string& below = "") {
    return std::string{drive, ':', '\\'} + below;
}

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

using testsupport::DosExe;

/// A DOS program that creates RAN in its current directory and then waits for ever (until a
/// RELEASE file appears, which no test writes).
inline std::string DosProgramThatWaits() {
    return DosExe(dostest::MarkThenWaitCom());
}

/// A stand-in for a program the sequence starts (the sound setup, the patch, a program of the
/// test's): on POSIX the shell script with body, run by its interpreter; on Windows a DOS program
/// that the stand-in DOSBox plays step by step (steps, as tests/windows/child/dosbox_standin.cpp
/// reads them: note, write, mkdir, sleep, wait, exit).
inline std::string StandInProgram([[maybe_unused]] const std::string& body,
                                  [[maybe_unused]] const std::vector<std::string>& steps) {
#ifdef _WIN32
    return testsupport::DosStandIn(steps);
#else
    return Script(body);
#endif
}

/// The file name of a stand-in program the test starts itself: stem.sh on POSIX, stem.exe (a
/// DOS program) on Windows.
inline std::string StandInName(const std::string& stem) {
#ifdef _WIN32
    return stem + ".exe";
#else
    return stem + ".sh";
#endif
}

/// Whether a stand-in that noted its current folder into mark (POSIX: pwd; Windows: the note
/// step) ran in folder: the noted folder is folder, or on Windows a folder through another
/// drive letter that holds the mark itself.
inline bool RanIn(const fs::path& mark, const fs::path& folder) {
    std::string noted = ReadHostFile(mark);
    if (noted.empty() || noted.back() != '\n') {
        return false;
    }
    noted.pop_back();
#ifdef _WIN32
    std::error_code ignored;
    return fs::exists(folder / mark.filename(), ignored) &&
           fs::exists(fs::path(noted) / mark.filename(), ignored) &&
           ReadHostFile(fs::path(noted) / mark.filename()) == ReadHostFile(mark);
#else
    return noted == folder.string();
#endif
}

#ifdef _WIN32
/// Processes other than this one whose command line (or, where it cannot be read, program
/// file) mentions text (a scratch directory).
inline std::vector<std::string> ProcessesMentioning(const std::string& text) {
    std::vector<std::string> found;
    using tcQuery = LONG(WINAPI*)(HANDLE, int, void*, ULONG, ULONG*);
    const auto query = reinterpret_cast<tcQuery>(reinterpret_cast<void*>(
        ::GetProcAddress(::GetModuleHandleA("ntdll.dll"), "NtQueryInformationProcess")));
    const HANDLE snapshot = ::CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0);
    if (snapshot == INVALID_HANDLE_VALUE) {
        ADD_FAILURE() << "no process snapshot";
        return found;
    }
    PROCESSENTRY32 entry{};
    entry.dwSize = sizeof entry;
    for (BOOL more = ::Process32First(snapshot, &entry); more;
         more = ::Process32Next(snapshot, &entry)) {
        if (entry.th32ProcessID == ::GetCurrentProcessId()) {
            continue;
        }
        std::string command = entry.szExeFile;
        if (const HANDLE process = ::OpenProcess(PROCESS_QUERY_INFORMATION | PROCESS_VM_READ,
                                                 win32::FALSE, entry.th32ProcessID)) {
            // The command line from the process's own parameters: the PEB (at the second
            // word of the basic information) points at them (at 0x20), and they hold the
            // command line (at 0x70) as a UNICODE_STRING: length in bytes, room, characters.
            struct tcCountedText {
                USHORT length;
                USHORT room;
                const WCHAR* buffer;
            } line{};
            void* basic[6] = {};
            ULONG length = 0;
            const char* peb = nullptr;
            const char* parameters = nullptr;
            if (query != nullptr && query(process, 0, basic, sizeof basic, &length) >= 0 &&
                (peb = static_cast<const char*>(basic[1])) != nullptr &&
                ::ReadProcessMemory(process, peb + 0x20, &parameters, sizeof parameters, nullptr) &&
                ::ReadProcessMemory(process, parameters + 0x70, &line, sizeof line, nullptr)) {
                std::vector<WCHAR> characters(line.length / sizeof(WCHAR));
                if (::ReadProcessMemory(process, line.buffer, characters.data(), line.length,
                                        nullptr)) {
                    command.clear();
                    for (const WCHAR c : characters) {
                        command += c < 0x80 ? static_cast<char>(c) : '?';
                    }
                }
            }
            ::CloseHandle(process);
        }
        if (command.find(text) != std::string::npos) {
            found.push_back(std::to_string(entry.th32ProcessID) + ": " + command);
        }
    }
    ::CloseHandle(snapshot);
    return found;
}

#else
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
#endif

/// What is left running of the programs a test started: the processes mentioning text (a mark
/// in their command line); on Windows also every stand-in DOSBox (DOS programs run in it, and a
/// played program's command line names only its run).
inline std::vector<std::string> ProgramsLeftRunning(const std::string& text) {
    std::vector<std::string> left = ProcessesMentioning(text);
#ifdef _WIN32
    for (const std::string& found : ProcessesMentioning(DOSBOX_STANDIN.filename().string())) {
        left.push_back(found);
    }
#endif
    return left;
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

#ifdef _WIN32
/// The file name of a launcher the shortcut helper writes for the name base: base.lnk.
inline std::string LauncherFile(const std::string& base) {
    return base + ".lnk";
}

/// A launcher's field as a desktop launcher's key names it, or "<none>": "Exec" is the link's
/// target and its arguments, "Path" its working folder (without a backslash at its end, but for
/// a root), "Icon" its icon file, "Comment" its description, "Name" the link's file name.
inline std::string LauncherValue(const fs::path& path, const std::string& key) {
    if (!fs::is_regular_file(path)) {
        return "<none>";
    }
    if (key == "Name") {
        return path.stem().string();
    }
    const wintest::tcLinkFields link = wintest::ReadShellLink(path);
    std::string value;
    if (key == "Exec") {
        value = link.path.empty() || link.arguments.empty() ? link.path
                                                            : link.path + " " + link.arguments;
    } else if (key == "Path") {
        value = link.workingDirectory;
        if (value.size() > 3 && value.back() == '\\') {
            value.pop_back();
        }
    } else if (key == "Icon") {
        value = link.iconFile;
    } else if (key == "Comment") {
        value = link.description;
    }
    return value.empty() ? "<none>" : value;
}
#else
/// The file name of a launcher the shortcut helper writes for the name base: base.desktop.
inline std::string LauncherFile(const std::string& base) {
    return base + ".desktop";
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
#endif

/// What a program run answered.
struct tcRunResult {
    int exitCode = -1;
    std::string out; ///< its standard output
    std::string err; ///< its standard error
};

#ifdef _WIN32
/// Runs a program in the current directory with the test's environment and waits for it (at
/// most a minute), capturing both output streams through files in captureDir. The program gets
/// exactly the arguments of command (quoted as the C run-time splits them back), no interpreter
/// reads them.
inline tcRunResult RunAndWait(const std::vector<std::string>& command, const fs::path& captureDir) {
    const fs::path outFile = captureDir / "run.out";
    const fs::path errFile = captureDir / "run.err";
    tcRunResult result;
    SECURITY_ATTRIBUTES inherit{sizeof(SECURITY_ATTRIBUTES), nullptr, win32::TRUE};
    const auto open = [&inherit](const fs::path& path, bool write) {
        return ::CreateFileA(path.string().c_str(), write ? GENERIC_WRITE : GENERIC_READ,
                             FILE_SHARE_READ | FILE_SHARE_WRITE, &inherit,
                             write ? CREATE_ALWAYS : OPEN_EXISTING, win32::FILE_ATTRIBUTE_NORMAL,
                             nullptr);
    };
    const HANDLE in = open("NUL", false);
    const HANDLE out = open(outFile, true);
    const HANDLE err = open(errFile, true);
    STARTUPINFOA startup{};
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdInput = in;
    startup.hStdOutput = out;
    startup.hStdError = err;
    std::string line = winhost::CommandLine(command);
    PROCESS_INFORMATION info{};
    const BOOL created = out != INVALID_HANDLE_VALUE && err != INVALID_HANDLE_VALUE &&
                         ::CreateProcessA(command.front().c_str(), line.data(), nullptr, nullptr,
                                          win32::TRUE, 0, nullptr, nullptr, &startup, &info);
    for (const HANDLE handle : {in, out, err}) {
        if (handle != INVALID_HANDLE_VALUE) {
            ::CloseHandle(handle);
        }
    }
    if (!created) {
        ADD_FAILURE() << "cannot start " << command.front() << " (" << ::GetLastError() << ")";
        return result;
    }
    ::CloseHandle(info.hThread);
    DWORD code = win32::STILL_ACTIVE;
    if (::WaitForSingleObject(info.hProcess, 60000) != WAIT_OBJECT_0) {
        ADD_FAILURE() << command.front() << " did not end within a minute";
        ::TerminateProcess(info.hProcess, 1);
        ::WaitForSingleObject(info.hProcess, 5000);
    }
    ::GetExitCodeProcess(info.hProcess, &code);
    ::CloseHandle(info.hProcess);
    result.exitCode = static_cast<int>(code);
    // Text streams end their lines with CR LF here; a CR of its own (a redrawn line) stays.
    for (std::string* text : {&result.out, &result.err}) {
        *text = ReadHostFile(text == &result.out ? outFile : errFile);
        for (std::size_t at; (at = text->find("\r\n")) != std::string::npos;) {
            text->erase(at, 1);
        }
    }
    return result;
}
#else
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
#endif

/// A fresh scratch directory (canonical, so that host paths compare exactly) holding c/ for the
/// install drive, home/Desktop, and a small CD made by mkcd in gen/ (gen/cd, gen/start,
/// gen/entries). The caller removes it.
#ifdef _WIN32
/// The small CD made by mkcd once for the whole run (each program start under Wine costs about a
/// second), with the sound setup and the patch as DOS stand-ins that note where they ran
/// (setup.ran, hal213.ran) and end as mkcd's scripts do (0 and 100); removed at exit.
class tcGeneratedCd {
public:
    static const fs::path& Folder() {
        static tcGeneratedCd made;
        return made.folder_;
    }
    ~tcGeneratedCd() { testsupport::RemoveScratchDirectory(folder_); }

private:
    tcGeneratedCd() : folder_(testsupport::MakeScratchDirectory("hm_cd_")) {
        const tcRunResult made =
            RunAndWait({MKCD.string(), "--small", (folder_ / "gen").string()}, folder_);
        EXPECT_EQ(made.exitCode, 0) << made.err;
        // The sound setup is one of the copied files: its stand-in keeps the script's size,
        // padded with empty steps, so that the transfer's totals stay mkcd's.
        const fs::path setup = folder_ / "gen" / "cd" / "halven" / "setup.exe";
        std::string program = StandInProgram("", {"note setup.ran", "exit 0"});
        const std::size_t size = ReadHostFile(setup).size();
        EXPECT_LE(program.size(), size) << "the stand-in is larger than mkcd's script";
        program.resize(std::max(size, program.size()), '\n');
        testsupport::WriteHostFile(setup, program);
        testsupport::WriteHostFile(folder_ / "gen" / "start" / "hal213.exe",
                                   StandInProgram("", {"note hal213.ran", "exit 100"}));
    }
    fs::path folder_;
};
#endif

inline fs::path MakeScratchWithCd(const std::string& prefix) {
    const fs::path root = testsupport::MakeScratchDirectory(prefix);
    EXPECT_FALSE(root.empty()) << "no scratch directory";
    fs::create_directories(root / "c");
    fs::create_directories(root / "home" / "Desktop");
#ifdef _WIN32
    std::error_code error;
    fs::copy(tcGeneratedCd::Folder() / "gen", root / "gen", fs::copy_options::recursive, error);
    EXPECT_FALSE(error) << error.message();
#else
    const tcRunResult made = RunAndWait({MKCD.string(), "--small", (root / "gen").string()}, root);
    EXPECT_EQ(made.exitCode, 0) << made.err;
#endif
    return root;
}

#ifdef _WIN32
/// A shell folder of this user (win32::CSIDL_DESKTOP, win32::CSIDL_PROGRAMS).
inline fs::path ShellFolder(int folder) {
    char path[win32::MAX_PATH] = {};
    EXPECT_NE(win32::SHGetSpecialFolderPathA(nullptr, path, folder, win32::TRUE), 0) << folder;
    return path;
}
#endif

/// Removes a test's scratch directory. Under Wine a program that has just ended can hold its
/// current folder (a folder of the scratch) for a moment longer: the removal is tried again for
/// up to two seconds.
inline void RemoveScratch(const fs::path& root) {
#ifdef _WIN32
    for (int attempt = 0; attempt < 40 && !root.empty(); ++attempt) {
        std::error_code error;
        fs::remove_all(root, error);
        if (!error) {
            return;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    ADD_FAILURE() << "the scratch directory " << root << " could not be removed";
#else
    testsupport::RemoveScratchDirectory(root);
#endif
}

/// The launchers the shortcut step writes: on the desktop below the scratch home, and the menu
/// entry in its data folder; on Windows the links on this user's desktop and in the Start Menu.
inline fs::path LauncherOf([[maybe_unused]] const fs::path& root) {
#ifdef _WIN32
    return ShellFolder(win32::CSIDL_DESKTOP) / "Halvenmoor.lnk";
#else
    return root / "home" / "Desktop" / "Halvenmoor.desktop";
#endif
}
inline fs::path MenuEntryOf([[maybe_unused]] const fs::path& root) {
#ifdef _WIN32
    return ShellFolder(win32::CSIDL_PROGRAMS) / "Halvenmoor.lnk";
#else
    return root / "home" / ".local/share/applications/Halvenmoor.desktop";
#endif
}

/// Removes what a test may have left of the launchers where they are the user's own (Windows:
/// the shell folders are this Wine user's, not the scratch's).
inline void RemoveLaunchers([[maybe_unused]] const fs::path& root) {
#ifdef _WIN32
    std::error_code ignored;
    fs::remove_all(LauncherOf(root), ignored);
    fs::remove_all(MenuEntryOf(root), ignored);
#endif
}

/// What the fixtures below find in their scratch directory `root`, which holds c/, the install
/// drive: the install drive's root as the programs reach it (on Windows through its letter),
/// the installed game's folder and the launchers the shortcut step writes.
class tcInstallScratchTest : public ::testing::Test {
protected:
    fs::path InstallDrive() const {
#ifdef _WIN32
        return Dos(INSTALL_DRIVE);
#else
        return root / "c";
#endif
    }
    fs::path Installed(const std::string& relative = "") const {
        return InstallDrive() / "halven" / relative;
    }
    fs::path Launcher() const {
        return LauncherOf(root);
    }
    fs::path MenuEntry() const {
        return MenuEntryOf(root);
    }

    fs::path root;
};

/// hminstall run as a child process: a scratch directory (prefix and a number) holding c/, the
/// child's c: drive (HMINSTALL_DRIVE_C), a desktop below a scratch home, and a small CD with its
/// start directory in gen/, which is the child's working directory. Progress comes as plain
/// lines, and neither COMSPEC nor the XDG folders of the test's user reach the child. On Windows
/// the three folders are the scratch letters INSTALL_DRIVE, CD_DRIVE and START_DRIVE, the child
/// runs in START_DRIVE's root and DOS programs in the stand-in DOSBox.
class tcHminstallTest : public tcInstallScratchTest {
protected:
    explicit tcHminstallTest(std::string scratchPrefix) : prefix(std::move(scratchPrefix)) {}

    void SetUp() override {
        root = MakeScratchWithCd(prefix);
        ASSERT_TRUE(fs::is_directory(Gen() / "cd"));
        environment.Set("HOME", (root / "home").string());
#ifdef _WIN32
        savedDrives.emplace();
        ASSERT_TRUE(drives::SetDrive(INSTALL_DRIVE, (root / "c").string().c_str(), false));
        ASSERT_TRUE(drives::SetDrive(CD_DRIVE, (Gen() / "cd").string().c_str(), true));
        ASSERT_TRUE(drives::SetDrive(START_DRIVE, (Gen() / "start").string().c_str(), false));
        environment.Set("HMINSTALL_DOSBOX", DOSBOX_STANDIN.string());
        RemoveLaunchers(root);
#else
        environment.Set("HMINSTALL_DRIVE_C", (root / "c").string());
#endif
        environment.Set("HMINSTALL_PLAIN_PROGRESS", "1");
        environment.Set("XDG_CONFIG_HOME", std::nullopt);
        environment.Set("XDG_DATA_HOME", std::nullopt);
        environment.Set("COMSPEC", std::nullopt);
        savedCwd = fs::current_path();
        fs::current_path(StartDir());
    }

    void TearDown() override {
        if (!savedCwd.empty()) // empty when a test skipped before SetUp
            fs::current_path(savedCwd);
        savedDrives.reset();
        RemoveLaunchers(root);
        RemoveScratch(root);
    }

    fs::path Gen() const {
        return root / "gen";
    }
    /// The CD and the start directory as the child reaches them.
    fs::path CdDir() const {
#ifdef _WIN32
        return Dos(CD_DRIVE);
#else
        return Gen() / "cd";
#endif
    }
    fs::path StartDir() const {
#ifdef _WIN32
        return Dos(START_DRIVE);
#else
        return Gen() / "start";
#endif
    }

    /// Runs hminstall with args in the current directory and waits for it. On Windows an install
    /// without --dest goes to the install drive's halven folder instead of the system's
    /// c:\halven\.
    tcRunResult Hminstall(std::vector<std::string> args) const {
#ifdef _WIN32
        if (std::find(args.begin(), args.end(), "--cd") != args.end() &&
            std::find(args.begin(), args.end(), "--dest") == args.end()) {
            args.insert(args.end(), {"--dest", Dos(INSTALL_DRIVE, "halven\\")});
        }
#endif
        args.insert(args.begin(), HMINSTALL.string());
        return RunAndWait(args, root);
    }

    fs::path savedCwd;
    tcEnvironment environment;
    std::optional<testsupport::tcSavedDrives> savedDrives; ///< Windows: the scratch letters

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
/// the install drive c:, the desktop below a scratch home (on Windows the letters CD_DRIVE,
/// START_DRIVE and INSTALL_DRIVE, and the CD is a copy of one made for the run). The DOS current
/// directory, the error registry and the environment are put back afterwards.
class tcInstallFixture : public tcInstallScratchTest {
protected:
    void SetUp() override {
        root = MakeScratchWithCd("hm_integration_");
        ASSERT_TRUE(fs::is_directory(root / "gen" / "cd"));
        savedDrives.emplace();
        ASSERT_TRUE(drives::SetDrive(INSTALL_DRIVE, (root / "c").string().c_str(), false));
        ASSERT_TRUE(drives::SetDrive(CD_DRIVE, (root / "gen" / "cd").string().c_str(), true));
        ASSERT_TRUE(
            drives::SetDrive(START_DRIVE, (root / "gen" / "start").string().c_str(), false));
        environment.Set("HOME", (root / "home").string());
        environment.Set("XDG_CONFIG_HOME", std::nullopt);
        environment.Set("COMSPEC", std::nullopt);
#ifdef _WIN32
        environment.Set("HMINSTALL_DOSBOX", DOSBOX_STANDIN.string());
        RemoveLaunchers(root);
        // A DOS run writes the game's configuration into its start folder when there is none:
        // the scratch's, for the programs a test starts itself.
        ASSERT_EQ(crt::chdir(Dos(START_DRIVE).c_str()), 0);
#endif
        g_errorRegistry.Clear();
        settings.cdPath = Dos(CD_DRIVE);
        settings.installPath = Dos(INSTALL_DRIVE, "halven\\");
        settings.startDir = Dos(START_DRIVE);
    }

    void TearDown() override {
        savedDrives.reset();
        g_errorRegistry.Clear();
        RemoveLaunchers(root);
        RemoveScratch(root);
    }

    /// Clears every optional step.
    void ChooseNoSteps() {
        settings.runSoundSetup = false;
        settings.modifyZCfg = false;
        settings.addDesktopShortcut = false;
        settings.installPatch = false;
    }

    fs::path Cd(const std::string& relative = "") const {
        return root / "gen" / "cd" / relative;
    }
    fs::path Start(const std::string& relative = "") const {
        return root / "gen" / "start" / relative;
    }
    fs::path Entries(const std::string& relative = "") const {
        return root / "gen" / "entries" / relative;
    }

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

    InstallSettings settings;
    tcRecordingHost host;
    tcEnvironment environment;
    std::optional<testsupport::tcSavedDrives> savedDrives; ///< the drive table and the DOS cwd
};

} // namespace integration
