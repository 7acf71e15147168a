// The running program on Windows: its module file, its console, starting the program that
// takes its place.
#include "platform/win32/windows_api.h"

#include "platform/self.h"

#include <io.h>

#include <cerrno>
#include <cstdlib>

namespace crt {

bool isatty(int fd) {
    return ::_isatty(fd) != 0;
}

int execv(const char* path, const char* const* argv) {
    if (path == nullptr || argv == nullptr || argv[0] == nullptr) {
        errno = EINVAL;
        return -1;
    }
    // Windows cannot replace a running program: the new one runs to its end and its status
    // becomes this program's.
    const intptr_t status = ::_spawnv(_P_WAIT, path, argv);
    if (status == -1)
        return -1;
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
