// Shell links saved as freedesktop launchers (Desktop Entry files).
#include "platform/dosrun.h"
#include "platform/posix/dosbox.h"
#include "platform/posix/host.h"
#include "platform/win32.h"

#include <cerrno>
#include <climits>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <string>
#include <string_view>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace win32 {
namespace {

// A string value of a Desktop Entry: backslash, line ends and tabs escaped.
std::string EscapeValue(std::string_view text) {
    std::string out;
    for (const char c : text) {
        switch (c) {
        case '\\':
            out += "\\\\";
            break;
        case '\n':
            out += "\\n";
            break;
        case '\r':
            out += "\\r";
            break;
        case '\t':
            out += "\\t";
            break;
        default:
            out += c;
        }
    }
    if (!out.empty() && out[0] == ' ')
        out.replace(0, 1, "\\s");
    return out;
}

// One argument of Exec: quoted when it holds a reserved character, with '"', '`', '$' and '\'
// escaped inside the quotes and '%' doubled (field codes). The value escapes apply on top.
std::string QuoteExecArgument(std::string_view arg) {
    constexpr std::string_view RESERVED = " \t\n\"'\\><~|&;$*?#()`=";
    std::string quoted;
    for (const char c : arg) {
        if (c == '%') {
            quoted += "%%";
            continue;
        }
        if (c == '"' || c == '`' || c == '$' || c == '\\')
            quoted += '\\';
        quoted += c;
    }
    const bool needsQuotes = arg.empty() || arg.find_first_of(RESERVED) != std::string_view::npos;
    if (needsQuotes)
        quoted = '"' + quoted + '"';
    return EscapeValue(quoted);
}

// The link's argument text split at blanks, double quotes grouping.
std::vector<std::string> SplitArguments(std::string_view text) {
    std::vector<std::string> args;
    std::string current;
    bool inQuotes = false, any = false;
    for (const char c : text) {
        if (c == '"') {
            inQuotes = !inQuotes;
            any = true;
        } else if ((c == ' ' || c == '\t') && !inQuotes) {
            if (any)
                args.push_back(current);
            current.clear();
            any = false;
        } else {
            current += c;
            any = true;
        }
    }
    if (any)
        args.push_back(current);
    return args;
}

// The absolute host path of a DOS or host path: 0 or an errno value.
int AbsoluteHostPath(const char* path, std::string& out) {
    host::tcResolved resolved;
    if (const int error = host::Resolve(path, resolved))
        return error;
    if (resolved.host[0] == '/') {
        out = resolved.host;
        return 0;
    }
    char cwd[PATH_MAX];
    if (!::getcwd(cwd, sizeof cwd))
        return errno;
    out = std::string(cwd) + '/' + resolved.host;
    return 0;
}

std::string BaseName(std::string_view path) {
    const std::size_t cut = path.find_last_of("\\/");
    return std::string(cut == std::string_view::npos ? path : path.substr(cut + 1));
}

int WriteAll(int fd, const std::string& text) {
    for (std::size_t done = 0; done < text.size();) {
        const ssize_t put = ::write(fd, text.data() + done, text.size() - done);
        if (put < 0) {
            if (errno == EINTR)
                continue;
            return errno;
        }
        done += static_cast<std::size_t>(put);
    }
    return 0;
}

bool IsDosProgram(const std::string& hostPath) {
    const int fd = ::open(hostPath.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return false;
    char head[512];
    const ssize_t got = ::read(fd, head, sizeof head);
    struct stat info;
    const bool sized = ::fstat(fd, &info) == 0 && S_ISREG(info.st_mode);
    ::close(fd);
    if (got < 0 || !sized)
        return false;
    const std::string_view content(head, static_cast<std::size_t>(got));
    return dosbox::Classify(content, static_cast<std::uint64_t>(info.st_size), hostPath) !=
           dosbox::DosFormat::NONE;
}

std::string ParentDirectory(const std::string& hostPath) {
    const std::size_t cut = hostPath.find_last_of('/');
    return cut == 0 || cut == std::string::npos ? "/" : hostPath.substr(0, cut);
}

// Exec for a DOS target: DOSBox with the drive table of now, started in the working directory
// (else the program's own), the link's arguments as the DOS command tail.
int DosExec(const tcShellLink& link, const std::string& target, std::string& exec) {
    std::string start = ParentDirectory(target);
    if (link.workingDirectory && link.workingDirectory[0]) {
        if (const int error = AbsoluteHostPath(link.workingDirectory, start))
            return error;
    }
    std::string startDos;
    if (drives::HostToDos(host::Table(), start, startDos) != 0)
        startDos.clear();
    std::vector<std::string> tail;
    if (link.arguments && link.arguments[0])
        tail.emplace_back(link.arguments);
    dosbox::tcDosCommand command;
    if (const int error =
            dosbox::PlanCommand(host::Table(), start, startDos, target, tail, command))
        return error;
    std::string dosboxPath = dosrun::FindRunner();
    if (dosboxPath.empty())
        dosboxPath = "dosbox";
    std::vector<std::string> argv;
    if (const int error = dosbox::LauncherArguments(command, dosboxPath, argv))
        return error;
    exec.clear();
    for (const std::string& arg : argv)
        exec += (exec.empty() ? "" : " ") + QuoteExecArgument(arg);
    return 0;
}

int ComposeLauncher(const tcShellLink& link, const char* linkFile, std::string& text) {
    std::string target;
    if (const int error = AbsoluteHostPath(link.target, target))
        return error;
    // As on the desktop the link shows its file's name; the description is the tooltip.
    const std::string name = BaseName(linkFile);
    const bool hasComment = link.description && link.description[0] && name != link.description;
    std::string exec;
    if (IsDosProgram(target)) {
        if (const int error = DosExec(link, target, exec))
            return error;
    } else {
        exec = QuoteExecArgument(target);
        if (link.arguments) {
            for (const std::string& arg : SplitArguments(link.arguments))
                exec += ' ' + QuoteExecArgument(arg);
        }
    }
    text = "[Desktop Entry]\nType=Application\nVersion=1.0\nName=" + EscapeValue(name) + "\n";
    if (hasComment)
        text += "Comment=" + EscapeValue(link.description) + "\n";
    text += "Exec=" + exec + "\n";
    if (link.workingDirectory && link.workingDirectory[0]) {
        std::string directory;
        if (const int error = AbsoluteHostPath(link.workingDirectory, directory))
            return error;
        text += "Path=" + EscapeValue(directory) + "\n";
    }
    if (link.iconFile && link.iconFile[0]) {
        std::string icon;
        if (const int error = AbsoluteHostPath(link.iconFile, icon))
            return error;
        text += "Icon=" + EscapeValue(icon) + "\n";
    }
    text += "Terminal=false\n";
    return 0;
}

} // namespace

BOOL SaveShellLink(const tcShellLink& link, LPCSTR linkFile) {
    if (!link.target || !link.target[0] || !linkFile || !linkFile[0]) {
        errno = EINVAL;
        return FALSE;
    }
    std::string text;
    if (const int error = ComposeLauncher(link, linkFile, text)) {
        errno = error;
        return FALSE;
    }
    const std::string fileName = std::string(linkFile) + ".desktop";
    host::tcResolved file;
    if (const int error = host::Resolve(fileName.c_str(), file)) {
        errno = error;
        return FALSE;
    }
    const int fd = ::open(file.host.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0755);
    if (fd < 0)
        return FALSE;
    int error = WriteAll(fd, text);
    // Desktops start only launchers that carry the run bit.
    if (error == 0 && ::fchmod(fd, 0755) != 0)
        error = errno;
    if (::close(fd) != 0 && error == 0)
        error = errno;
    if (error != 0) {
        errno = error;
        return FALSE;
    }
    return TRUE;
}

} // namespace win32
