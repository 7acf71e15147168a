// The DOSBox program of this process and the display check.
#include "platform/dosrun.h"

#include <climits>
#include <cstdlib>
#include <string_view>
#include <sys/stat.h>
#include <unistd.h>

namespace dosrun {
namespace {

constexpr const char* RUNNER_VARIABLE = "HMINSTALL_DOSBOX";
constexpr const char* DEFAULT_RUNNER = "dosbox";

std::string& ChosenRunner() {
    static std::string chosen;
    return chosen;
}

bool IsExecutableFile(const std::string& path) {
    struct stat info;
    return ::stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode) &&
           ::access(path.c_str(), X_OK) == 0;
}

// A path with a directory, made absolute against the current directory.
std::string Absolute(const std::string& path) {
    if (path.empty() || path[0] == '/')
        return path;
    char cwd[PATH_MAX];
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
        if (dir.empty() || dir[0] != '/')
            continue;
        const std::string candidate = dir + '/' + name;
        if (IsExecutableFile(candidate))
            return candidate;
    }
    return {};
}

// A program named by the user: a path (absolute or relative) as it stands, a bare name on PATH.
std::string Named(const std::string& name) {
    if (name.find('/') == std::string::npos)
        return OnPath(name);
    const std::string path = Absolute(name);
    return IsExecutableFile(path) ? path : std::string{};
}

bool IsSet(const char* name) {
    const char* value = std::getenv(name);
    return value && value[0];
}

} // namespace

std::string FindRunner() {
    if (!ChosenRunner().empty())
        return Named(ChosenRunner());
    if (const char* named = std::getenv(RUNNER_VARIABLE); named && named[0])
        return Named(named);
    return OnPath(DEFAULT_RUNNER);
}

void SetRunner(const std::string& path) {
    // A relative path names a file from where the user stood, not from a later directory.
    ChosenRunner() = path.find('/') == std::string::npos ? path : Absolute(path);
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
