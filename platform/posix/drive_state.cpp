// The process's drive table and its DOS current directory: read from the environment and
// /proc/self/mountinfo on first use, changed by the drive operations of drives.h.
#include "platform/drives.h"
#include "platform/posix/cd_image.h"
#include "platform/posix/host.h"

#include <cctype>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

namespace host {
namespace {

std::string HomeDirectory() {
    if (const char* home = std::getenv("HOME"); home && home[0] == '/')
        return home;
    if (const passwd* entry = getpwuid(getuid()); entry && entry->pw_dir)
        return entry->pw_dir;
    return "/";
}

// Roots are kept canonical so that the process's directory, which the kernel reports with links
// resolved, is named by the drive the user meant.
std::string CanonicalRoot(const std::string& root) {
    char resolved[PATH_MAX];
    if (::realpath(root.c_str(), resolved))
        return resolved;
    return root;
}

std::string ReadMountInfo() {
    std::string text;
    if (FILE* file = std::fopen("/proc/self/mountinfo", "re")) {
        char chunk[4096];
        std::size_t n;
        while ((n = std::fread(chunk, 1, sizeof chunk, file)) > 0)
            text.append(chunk, n);
        std::fclose(file);
    }
    return text;
}

drives::tcDriveTable LoadTable() {
    drives::tcDriveSources sources;
    sources.home = HomeDirectory();
    for (char letter = 'A'; letter <= 'Z'; ++letter) {
        const std::string upper = std::string("HMINSTALL_DRIVE_") + letter;
        const std::string lower =
            std::string("HMINSTALL_DRIVE_") + static_cast<char>(std::tolower(letter));
        const char* value = std::getenv(upper.c_str());
        if (!value)
            value = std::getenv(lower.c_str());
        if (value)
            sources.settings.emplace_back(letter, value);
    }
    sources.opticalMounts = drives::ParseOpticalMounts(ReadMountInfo());
    drives::tcDriveTable table = drives::BuildDriveTable(sources);
    for (const drives::tcDrive& drive : table.List())
        table.Set(drive.letter, CanonicalRoot(drive.root), drive.cdrom, drive.label);
    return table;
}

std::string DosNameIn(const drives::tcDriveTable& table, const std::string& hostPath) {
    std::string dos;
    if (drives::HostToDos(table, hostPath, dos) == 0)
        return dos;
    const std::vector<drives::tcDrive> list = table.List();
    return list.empty() ? std::string("c:\\") : std::string{list.front().letter, ':', '\\'};
}

// Built on first use rather than at static construction: objects of other files constructed
// before this one (the settings record reads the current directory) may already need it.
struct tcState {
    drives::tcDriveTable table;
    std::string dosCwd;
};

tcState& State() {
    static tcState state = [] {
        tcState loaded{LoadTable(), {}};
        loaded.dosCwd = DosNameIn(loaded.table, HostWorkingDirectory());
        return loaded;
    }();
    return state;
}

} // namespace

bool IsDirectory(const std::string& path) {
    struct stat info;
    return ::stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

bool Exists(const std::string& path) {
    struct stat info;
    return ::lstat(path.c_str(), &info) == 0;
}

std::string HostWorkingDirectory() {
    char buffer[PATH_MAX];
    if (::getcwd(buffer, sizeof buffer))
        return buffer;
    return "/";
}

std::string DosNameOfHost(const std::string& hostPath) {
    return DosNameIn(State().table, hostPath);
}

const drives::tcDriveTable& Table() {
    return State().table;
}
drives::tcDriveTable& MutableTable() {
    return State().table;
}
const std::string& DosCwd() {
    return State().dosCwd;
}
void SetDosCwd(std::string dosCwd) {
    State().dosCwd = std::move(dosCwd);
}

} // namespace host

namespace drives {

const tcDriveTable& Table() {
    return host::Table();
}

bool SetDrive(char letter, const char* hostDir, bool cdrom) {
    if (!hostDir)
        return false;
    char resolved[PATH_MAX];
    if (!::realpath(hostDir, resolved))
        return false;
    // A CD drive may stand for an image file, which must open as one.
    if (!host::IsDirectory(resolved) && !(cdrom && cdimage::ImageForRoot(resolved)))
        return false;
    return host::MutableTable().Set(letter, resolved, cdrom);
}

char MapCdDrive(const char* hostDir) {
    // Roots are canonical, so a CD drive that stands for the same directory or image, however
    // it was named then, is found by the name resolved now.
    char resolved[PATH_MAX];
    if (hostDir && ::realpath(hostDir, resolved)) {
        for (const tcDrive& drive : host::Table().List()) {
            if (drive.cdrom && drive.root == resolved)
                return drive.letter;
        }
    }
    const char letter = host::Table().FirstFree('d');
    if (letter == 0 || !SetDrive(letter, hostDir, true))
        return 0;
    return letter;
}

void ClearDrive(char letter) {
    host::MutableTable().Clear(letter);
}

int HostToDosPath(const char* hostPath, char* out, std::size_t size) {
    if (!hostPath || !out || size == 0)
        return EINVAL;
    out[0] = '\0';
    std::string dos;
    if (const int error = HostToDos(host::Table(), hostPath, dos))
        return error;
    if (dos.size() + 1 > size)
        return ENAMETOOLONG;
    std::memcpy(out, dos.c_str(), dos.size() + 1);
    return 0;
}

} // namespace drives
