// Started programs on Windows: CreateProcess with a command line that gives the program exactly
// its arguments, DOS programs in DOSBox, exit codes and ending a program.
#include "platform/win32/windows_api.h"

#include "platform/crt.h"
#include "platform/dosbox.h"
#include "platform/spawn_common.h"
#include "platform/win32.h"
#include "platform/win32/process.h"
#include "platform/win32/winhost.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

namespace winhost {

// Starts programs and keeps each started one in a table, under a number that callers use in place
// of the system's handle. SpawnCommon locates the named file, or lets Interpret take it from the
// text after /c; StartByContent then reads the file's own bytes to choose between a direct Create
// and a DOSBox run, and Remember files the child. The exit code and terminate calls look that
// number up again and work on the child under the table's lock. Failures come back as -1 or FALSE
// with errno set.
std::string QuoteArgument(const std::string& argument) {
    if (!argument.empty() && argument.find_first_of(" \t\n\v\"") == std::string::npos)
        return argument;
    std::string quoted = "\"";
    std::size_t backslashes = 0;
    for (const char c : argument) {
        if (c == '\\') {
            ++backslashes;
            continue;
        }
        // Backslashes are held back until the next character shows what they mean. Before a quote
        // they are doubled and one more escapes the quote, so one backslash and a quote become
        // three backslashes and a quote; before anything else they are written as they were.
        if (c == '"') {
            quoted.append(backslashes * 2 + 1, '\\');
        } else {
            quoted.append(backslashes, '\\');
        }
        backslashes = 0;
        quoted += c;
    }
    // These stand before the closing quote and must be doubled, or the last would escape it: an
    // argument ending in one backslash gets two here.
    quoted.append(backslashes * 2, '\\');
    quoted += '"';
    return quoted;
}

std::string CommandLine(const std::vector<std::string>& arguments) {
    std::string line;
    for (const std::string& argument : arguments) {
        if (!line.empty())
            line += ' ';
        line += QuoteArgument(argument);
    }
    return line;
}

// Entries A=1 and B=2 give A=1, NUL, B=2, NUL, NUL.
std::string EnvironmentBlock(const char* const* envp) {
    std::string block;
    for (const char* const* entry = envp; entry && *entry; ++entry) {
        block += *entry;
        block += '\0';
    }
    // Without entries the loop has written no NUL, so one is added here and the block still ends
    // in two.
    if (block.empty())
        block += '\0';
    block += '\0';
    return block;
}

// Whether the head of a file is a Windows program: an "MZ" header whose new-header offset
// points at "PE\0\0".
bool IsWindowsProgram(const std::string& path) {
    FILE* file = std::fopen(path.c_str(), "rb");
    if (file == nullptr)
        return false;
    unsigned char head[64];
    bool windows = false;
    if (std::fread(head, 1, sizeof head, file) == sizeof head && head[0] == 'M' && head[1] == 'Z') {
        // The offset is stored low byte first: bytes 80 00 00 00 in hex give 128. One with the top
        // bit set turns negative in a 32-bit long and is refused below.
        const long offset = static_cast<long>(head[60] | (head[61] << 8) | (head[62] << 16) |
                                              (static_cast<unsigned long>(head[63]) << 24));
        char signature[4];
        windows = offset > 0 && std::fseek(file, offset, SEEK_SET) == 0 &&
                  std::fread(signature, 1, 4, file) == 4 &&
                  std::memcmp(signature, "PE\0\0", 4) == 0;
    }
    std::fclose(file);
    return windows;
}

} // namespace winhost

namespace {

/// One started program: its process and, for a DOS program, its DOSBox run.
struct tcChild {
    // The system's process handle, which stays inside the table; callers hold the map key instead.
    HANDLE process = nullptr;
    std::string dosRun; ///< the run's directory; empty for a Windows program
    // Once set, code is final and the process is no longer asked.
    bool ended = false;
    DWORD code = 0;
};

// The lock guards both the map and the counter. Numbers start at 1 and go up, so a started
// program's number is neither 0 nor the -1 of a failure.
struct tcChildren {
    std::mutex lock;
    std::map<std::intptr_t, tcChild> children;
    std::intptr_t next = 1;
};

// Built on first use, so it does not depend on the order in which static objects are initialised.
tcChildren& Children() {
    static tcChildren children;
    return children;
}

// Our own interpreter, also when named with its folder (COMSPEC names the system's cmd.exe):
// the system's would read ^ & | % and quotes in the command text.
bool IsBuiltInInterpreter(const char* cmd) {
    const char* slash = std::strrchr(cmd, '\\');
    const char* forward = std::strrchr(cmd, '/');
    // Both pointers lie in the same string, so the larger one follows the last separator of either
    // kind. With no separator both are cmd itself.
    const char* name = std::max(slash ? slash + 1 : cmd, forward ? forward + 1 : cmd);
    return crt::stricmp(name, "cmd.exe") == 0 || crt::stricmp(name, "command.com") == 0;
}

// A colon counts too, so C:game is taken as a place and not looked for along PATH.
bool HasDirectory(std::string_view cmd) {
    return cmd.find_first_of("\\/:") != std::string_view::npos;
}

bool IsRegularFile(const std::string& path) {
    const DWORD attributes = ::GetFileAttributesA(path.c_str());
    return attributes != win32::INVALID_FILE_ATTRIBUTES &&
           (attributes & win32::FILE_ATTRIBUTE_DIRECTORY) == 0;
}

// The dot must come after the last separator: in games.old\play the dot belongs to the folder, so
// play has no extension.
bool HasExtension(std::string_view name) {
    const std::size_t dot = name.rfind('.');
    return dot != std::string_view::npos &&
           name.find_first_of("\\/", dot) == std::string_view::npos;
}

// The file in dir named name, or name with .exe or .com when it has no extension.
bool FindIn(const std::string& dir, const std::string& name, std::string& found) {
    const std::string base =
        dir.empty() ? name : dir + (dir.back() == '\\' || dir.back() == '/' ? "" : "\\") + name;
    if (IsRegularFile(base)) {
        found = base;
        return true;
    }
    if (HasExtension(name))
        return false;
    for (const char* extension : {".exe", ".com"}) {
        if (IsRegularFile(base + extension)) {
            found = base + extension;
            return true;
        }
    }
    return false;
}

// The program cmd names: as written when it has a directory, else in the current directory and
// (searchPath) the directories of PATH.
int Locate(const char* cmd, bool searchPath, std::string& found) {
    if (const int error = winhost::CheckPath(cmd))
        return error;
    const std::string name(cmd);
    // A name with a directory is tried in that one place; PATH plays no part.
    if (HasDirectory(name))
        return FindIn("", name, found) ? 0 : ENOENT;
    if (FindIn("", name, found))
        return 0;
    if (!searchPath)
        return ENOENT;
    // This is the PATH of the running program, not one in the envp meant for the child.
    const char* path = std::getenv("PATH");
    std::string_view dirs = path ? path : "";
    while (!dirs.empty()) {
        const std::size_t semicolon = dirs.find(';');
        const std::string dir(dirs.substr(0, semicolon));
        dirs =
            semicolon == std::string_view::npos ? std::string_view{} : dirs.substr(semicolon + 1);
        // An empty entry, as between two semicolons, would make FindIn look in the current
        // directory, which has been tried already.
        if (!dir.empty() && FindIn(dir, name, found))
            return 0;
    }
    return ENOENT;
}

// Takes over the process handle in child and returns the number that later calls must pass.
// Callers must not hold the lock, since it is taken here.
std::intptr_t Remember(tcChild child) {
    tcChildren& all = Children();
    std::lock_guard<std::mutex> hold(all.lock);
    const std::intptr_t handle = all.next++;
    all.children[handle] = std::move(child);
    return handle;
}

// Starts a Windows program with exactly args as its arguments. quiet: its output goes nowhere.
HANDLE Create(const std::string& program, const std::vector<std::string>& args,
              const char* const* envp, bool quiet) {
    // A named, non-const string, because CreateProcess is given a writable buffer for the command
    // line.
    std::string line = winhost::CommandLine(args);
    const std::string environment = envp ? winhost::EnvironmentBlock(envp) : std::string();
    STARTUPINFOA startup{};
    startup.cb = sizeof startup;
    HANDLE nul = INVALID_HANDLE_VALUE;
    if (quiet) {
        // The final 1 makes the handle inheritable. Together with the inherit flag given to
        // CreateProcess it lets the child use NUL as its standard handles.
        SECURITY_ATTRIBUTES inherit{sizeof(SECURITY_ATTRIBUTES), nullptr, 1};
        nul = ::CreateFileA("NUL", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                            &inherit, OPEN_EXISTING, 0, nullptr);
        startup.dwFlags = STARTF_USESTDHANDLES;
        startup.hStdInput = nul;
        startup.hStdOutput = nul;
        startup.hStdError = nul;
    }
    PROCESS_INFORMATION info{};
    // The file is named apart from the command line, so the system does not search for the program
    // by the line's first word. A null environment gives the child a copy of ours.
    const BOOL created = ::CreateProcessA(
        program.c_str(), line.data(), nullptr, nullptr, quiet ? 1 : 0, 0,
        envp ? const_cast<char*>(environment.data()) : nullptr, nullptr, &startup, &info);
    // Read before CloseHandle, which could change the last error.
    const DWORD error = ::GetLastError();
    if (nul != INVALID_HANDLE_VALUE)
        ::CloseHandle(nul);
    if (!created) {
        errno = winhost::ErrnoOf(error);
        return nullptr;
    }
    ::CloseHandle(info.hThread);
    return info.hProcess;
}

// The code a DOS run ends with, once its DOSBox has ended.
DWORD FinishDosRun(const std::string& directory, DWORD dosboxCode) {
    return static_cast<DWORD>(dosbox::FinishRun(directory, static_cast<int>(dosboxCode)));
}

// A DOSBox that cannot start ends before its batch begins; that is a program that could not
// be started. Waits until the batch has begun or DOSBox has ended; a slow start-up is left to
// run and judged when it ends.
std::intptr_t AwaitBegin(HANDLE process, const std::string& directory) {
    // The limit bounds how long the caller is held up, not how long the program may run.
    constexpr auto LIMIT = std::chrono::seconds(30);
    const auto deadline = std::chrono::steady_clock::now() + LIMIT;
    while (std::chrono::steady_clock::now() < deadline) {
        if (dosbox::HasBegun(directory))
            break;
        // The wait of 5 ms is also the pause between two looks for the begun batch.
        if (::WaitForSingleObject(process, 5) == WAIT_OBJECT_0) {
            DWORD code = 0;
            ::GetExitCodeProcess(process, &code);
            const DWORD finished = FinishDosRun(directory, code);
            if (finished == static_cast<DWORD>(dosbox::NOT_STARTED)) {
                ::CloseHandle(process);
                errno = EIO;
                return -1;
            }
            // The run is already finished here, so the child is filed as ended with an empty
            // dosRun and Reap will not finish the same directory twice.
            tcChild child;
            child.process = process;
            child.ended = true;
            child.code = finished;
            return Remember(std::move(child));
        }
    }
    tcChild child;
    child.process = process;
    // Kept so that Reap or TerminateProcess can deal with the run's directory when the program
    // ends.
    child.dosRun = directory;
    return Remember(std::move(child));
}

std::intptr_t StartDosProgram(const std::string& program, const std::vector<std::string>& args,
                              const char* const* envp) {
    dosbox::tcPreparedRun run;
    // The first argument is the program's own name and is left out. args must not be empty, which
    // StartByContent sees to.
    const std::vector<std::string> dosArgs(args.begin() + 1, args.end());
    if (const int error = dosbox::PrepareRun(program, dosArgs, envp, run)) {
        errno = error;
        return -1;
    }
    // The pointers refer to the strings in run.env, so run must stay unchanged until Create has
    // returned.
    std::vector<const char*> env;
    for (const std::string& entry : run.env)
        env.push_back(entry.c_str());
    env.push_back(nullptr);
    HANDLE process = Create(run.argv[0], run.argv, env.data(), true);
    if (process == nullptr) {
        // Saved because removing the directory may set errno itself.
        const int error = errno;
        dosbox::RemoveRunDirectory(run.directory);
        errno = error;
        return -1;
    }
    return AwaitBegin(process, run.directory);
}

std::intptr_t StartByContent(const std::string& program, std::vector<std::string> args,
                             const char* const* envp) {
    if (args.empty())
        args.push_back(program);
    if (winhost::IsWindowsProgram(program)) {
        HANDLE process = Create(program, args, envp, false);
        if (process == nullptr)
            return -1;
        tcChild child;
        child.process = process;
        return Remember(std::move(child));
    }
    FILE* file = std::fopen(program.c_str(), "rb");
    if (file == nullptr) {
        errno = ENOENT;
        return -1;
    }
    char head[512];
    const std::size_t got = std::fread(head, 1, sizeof head, file);
    const bool sized = _fseeki64(file, 0, SEEK_END) == 0;
    const std::int64_t size = sized ? _ftelli64(file) : -1;
    std::fclose(file);
    if (size >= 0 && dosbox::Classify(std::string_view(head, got), static_cast<std::uint64_t>(size),
                                      program) != dosbox::DosFormat::NONE)
        return StartDosProgram(program, args, envp);
    errno = ENOEXEC;
    return -1;
}

// Reads the end of a child that has ended (its DOS run finished); false while it runs.
bool Reap(tcChild& child) {
    if (child.ended)
        return true;
    if (::WaitForSingleObject(child.process, 0) != WAIT_OBJECT_0)
        return false;
    DWORD code = 0;
    ::GetExitCodeProcess(child.process, &code);
    // For a DOS program the process is DOSBox, so its exit code is turned into the run's result.
    child.code = child.dosRun.empty() ? code : FinishDosRun(child.dosRun, code);
    child.dosRun.clear();
    child.ended = true;
    return true;
}

} // namespace

namespace spawning {

const tcHost& Host() {
    static constexpr tcHost HOST{IsBuiltInInterpreter, Locate, StartByContent};
    return HOST;
}

} // namespace spawning

namespace win32 {

BOOL GetExitCodeProcess(HANDLE process, DWORD* exitCode) {
    tcChildren& all = Children();
    std::lock_guard<std::mutex> hold(all.lock);
    // The handle is really the number given by Remember. A system handle from elsewhere is not
    // looked up as such and normally ends in ECHILD.
    const auto found = all.children.find(reinterpret_cast<std::intptr_t>(process));
    if (exitCode == nullptr || found == all.children.end()) {
        errno = ECHILD;
        return FALSE;
    }
    *exitCode = Reap(found->second) ? found->second.code : STILL_ACTIVE;
    return TRUE;
}

BOOL TerminateProcess(HANDLE process, UINT exitCode) {
    tcChildren& all = Children();
    std::lock_guard<std::mutex> hold(all.lock);
    const auto found = all.children.find(reinterpret_cast<std::intptr_t>(process));
    if (found == all.children.end()) {
        errno = ECHILD;
        return FALSE;
    }
    tcChild& child = found->second;
    // A child whose end has been recorded keeps its code; the caller gets ESRCH.
    if (child.ended) {
        errno = ESRCH;
        return FALSE;
    }
    ::TerminateProcess(child.process, exitCode);
    ::WaitForSingleObject(child.process, 5000);
    if (!child.dosRun.empty())
        dosbox::RemoveRunDirectory(child.dosRun);
    // Cleared and marked as ended so that a later Reap returns the code given here and does not
    // finish the removed run.
    child.dosRun.clear();
    child.ended = true;
    child.code = exitCode;
    return TRUE;
}

} // namespace win32
