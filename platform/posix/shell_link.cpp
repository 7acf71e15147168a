// Shell links saved as freedesktop launchers and menu entries (Desktop Entry files).
#include "platform/dosbox.h"
#include "platform/dosrun.h"
#include "platform/posix/host.h"
#include "platform/posix/icon_png.h"
#include "platform/posix/xdg.h"
#include "platform/utf8.h"
#include "platform/win32.h"

#include <cctype>
#include <cerrno>
#include <climits>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <string>
#include <string_view>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace win32 {
namespace {

// An icon file larger than this is no game icon; it is not read.
constexpr off_t MAX_ICON_BYTES = 4 << 20;

// Desktop Entry values are UTF-8 (the format's rule, which desktop-file-validate checks).
// 0 for a text a value can hold; EINVAL for a control character (it would end the line and
// start a key of its own), EILSEQ for bytes that are not UTF-8.
int CheckValue(std::string_view text) {
    for (const char c : text) {
        const auto byte = static_cast<unsigned char>(c);
        if (byte < 0x20 || byte == 0x7F)
            return EINVAL;
    }
    return utf8::IsValid(text) ? 0 : EILSEQ;
}

// A string value of a Desktop Entry: the backslash escaped, a leading blank as "\s". Line ends
// and tabs never get here (CheckValue).
std::string EscapeValue(std::string_view text) {
    std::string out;
    for (const char c : text) {
        if (c == '\\')
            out += '\\';
        out += c;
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

std::string ParentDirectory(const std::string& hostPath) {
    const std::size_t cut = hostPath.find_last_of('/');
    return cut == 0 || cut == std::string::npos ? "/" : hostPath.substr(0, cut);
}

// Up to limit bytes of a regular file; false when it cannot be read or is larger.
bool ReadWholeFile(const std::string& path, off_t limit, std::string& bytes) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0)
        return false;
    struct stat info;
    bool ok = ::fstat(fd, &info) == 0 && S_ISREG(info.st_mode) && info.st_size <= limit;
    if (ok) {
        bytes.resize(static_cast<std::size_t>(info.st_size));
        std::size_t done = 0;
        while (done < bytes.size()) {
            const ssize_t got = ::read(fd, bytes.data() + done, bytes.size() - done);
            if (got < 0 && errno == EINTR)
                continue;
            if (got <= 0)
                break;
            done += static_cast<std::size_t>(got);
        }
        ok = done == bytes.size();
    }
    ::close(fd);
    return ok;
}

bool IsDosProgram(const std::string& hostPath) {
    std::string head;
    const int fd = ::open(hostPath.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0)
        return false;
    char buffer[512];
    const ssize_t got = ::read(fd, buffer, sizeof buffer);
    struct stat info;
    const bool sized = ::fstat(fd, &info) == 0 && S_ISREG(info.st_mode);
    ::close(fd);
    if (got < 0 || !sized)
        return false;
    head.assign(buffer, static_cast<std::size_t>(got));
    return dosbox::Classify(head, static_cast<std::uint64_t>(info.st_size), hostPath) !=
           dosbox::DosFormat::NONE;
}

bool IsSameDirectory(const std::string& a, const std::string& b) {
    struct stat first, second;
    return ::stat(a.c_str(), &first) == 0 && ::stat(b.c_str(), &second) == 0 &&
           first.st_dev == second.st_dev && first.st_ino == second.st_ino;
}

// The theme name of a link's icon: its name in lower case, other characters than letters and
// digits as '-'.
std::string IconName(std::string_view linkName) {
    std::string name;
    for (const char c : linkName) {
        const auto byte = static_cast<unsigned char>(c);
        const bool plain = byte < 0x80 && std::isalnum(byte);
        name += plain ? static_cast<char>(std::tolower(byte)) : '-';
    }
    return name.empty() ? "game" : name;
}

// Puts every image of a Windows icon file into the user's hicolor theme as name.png. 0, or an
// errno value (EINVAL for an icon the converter cannot read).
int InstallThemeIcon(const std::string& iconHost, const std::string& name) {
    std::string bytes;
    if (!ReadWholeFile(iconHost, MAX_ICON_BYTES, bytes))
        return errno != 0 ? errno : EINVAL;
    std::vector<icon::tcPngImage> images;
    if (const int error = icon::IcoToPngs(bytes, images))
        return error;
    for (const icon::tcPngImage& image : images) {
        const std::string folder = xdg::IconFolder(image.size);
        if (folder.empty())
            return ENOENT;
        std::error_code failed;
        std::filesystem::create_directories(folder, failed);
        if (failed)
            return failed.value();
        if (const int error = dosbox::ReplaceFile(folder + '/' + name + ".png", image.png))
            return error;
    }
    return images.empty() ? EINVAL : 0;
}

/// What one launcher holds, before it is written.
struct tcLauncher {
    std::string name;
    std::string comment;
    std::vector<std::string> exec; ///< the arguments, unquoted
    std::string path;              ///< the working directory, "" for none
    std::string iconHost;          ///< the icon file, "" for none
    std::string icon;              ///< the Icon value
    bool menuEntry = false;        ///< the link goes into the user's menu
    std::string configPath;        ///< a DOS game's configuration, written beside the launcher
    std::string configText;
};

// Exec for a DOS target: DOSBox with the game's configuration, which mounts the drive table of
// now, starts in the working directory (else the program's own) and takes the link's arguments
// as the DOS command tail.
int ComposeDosExec(const tcShellLink& link, const std::string& target, tcLauncher& launcher) {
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
    dosbox::FillLabels(command);
    if (const int error = dosbox::GameConfigText(command, true, launcher.configText))
        return error;
    while (start.size() > 1 && start.back() == '/')
        start.pop_back();
    launcher.configPath = start + (start == "/" ? "" : "/") + dosbox::GAME_CONFIG;
    // The program found now is the one the game is set up for; a bare name is left for PATH to
    // find when DOSBox is not installed yet.
    std::string dosboxPath = dosrun::FindRunner();
    if (dosboxPath.empty())
        dosboxPath = "dosbox";
    launcher.exec = dosbox::LauncherArguments(dosboxPath, launcher.configPath);
    return 0;
}

int ComposeLauncher(const tcShellLink& link, const std::string& linkHost, const char* linkFile,
                    tcLauncher& launcher) {
    std::string target;
    if (const int error = AbsoluteHostPath(link.target, target))
        return error;
    // As on the desktop the link shows its file's name; the description is the tooltip.
    launcher.name = BaseName(linkFile);
    if (link.description && link.description[0] && launcher.name != link.description)
        launcher.comment = link.description;
    if (IsDosProgram(target)) {
        if (const int error = ComposeDosExec(link, target, launcher))
            return error;
    } else {
        launcher.exec = {target};
        if (link.arguments) {
            for (const std::string& arg : SplitArguments(link.arguments))
                launcher.exec.push_back(arg);
        }
    }
    if (link.workingDirectory && link.workingDirectory[0]) {
        if (const int error = AbsoluteHostPath(link.workingDirectory, launcher.path))
            return error;
    }
    if (link.iconFile && link.iconFile[0]) {
        if (const int error = AbsoluteHostPath(link.iconFile, launcher.iconHost))
            return error;
        launcher.icon = launcher.iconHost;
    }
    const std::string menu = xdg::ApplicationsFolder();
    launcher.menuEntry = !menu.empty() && IsSameDirectory(ParentDirectory(linkHost), menu);
    for (const std::string* value : {&launcher.name, &launcher.comment, &launcher.path,
                                     &launcher.icon, &launcher.configPath}) {
        if (const int error = CheckValue(*value))
            return error;
    }
    for (const std::string& arg : launcher.exec) {
        if (const int error = CheckValue(arg))
            return error;
    }
    return 0;
}

std::string LauncherText(const tcLauncher& launcher) {
    std::string exec;
    for (const std::string& arg : launcher.exec)
        exec += (exec.empty() ? "" : " ") + QuoteExecArgument(arg);
    std::string text =
        "[Desktop Entry]\nType=Application\nVersion=1.0\nName=" + EscapeValue(launcher.name) + "\n";
    if (!launcher.comment.empty())
        text += "Comment=" + EscapeValue(launcher.comment) + "\n";
    text += "Exec=" + exec + "\n";
    if (!launcher.path.empty())
        text += "Path=" + EscapeValue(launcher.path) + "\n";
    if (!launcher.icon.empty())
        text += "Icon=" + EscapeValue(launcher.icon) + "\n";
    text += "Terminal=false\n";
    if (launcher.menuEntry)
        text += "Categories=Game;\n";
    return text;
}

} // namespace

BOOL SaveShellLink(const tcShellLink& link, LPCSTR linkFile) {
    if (!link.target || !link.target[0] || !linkFile || !linkFile[0]) {
        errno = EINVAL;
        return FALSE;
    }
    const std::string fileName = std::string(linkFile) + ".desktop";
    std::string linkHost;
    if (const int error = AbsoluteHostPath(fileName.c_str(), linkHost)) {
        errno = error;
        return FALSE;
    }
    std::error_code failed;
    if (!std::filesystem::is_directory(ParentDirectory(linkHost), failed)) {
        errno = ENOENT;
        return FALSE;
    }
    tcLauncher launcher;
    if (const int error = ComposeLauncher(link, linkHost, linkFile, launcher)) {
        errno = error;
        return FALSE;
    }
    if (!launcher.configPath.empty()) {
        if (const int error = dosbox::ReplaceFile(launcher.configPath, launcher.configText)) {
            errno = error;
            return FALSE;
        }
    }
    // Menus and docks look icons up in the theme, in the sizes they draw; without one the file
    // itself still shows.
    const std::string iconName = IconName(launcher.name);
    if (launcher.menuEntry && !launcher.iconHost.empty() &&
        InstallThemeIcon(launcher.iconHost, iconName) == 0)
        launcher.icon = iconName;
    // Desktops start only launchers that carry the run bit.
    if (const int error = dosbox::ReplaceFile(linkHost, LauncherText(launcher), 0755)) {
        errno = error;
        return FALSE;
    }
    return TRUE;
}

} // namespace win32
