// Starting programs from an argument vector (spawnve, spawnvpe) and reading their exit codes.
#include "platform/crt.h"
#include "platform/dosbox.h"
#include "platform/posix/cd_image.h"
#include "platform/posix/host.h"
#include "platform/spawn_common.h"
#include "platform/win32.h"

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <map>
#include <set>
#include <signal.h>
#include <spawn.h>
#include <string>
#include <string_view>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

extern char** environ;

namespace host {
namespace {

// The children started here, and the exit codes of those already reaped.
struct tcChildren {
    std::map<pid_t, int> ended;
    std::set<pid_t> started;
    std::map<pid_t, std::string> dosRuns; ///< DOSBox children and their run directories

    // A run nobody polled to its end still has its directory; a DOSBox still running keeps it.
    ~tcChildren() {
        for (const auto& [pid, directory] : dosRuns) {
            int status = 0;
            if (::waitpid(pid, &status, WNOHANG) == pid)
                dosbox::RemoveRunDirectory(directory);
        }
    }
};

tcChildren& Children() {
    static tcChildren children;
    return children;
}

bool IsBuiltInInterpreter(const char* cmd) {
    return crt::stricmp(cmd, "cmd.exe") == 0 || crt::stricmp(cmd, "command.com") == 0;
}

bool HasDirectory(std::string_view cmd) {
    return cmd.find_first_of("\\/") != std::string_view::npos || (cmd.size() >= 2 && cmd[1] == ':');
}

bool IsRegularFile(const std::string& path) {
    struct stat info;
    return ::stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode);
}

// The program's host path: by its DOS or host path, or for a bare name in the current directory
// and then (searchPath) in the host directories of PATH. 0 or an errno value.
int Locate(const char* cmd, bool searchPath, std::string& found) {
    tcResolved resolved;
    if (const int error = Resolve(cmd, resolved))
        return error;
    if (IsRegularFile(resolved.host) || HasDirectory(cmd) || !searchPath) {
        found = resolved.host;
        return 0;
    }
    const char* path = std::getenv("PATH");
    std::string_view dirs = path ? path : "";
    while (!dirs.empty()) {
        const std::size_t colon = dirs.find(':');
        std::string dir(dirs.substr(0, colon));
        dirs = colon == std::string_view::npos ? std::string_view{} : dirs.substr(colon + 1);
        if (dir.empty())
            continue;
        const std::string candidate = dir + '/' + cmd;
        if (IsRegularFile(candidate)) {
            found = candidate;
            return 0;
        }
    }
    return ENOENT;
}

// The interpreter line of a "#!" script: the interpreter and at most one argument (everything
// after it), as the kernel reads it.
bool ParseInterpreterLine(std::string_view head, std::string& interpreter, std::string& argument) {
    const std::size_t end = head.find('\n');
    if (end == std::string_view::npos)
        return false;
    std::string_view line = head.substr(2, end - 2);
    if (!line.empty() && line.back() == '\r')
        line.remove_suffix(1);
    const auto blank = [](char c) { return c == ' ' || c == '\t'; };
    while (!line.empty() && blank(line.front()))
        line.remove_prefix(1);
    while (!line.empty() && blank(line.back()))
        line.remove_suffix(1);
    std::size_t cut = 0;
    while (cut < line.size() && !blank(line[cut]))
        ++cut;
    interpreter = std::string(line.substr(0, cut));
    line.remove_prefix(cut);
    while (!line.empty() && blank(line.front()))
        line.remove_prefix(1);
    argument = std::string(line);
    return !interpreter.empty();
}

std::vector<char*> Pointers(const std::vector<std::string>& texts) {
    std::vector<char*> pointers;
    for (const std::string& text : texts)
        pointers.push_back(const_cast<char*>(text.c_str()));
    pointers.push_back(nullptr);
    return pointers;
}

// A parent that ignores SIGCHLD, or asks for no zombies, passes that on across exec, and the
// kernel then reaps our children itself: their exit codes would be lost and a wait for one
// would never end. Every child started here is waited for, so they are kept waitable.
void KeepChildrenWaitable() {
    struct sigaction action {};
    if (::sigaction(SIGCHLD, nullptr, &action) != 0)
        return;
    const bool ignored = (action.sa_flags & SA_SIGINFO) == 0 && action.sa_handler == SIG_IGN;
    if (!ignored && (action.sa_flags & SA_NOCLDWAIT) == 0)
        return;
    if (ignored)
        action.sa_handler = SIG_DFL;
    action.sa_flags &= ~SA_NOCLDWAIT;
    ::sigaction(SIGCHLD, &action, nullptr);
}

// quiet: the child's standard output and error go to /dev/null.
std::intptr_t Spawn(const std::string& program, const std::vector<std::string>& args,
                    const char* const* envp, bool quiet = false) {
    std::vector<char*> argv = Pointers(args);
    char* const* env = envp ? const_cast<char* const*>(envp) : environ;
    posix_spawn_file_actions_t actions;
    ::posix_spawn_file_actions_init(&actions);
    if (quiet) {
        ::posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
        ::posix_spawn_file_actions_adddup2(&actions, STDOUT_FILENO, STDERR_FILENO);
    }
    KeepChildrenWaitable();
    pid_t pid = 0;
    const int error = ::posix_spawn(&pid, program.c_str(), &actions, nullptr, argv.data(), env);
    ::posix_spawn_file_actions_destroy(&actions);
    if (error != 0) {
        errno = error;
        return -1;
    }
    Children().started.insert(pid);
    return pid;
}

// A DOSBox that cannot open its window or terminal ends within its start-up, before the run's
// batch begins, with a status that tells nothing (often 0): that is a program that could not be
// started. Waits until the batch has begun or DOSBox has ended; a start-up slower than the limit
// is left to run and to be judged when it ends.
std::intptr_t AwaitBegin(pid_t pid) {
    constexpr auto LIMIT = std::chrono::seconds(30);
    constexpr auto POLL = std::chrono::milliseconds(5);
    tcChildren& children = Children();
    const std::string directory = children.dosRuns[pid];
    const auto deadline = std::chrono::steady_clock::now() + LIMIT;
    while (std::chrono::steady_clock::now() < deadline) {
        if (dosbox::HasBegun(directory))
            return pid;
        int status = 0;
        const pid_t answer = ::waitpid(pid, &status, WNOHANG);
        if (answer == pid) {
            const int code = dosbox::FinishRun(directory, status);
            children.dosRuns.erase(pid);
            children.ended[pid] = code;
            if (code != dosbox::NOT_STARTED)
                return pid;
            children.started.erase(pid);
            children.ended.erase(pid);
            errno = EIO;
            return -1;
        }
        std::this_thread::sleep_for(POLL);
    }
    return pid;
}

// Runs a DOS program in DOSBox; the run's directory goes when the child is reaped.
std::intptr_t StartDosProgram(const std::string& program, const std::vector<std::string>& args,
                              const char* const* envp) {
    dosbox::tcPreparedRun run;
    const std::vector<std::string> dosArgs(args.begin() + 1, args.end());
    if (const int error = dosbox::PrepareRun(program, dosArgs, envp, run)) {
        errno = error;
        return -1;
    }
    const std::vector<char*> env = Pointers(run.env);
    const std::intptr_t pid = Spawn(run.argv[0], run.argv, env.data(), true);
    if (pid < 0) {
        const int error = errno;
        dosbox::RemoveRunDirectory(run.directory);
        errno = error;
        return -1;
    }
    Children().dosRuns[static_cast<pid_t>(pid)] = run.directory;
    return AwaitBegin(static_cast<pid_t>(pid));
}

// Starts a program by what its file holds: ELF directly, a "#!" script by its interpreter, a DOS
// program in DOSBox.
std::intptr_t StartByContent(const std::string& program, std::vector<std::string> args,
                             const char* const* envp) {
    // A program on a CD image can only be a DOS program, which DOSBox reads from the image.
    if (cdimage::OnImage(program)) {
        FILE* file = cdimage::OpenOnImage(program, false);
        if (!file)
            return -1;
        char head[512];
        const std::size_t got = std::fread(head, 1, sizeof head, file);
        const std::int64_t size = cdimage::ImageStreamLength(file);
        std::fclose(file);
        if (dosbox::Classify(std::string_view(head, got), static_cast<std::uint64_t>(size),
                             program) != dosbox::DosFormat::NONE)
            return StartDosProgram(program, args.empty() ? std::vector{program} : args, envp);
        errno = ENOEXEC;
        return -1;
    }
    const int fd = ::open(program.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return -1;
    char head[512];
    const ssize_t got = ::read(fd, head, sizeof head);
    struct stat info;
    const bool sized = ::fstat(fd, &info) == 0;
    ::close(fd);
    if (got < 0 || !sized)
        return -1;
    const std::string_view content(head, static_cast<std::size_t>(got));
    if (args.empty())
        args.push_back(program);
    if (content.substr(0, 4) == "\x7f"
                                "ELF")
        return Spawn(program, args, envp);
    if (content.substr(0, 2) == "#!") {
        std::string interpreter, argument;
        if (!ParseInterpreterLine(content, interpreter, argument)) {
            errno = ENOEXEC;
            return -1;
        }
        std::vector<std::string> scriptArgs{interpreter};
        if (!argument.empty())
            scriptArgs.push_back(argument);
        scriptArgs.push_back(program);
        scriptArgs.insert(scriptArgs.end(), args.begin() + 1, args.end());
        return Spawn(interpreter, scriptArgs, envp);
    }
    const auto size = static_cast<std::uint64_t>(info.st_size);
    if (dosbox::Classify(content, size, program) != dosbox::DosFormat::NONE)
        return StartDosProgram(program, args, envp);
    errno = ENOEXEC;
    return -1;
}

} // namespace
} // namespace host

namespace spawning {

const tcHost& Host() {
    static constexpr tcHost HOST{host::IsBuiltInInterpreter, host::Locate, host::StartByContent};
    return HOST;
}

} // namespace spawning

namespace win32 {

BOOL GetExitCodeProcess(HANDLE process, DWORD* exitCode) {
    const auto pid = static_cast<pid_t>(reinterpret_cast<std::intptr_t>(process));
    host::tcChildren& children = host::Children();
    if (!exitCode || children.started.count(pid) == 0) {
        errno = ECHILD;
        return FALSE;
    }
    if (const auto ended = children.ended.find(pid); ended != children.ended.end()) {
        *exitCode = static_cast<DWORD>(ended->second);
        return TRUE;
    }
    int status = 0;
    const pid_t answer = ::waitpid(pid, &status, WNOHANG);
    if (answer == 0) {
        *exitCode = STILL_ACTIVE;
        return TRUE;
    }
    if (answer != pid)
        return FALSE;
    int code = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    if (const auto run = children.dosRuns.find(pid); run != children.dosRuns.end()) {
        code = dosbox::FinishRun(run->second, status);
        children.dosRuns.erase(run);
    }
    children.ended[pid] = code;
    *exitCode = static_cast<DWORD>(code);
    return TRUE;
}

BOOL TerminateProcess(HANDLE process, UINT exitCode) {
    // DOSBox saves nothing on SIGTERM that it would lose; the grace period only covers a slow end.
    constexpr auto GRACE = std::chrono::seconds(2);
    constexpr auto POLL = std::chrono::milliseconds(10);

    const auto pid = static_cast<pid_t>(reinterpret_cast<std::intptr_t>(process));
    host::tcChildren& children = host::Children();
    if (children.started.count(pid) == 0) {
        errno = ECHILD;
        return FALSE;
    }
    if (children.ended.count(pid) != 0) {
        errno = ESRCH;
        return FALSE;
    }
    ::kill(pid, SIGTERM);
    int status = 0;
    pid_t answer = 0;
    const auto deadline = std::chrono::steady_clock::now() + GRACE;
    while ((answer = ::waitpid(pid, &status, WNOHANG)) == 0 &&
           std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(POLL);
    if (answer == 0) {
        ::kill(pid, SIGKILL);
        while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
        }
    }
    if (const auto run = children.dosRuns.find(pid); run != children.dosRuns.end()) {
        dosbox::RemoveRunDirectory(run->second);
        children.dosRuns.erase(run);
    }
    children.ended[pid] = static_cast<int>(exitCode);
    return TRUE;
}

} // namespace win32
