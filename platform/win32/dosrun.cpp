// How DOSBox is found on Windows: only ever a Windows program, ".exe" added to a name without an
// extension, PATH's directories split at ';'. A Windows desktop always has a display.
#include "platform/win32/windows_api.h"

#include "platform/win32.h"

#include "platform/dosrun.h"
#include "platform/dosrun_common.h"
#include "platform/win32/process.h"
#include "platform/win32/winhost.h"

#include <cstdlib>
#include <string_view>

namespace dosrun {
namespace {

// A file that is no Windows program cannot be DOSBox here, whatever its name: under Wine a
// "dosbox" found through the drive of the host's root is the host's own build, which Wine would
// start with Windows paths it cannot read.
bool IsProgramFile(const std::string& path) {
    const DWORD attributes = ::GetFileAttributesA(path.c_str());
    return attributes != win32::INVALID_FILE_ATTRIBUTES &&
           (attributes & win32::FILE_ATTRIBUTE_DIRECTORY) == 0 && winhost::IsWindowsProgram(path);
}

// The file itself, or with ".exe" when the name has no extension.
std::string ProgramFile(const std::string& path) {
    if (IsProgramFile(path))
        return path;
    const std::size_t dot = path.rfind('.');
    const bool hasExtension =
        dot != std::string::npos && path.find_first_of("\\/", dot) == std::string::npos;
    if (!hasExtension && IsProgramFile(path + ".exe"))
        return path + ".exe";
    return {};
}

} // namespace

bool HasDirectory(const std::string& name) {
    return name.find_first_of("\\/:") != std::string::npos;
}

std::string Absolute(const std::string& path) {
    return winhost::FullPath(path.c_str());
}

std::string ProgramAt(const std::string& path) {
    const std::string found = ProgramFile(path);
    return found.empty() ? std::string{} : winhost::FullPath(found.c_str());
}

std::string OnPath(const std::string& name) {
    const char* path = std::getenv("PATH");
    std::string_view dirs = path ? path : "";
    while (!dirs.empty()) {
        const std::size_t semicolon = dirs.find(';');
        std::string dir(dirs.substr(0, semicolon));
        dirs =
            semicolon == std::string_view::npos ? std::string_view{} : dirs.substr(semicolon + 1);
        if (dir.empty())
            continue;
        if (dir.back() != '\\' && dir.back() != '/')
            dir += '\\';
        if (std::string found = ProgramFile(dir + name); !found.empty())
            return winhost::FullPath(found.c_str());
    }
    return {};
}

bool HasDisplay() {
    return true;
}

bool HasX11Display() {
    return true;
}

const char* InstallAdvice() {
    return "its Windows build, with dosbox.exe on PATH";
}

} // namespace dosrun
