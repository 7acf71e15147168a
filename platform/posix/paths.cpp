// The process's drive table, its DOS current directory, and the directory operations over them.
#include "platform/crt.h"
#include "platform/drives.h"
#include "platform/posix/host.h"

#include <cctype>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>

#include <dirent.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

namespace host {
namespace {

constexpr std::size_t MAX_DOS_PATH = 259;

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
        table.Set(drive.letter, CanonicalRoot(drive.root), drive.cdrom);
    return table;
}

std::string HostWorkingDirectory() {
    char buffer[PATH_MAX];
    if (::getcwd(buffer, sizeof buffer))
        return buffer;
    return "/";
}

std::string DosNameOfHost(const drives::tcDriveTable& table, const std::string& hostPath) {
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
        loaded.dosCwd = DosNameOfHost(loaded.table, HostWorkingDirectory());
        return loaded;
    }();
    return state;
}

bool IsDirectory(const std::string& path) {
    struct stat info;
    return ::stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

bool Exists(const std::string& path) {
    struct stat info;
    return ::lstat(path.c_str(), &info) == 0;
}

std::string JoinHost(const std::string& dir, const std::string& name) {
    return dir.back() == '/' ? dir + name : dir + '/' + name;
}

// The entry of dir whose name equals name without regard to case, or empty.
std::string FindNameIgnoringCase(const std::string& dir, const std::string& name) {
    DIR* stream = ::opendir(dir.c_str());
    if (!stream)
        return {};
    std::string found;
    while (const dirent* entry = ::readdir(stream)) {
        if (crt::stricmp(entry->d_name, name.c_str()) == 0) {
            found = entry->d_name;
            break;
        }
    }
    ::closedir(stream);
    return found;
}

} // namespace

int Resolve(const char* path, tcResolved& out) {
    if (!path)
        return EINVAL;
    const std::size_t length = std::strlen(path);
    if (length > MAX_DOS_PATH)
        return ENAMETOOLONG;
    if (length == 0)
        return ENOENT;
    if (path[0] == '/') {
        out.host = path;
        out.isHostPath = true;
        out.dos = {};
        return 0;
    }
    tcState& state = State();
    drives::tcDosName name;
    if (const int error = drives::SplitDosPath(state.dosCwd, path, name))
        return error;
    const drives::tcDrive* drive = state.table.Find(name.drive);
    if (!drive)
        return ENOENT;
    std::string hostPath = drive->root;
    bool lookUp = true;
    for (std::string& component : name.components) {
        if (lookUp) {
            const std::string exact = JoinHost(hostPath, component);
            if (!Exists(exact)) {
                const std::string onDisk = FindNameIgnoringCase(hostPath, component);
                if (onDisk.empty())
                    lookUp = false;
                else
                    component = onDisk;
            }
        }
        hostPath = JoinHost(hostPath, component);
    }
    out.host = std::move(hostPath);
    out.isHostPath = false;
    out.dos = std::move(name);
    return 0;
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

} // namespace host

namespace drives {

const tcDriveTable& Table() {
    return host::Table();
}

bool SetDrive(char letter, const char* hostDir, bool cdrom) {
    if (!hostDir)
        return false;
    char resolved[PATH_MAX];
    if (!::realpath(hostDir, resolved) || !host::IsDirectory(resolved))
        return false;
    return host::MutableTable().Set(letter, resolved, cdrom);
}

char MapCdDrive(const char* hostDir) {
    const char letter = host::Table().FirstFree('d');
    if (letter == 0 || !SetDrive(letter, hostDir, true))
        return 0;
    return letter;
}

void ClearDrive(char letter) {
    host::MutableTable().Clear(letter);
}

int ResolveHostPath(const char* path, std::string& hostPath) {
    host::tcResolved resolved;
    if (const int error = host::Resolve(path, resolved))
        return error;
    hostPath = std::move(resolved.host);
    return 0;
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

namespace crt {
namespace {

// Only ASCII letters fold: the program's texts are in a single-byte code page, and the locale
// (which a window toolkit may change) must not alter how names compare.
int AsciiLower(unsigned char c) {
    return (c >= 'A' && c <= 'Z') ? c - 'A' + 'a' : c;
}

int Fail(int error) {
    errno = error;
    return -1;
}

} // namespace

int chdir(const char* path) {
    host::tcResolved resolved;
    if (const int error = host::Resolve(path, resolved))
        return Fail(error);
    if (::chdir(resolved.host.c_str()) != 0)
        return -1;
    std::string& dosCwd = host::State().dosCwd;
    dosCwd = resolved.isHostPath ? host::DosNameOfHost(host::Table(), host::HostWorkingDirectory())
                                 : drives::DosText(resolved.dos);
    return 0;
}

char* getcwd(char* buf, int maxlen) {
    if (!buf || maxlen < 1) {
        errno = EINVAL;
        return nullptr;
    }
    const std::string& dosCwd = host::DosCwd();
    if (dosCwd.size() + 1 > static_cast<std::size_t>(maxlen)) {
        buf[0] = '\0';
        errno = ENAMETOOLONG;
        return nullptr;
    }
    std::memcpy(buf, dosCwd.c_str(), dosCwd.size() + 1);
    return buf;
}

int mkdir(const char* path) {
    host::tcResolved resolved;
    if (const int error = host::Resolve(path, resolved))
        return Fail(error);
    return ::mkdir(resolved.host.c_str(), 0777) == 0 ? 0 : -1;
}

int remove(const char* path) {
    host::tcResolved resolved;
    if (const int error = host::Resolve(path, resolved))
        return Fail(error);
    return ::unlink(resolved.host.c_str()) == 0 ? 0 : -1;
}

int rmdir(const char* path) {
    host::tcResolved resolved;
    if (const int error = host::Resolve(path, resolved))
        return Fail(error);
    return ::rmdir(resolved.host.c_str()) == 0 ? 0 : -1;
}

int makepath(char* path, const char* drive, const char* dir, const char* fname, const char* ext) {
    if (!path) {
        errno = EINVAL;
        return EINVAL;
    }
    std::string text;
    if (drive && drive[0]) {
        text += drive[0];
        text += ':';
    }
    if (dir && dir[0]) {
        text += dir;
        if (text.back() != '\\' && text.back() != '/')
            text += '\\';
    }
    if (fname)
        text += fname;
    if (ext && ext[0]) {
        if (ext[0] != '.')
            text += '.';
        text += ext;
    }
    if (text.size() > 259) {
        path[0] = '\0';
        errno = ENAMETOOLONG;
        return ENAMETOOLONG;
    }
    std::memcpy(path, text.c_str(), text.size() + 1);
    return 0;
}

unsigned osver() {
    // A Windows NT build number; bit 0x8000 (the 9x family) is clear.
    return 0x0A00;
}

int stricmp(const char* a, const char* b) {
    const auto* left = reinterpret_cast<const unsigned char*>(a);
    const auto* right = reinterpret_cast<const unsigned char*>(b);
    for (;; ++left, ++right) {
        const int l = AsciiLower(*left);
        const int r = AsciiLower(*right);
        if (l != r || l == 0)
            return l - r;
    }
}

int mbsicmp(const unsigned char* a, const unsigned char* b) {
    return stricmp(reinterpret_cast<const char*>(a), reinterpret_cast<const char*>(b));
}

int mbsicmp(const char* a, const char* b) {
    return stricmp(a, b);
}

} // namespace crt
