// Drive types, file copies, the performance counter and the desktop folder.
#include "platform/crt.h"
#include "platform/posix/cd_image.h"
#include "platform/posix/host.h"
#include "platform/posix/xdg.h"
#include "platform/win32.h"

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <filesystem>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace win32 {
namespace {

// Carries out drive, copy, timer and special-folder requests with POSIX calls. DOS paths coming in
// are turned into host paths through the host layer, and a folder found on the host goes back to
// the caller as a DOS path. CopyFileA leaves the reason for a failure in errno, so it saves the
// value before any clean-up call that could change it. The two counter functions belong together:
// one counts in the unit that the other reports.
bool IsSeparator(char c) {
    return c == '\\' || c == '/';
}

// Copies every byte from one descriptor to another: 0 or an errno value.
int CopyBytes(int from, int to) {
    char buffer[65536];
    for (;;) {
        const ssize_t got = ::read(from, buffer, sizeof buffer);
        if (got == 0)
            return 0;
        if (got < 0) {
            // A signal interrupted the read before any data came, so it is simply repeated.
            if (errno == EINTR)
                continue;
            return errno;
        }
        // A write may take fewer bytes than asked. After 40000 of 65536 bytes the next round
        // writes the remaining 25536 from offset 40000.
        for (ssize_t done = 0; done < got;) {
            const ssize_t put = ::write(to, buffer + done, static_cast<size_t>(got - done));
            if (put < 0) {
                if (errno == EINTR)
                    continue;
                return errno;
            }
            done += put;
        }
    }
}

// The desktop folder by the XDG user-dirs file ("XDG_DESKTOP_DIR="$HOME/Desktop""), else
// ~/Desktop.
std::string XdgDesktop(const std::string& home) {
    const char* configHome = std::getenv("XDG_CONFIG_HOME");
    // A relative XDG_CONFIG_HOME is ignored, as the XDG rules require.
    const std::string config =
        (configHome && configHome[0] == '/') ? std::string(configHome) : home + "/.config";
    std::string desktop = home + "/Desktop";
    FILE* file = std::fopen((config + "/user-dirs.dirs").c_str(), "re");
    if (!file)
        return desktop;
    char line[1024];
    while (std::fgets(line, sizeof line, file)) {
        std::string text = line;
        while (!text.empty() && (text.back() == '\n' || text.back() == '\r'))
            text.pop_back();
        constexpr std::string_view KEY = "XDG_DESKTOP_DIR=";
        // The key must start the line, so commented-out entries are passed over. The loop runs to
        // the end of the file, so the last usable entry wins.
        if (text.compare(0, KEY.size(), KEY) != 0)
            continue;
        std::string value = text.substr(KEY.size());
        if (value.size() >= 2 && value.front() == '"' && value.back() == '"')
            value = value.substr(1, value.size() - 2);
        // With home /home/u, "$HOME/Desktop" becomes /home/u/Desktop.
        if (value.compare(0, 5, "$HOME") == 0)
            value = home + value.substr(5);
        // An empty or relative value leaves the earlier choice standing.
        if (!value.empty() && value[0] == '/')
            desktop = value;
    }
    std::fclose(file);
    return desktop;
}

} // namespace

UINT GetDriveTypeA(LPCSTR rootPathName) {
    char letter = 0;
    if (!rootPathName) {
        // A null root means the current drive, whose letter begins the DOS working directory.
        letter = host::DosCwd()[0];
    } else {
        const std::size_t length = std::strlen(rootPathName);
        // Accepts "C:", "C:\" and "C:/" but not "C:\DOS". The length is tested first, so shorter
        // strings are never indexed past their end.
        const bool root = (length == 2 || (length == 3 && IsSeparator(rootPathName[2]))) &&
                          rootPathName[1] == ':';
        if (!root)
            return DRIVE_NO_ROOT_DIR;
        letter = rootPathName[0];
    }
    const drives::tcDrive* drive = host::Table().Find(letter);
    // A drive whose root is no directory still counts when a CD image is found for that root.
    if (!drive || !(host::IsDirectory(drive->root) || cdimage::ImageForRoot(drive->root)))
        return DRIVE_NO_ROOT_DIR;
    return drive->cdrom ? DRIVE_CDROM : DRIVE_FIXED;
}

BOOL CopyFileA(LPCSTR existingFileName, LPCSTR newFileName, BOOL failIfExists) {
    host::tcResolved source, target;
    if (const int error = host::Resolve(existingFileName, source)) {
        errno = error;
        return FALSE;
    }
    if (const int error = host::Resolve(newFileName, target)) {
        errno = error;
        return FALSE;
    }
    // O_NONBLOCK: a FIFO in the source's place must not hold the open for ever. Anything but a
    // regular file is refused; on a regular file the flag changes nothing.
    const int from = ::open(source.host.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (from < 0)
        return FALSE;
    struct stat info;
    // Examines the open descriptor, not the path, so the file checked is the very one copied.
    int refusal = ::fstat(from, &info) != 0 ? errno : 0;
    if (refusal == 0 && !S_ISREG(info.st_mode))
        refusal = S_ISDIR(info.st_mode) ? EISDIR : ESPIPE;
    if (refusal != 0) {
        ::close(from);
        errno = refusal;
        return FALSE;
    }
    // The copy is written beside the destination and moved over it only when complete, so a
    // failure never leaves a partial or truncated destination.
    std::string temporary = target.host + ".hmcopy.XXXXXX";
    // mkostemp replaces the six X's in place with a unique ending. Being in the destination's
    // folder, the file can normally be renamed or linked without crossing file systems.
    const int to = ::mkostemp(temporary.data(), O_CLOEXEC);
    if (to < 0) {
        const int error = errno;
        ::close(from);
        errno = error;
        return FALSE;
    }
    int error = CopyBytes(from, to);
    ::close(from);
    // mkostemp creates the file for its owner only, so the source's permission bits are applied
    // here; the mask drops the file-type bits.
    if (error == 0 && ::fchmod(to, info.st_mode & 07777) != 0)
        error = errno;
    // Closing can report a delayed write error, but an earlier error takes precedence.
    if (::close(to) != 0 && error == 0)
        error = errno;
    if (error == 0) {
        if (failIfExists) {
            // link fails with EEXIST when the destination exists, making test and creation one
            // step; rename would replace it. The temporary name is then a second link, which the
            // unlink below removes.
            if (::link(temporary.c_str(), target.host.c_str()) != 0)
                error = errno;
        } else if (::rename(temporary.c_str(), target.host.c_str()) != 0) {
            error = errno;
        }
    }
    ::unlink(temporary.c_str());
    if (error != 0) {
        errno = error;
        return FALSE;
    }
    return TRUE;
}

BOOL QueryPerformanceCounter(LARGE_INTEGER* count) {
    timespec now;
    if (!count || ::clock_gettime(CLOCK_MONOTONIC, &now) != 0)
        return FALSE;
    // Nanoseconds, matching the frequency below: 2 s and 5 ns give 2000000005.
    count->QuadPart = static_cast<LONGLONG>(now.tv_sec) * 1000000000 + now.tv_nsec;
    return TRUE;
}

BOOL QueryPerformanceFrequency(LARGE_INTEGER* frequency) {
    if (!frequency)
        return FALSE;
    frequency->QuadPart = 1000000000;
    return TRUE;
}

BOOL SHGetSpecialFolderPathA(HWND, LPSTR path, int folder, BOOL create) {
    if (!path)
        return FALSE;
    path[0] = '\0';
    std::string wanted;
    if (folder == CSIDL_DESKTOP) {
        const char* home = std::getenv("HOME");
        if (!home || home[0] != '/')
            return FALSE;
        wanted = XdgDesktop(home);
    } else if (folder == CSIDL_PROGRAMS) {
        wanted = xdg::ApplicationsFolder();
        if (wanted.empty())
            return FALSE;
        // The menu folder is the desktop's own, made on first use; a desktop folder is the
        // user's choice and never made here.
        std::error_code failed;
        // A failure to create the folder needs no test here, because realpath below then fails.
        if (create && !host::IsDirectory(wanted))
            std::filesystem::create_directories(wanted, failed);
    } else {
        return FALSE;
    }
    char found[PATH_MAX];
    // realpath also demands that the folder exists, and resolves symbolic links before the path is
    // mapped to a drive.
    if (!::realpath(wanted.c_str(), found) || !host::IsDirectory(found))
        return FALSE;
    // The caller's buffer must hold MAX_PATH characters.
    return drives::HostToDosPath(found, path, MAX_PATH) == 0 ? TRUE : FALSE;
}

} // namespace win32
