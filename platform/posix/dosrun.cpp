// How DOSBox is found on POSIX (an executable file, PATH's directories split at ':') and the
// display check.
#include "platform/dosrun.h"

#include "platform/dosrun_common.h"

#include <climits>
#include <cstdlib>
#include <string_view>
#include <sys/stat.h>
#include <unistd.h>

namespace dosrun {
namespace {

// Finds a runnable program by path or through PATH and tells whether a display is named in the
// environment. Both searches end in the same test, a regular file this process may execute, and
// answer with an empty string when nothing fits.
bool IsExecutableFile(const std::string& path) {
    struct stat info;
    return ::stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode) &&
           ::access(path.c_str(), X_OK) == 0;
}

bool IsSet(const char* name) {
    // A variable set to an empty value counts as unset.
    const char* value = std::getenv(name);
    return value && value[0];
}

} // namespace

bool HasDirectory(const std::string& name) {
    return name.find('/') != std::string::npos;
}

std::string Absolute(const std::string& path) {
    if (path.empty() || path[0] == '/')
        return path;
    char cwd[PATH_MAX];
    // Without a working directory the result is empty, which ProgramAt's file test then rejects.
    if (!::getcwd(cwd, sizeof cwd))
        return {};
    return std::string(cwd) + '/' + path;
}

std::string OnPath(const std::string& name) {
    const char* path = std::getenv("PATH");
    std::string_view dirs = path ? path : "";
    while (!dirs.empty()) {
        const std::size_t colon = dirs.find(':');
        const std::string dir(dirs.substr(0, colon));
        dirs = colon == std::string_view::npos ? std::string_view{} : dirs.substr(colon + 1);
        // Empty and relative entries are skipped, so the result does not depend on the current
        // directory: "/usr/bin::bin" searches /usr/bin alone.
        if (dir.empty() || dir[0] != '/')
            continue;
        const std::string candidate = dir + '/' + name;
        // The first match wins, in PATH's order.
        if (IsExecutableFile(candidate))
            return candidate;
    }
    return {};
}

std::string ProgramAt(const std::string& path) {
    const std::string absolute = Absolute(path);
    return IsExecutableFile(absolute) ? absolute : std::string{};
}

bool HasDisplay() {
    return IsSet("DISPLAY") || IsSet("WAYLAND_DISPLAY");
}

bool HasX11Display() {
    return IsSet("DISPLAY");
}

const char* InstallAdvice() {
    return "Debian package dosbox: sudo apt install dosbox";
}

} // namespace dosrun
