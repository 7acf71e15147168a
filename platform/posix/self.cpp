// The running program on POSIX: /proc/self/exe, execv, isatty.
#include "platform/self.h"

#include <cerrno>
#include <cstring>
#include <unistd.h>

namespace crt {

bool isatty(int fd) {
    return ::isatty(fd) == 1;
}

int execv(const char* path, const char* const* argv) {
    if (path == nullptr || argv == nullptr || argv[0] == nullptr) {
        errno = EINVAL;
        return -1;
    }
    // execv's prototype predates const; it does not change the vector.
    ::execv(path, const_cast<char* const*>(argv));
    return -1;
}

} // namespace crt

namespace win32 {

unsigned GetModuleFileNameA(void* module, char* buffer, unsigned size) {
    if (module != nullptr || buffer == nullptr || size == 0) {
        errno = EINVAL;
        return 0;
    }
    const ssize_t length = ::readlink("/proc/self/exe", buffer, size);
    if (length < 0)
        return 0;
    if (static_cast<std::size_t>(length) >= size) {
        buffer[0] = '\0';
        errno = ENAMETOOLONG;
        return 0;
    }
    buffer[length] = '\0';
    return static_cast<unsigned>(length);
}

} // namespace win32
