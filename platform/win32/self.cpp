// The running program on Windows: its module file, its console, starting the program that
// takes its place.
#include "platform/win32/windows_api.h"

#include "platform/self.h"
#include "platform/win32/process.h"
#include "platform/win32/winhost.h"

#include <io.h>

#include <cerrno>
#include <cstdlib>
#include <string>
#include <vector>

namespace crt {

bool isatty(int fd) {
    return ::_isatty(fd) != 0;
}

int execv(const char* path, const char* const* argv) {
    if (path == nullptr || argv == nullptr || argv[0] == nullptr) {
        errno = EINVAL;
        return -1;
    }
    // Windows cannot replace a running program: the new one runs to its end, with exactly
    // these arguments, and its status becomes this program's.
    std::vector<std::string> arguments;
    for (const char* const* arg = argv; *arg; ++arg)
        arguments.emplace_back(*arg);
    std::string line = winhost::CommandLine(arguments);
    STARTUPINFOA startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION info{};
    if (::CreateProcessA(path, line.data(), nullptr, nullptr, 0, 0, nullptr, nullptr, &startup,
                         &info) == 0)
        return winhost::FailFromSystem();
    ::CloseHandle(info.hThread);
    ::WaitForSingleObject(info.hProcess, INFINITE);
    DWORD status = 1;
    ::GetExitCodeProcess(info.hProcess, &status);
    ::CloseHandle(info.hProcess);
    std::exit(static_cast<int>(status));
}

} // namespace crt

namespace win32 {

unsigned GetModuleFileNameA(void* module, char* buffer, unsigned size) {
    if (module != nullptr || buffer == nullptr || size == 0) {
        errno = EINVAL;
        return 0;
    }
    const DWORD length = ::GetModuleFileNameA(nullptr, buffer, size);
    if (length == 0 || length >= size) {
        buffer[0] = '\0';
        errno = length == 0 ? EIO : ENAMETOOLONG;
        return 0;
    }
    return length;
}

} // namespace win32
