// The system's diagnostics services on POSIX: errno, strerror, address-space size, stderr boxes.
#include "platform/system.h"

#include <sys/resource.h>
#include <sys/sysinfo.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string_view>

namespace {

// Error numbers are small on every POSIX host; the scan stops here.
constexpr int ERRNO_SCAN_LIMIT = 4096;

// The run-time's description of an error number, or null when it has none. strerrordesc_np does
// not depend on the locale and, unlike strerror, tells a known number from an unknown one.
const char* DescribeErrno(int number) {
    // Both FormatMessageA and sys_nerr look numbers up here, so they share one range: 0 to 4095.
    if (number < 0 || number >= ERRNO_SCAN_LIMIT)
        return nullptr;
    return strerrordesc_np(number);
}

// The user part of the address space: 47 bits on 64-bit hosts, 3 GiB on 32-bit ones.
constexpr unsigned long USER_ADDRESS_SPACE = sizeof(void*) == 8 ? (1UL << 47) : 0xC0000000UL;

// The first field of statm is the process's whole mapped size in pages: 2560 pages of 4096 bytes
// give 10485760. If the file can't be opened or parsed the answer is 0, which makes the whole
// address space count as available.
unsigned long MappedBytes() {
    unsigned long pages = 0;
    if (FILE* statm = std::fopen("/proc/self/statm", "r")) {
        if (std::fscanf(statm, "%lu", &pages) != 1)
            pages = 0;
        std::fclose(statm);
    }
    const long pageSize = sysconf(_SC_PAGESIZE);
    return pages * static_cast<unsigned long>(pageSize > 0 ? pageSize : 4096);
}

int WriteBoxToStandardError(win32::HWND, win32::LPCSTR text, win32::LPCSTR caption, win32::UINT) {
    // Null must be replaced, since passing it for %s is undefined.
    std::fprintf(stderr, "%s: %s\n", caption != nullptr ? caption : "",
                 text != nullptr ? text : "");
    std::fflush(stderr);
    return win32::IDOK;
}

// Never null: it starts with the default and SetMessageBoxFunction turns null back into it, so
// MessageBoxA calls it unchecked.
win32::MessageBoxFunction g_messageBoxFunction = WriteBoxToStandardError;

} // namespace

namespace win32 {

// Read it straight after the failing call, because a later library call may overwrite errno.
DWORD GetLastError() {
    return static_cast<DWORD>(errno);
}

void SetLastError(DWORD code) {
    errno = static_cast<int>(code);
}

DWORD FormatMessageA(DWORD flags, const void*, DWORD messageId, DWORD, char* buffer, DWORD size,
                     va_list*) {
    if (buffer != nullptr && size > 0)
        buffer[0] = '\0';
    // The upper bound keeps the cast to int below from turning negative.
    if ((flags & FORMAT_MESSAGE_FROM_SYSTEM) == 0 || buffer == nullptr || messageId > 0x7FFFFFFF)
        return 0;
    const char* text = DescribeErrno(static_cast<int>(messageId));
    if (text == nullptr)
        return 0;
    // snprintf returns the length the full text needs, so a result of size or more means it was
    // cut. A 7-character text gives 9 with its line end and needs a size of at least 10; a cut
    // text is emptied again.
    const int length = std::snprintf(buffer, size, "%s\r\n", text);
    if (length < 0 || static_cast<DWORD>(length) >= size) {
        buffer[0] = '\0';
        return 0;
    }
    return static_cast<DWORD>(length);
}

void GlobalMemoryStatus(MEMORYSTATUS* status) {
    *status = MEMORYSTATUS{};
    status->dwLength = sizeof(MEMORYSTATUS);

    struct sysinfo info {};
    // If sysinfo fails, the physical and swap figures stay 0 from the reset above.
    if (sysinfo(&info) == 0) {
        // The kernel counts memory in blocks of mem_unit bytes; a unit of 0 is taken as 1.
        const unsigned long unit = info.mem_unit != 0 ? info.mem_unit : 1;
        status->dwTotalPhys = info.totalram * unit;
        status->dwAvailPhys = info.freeram * unit;
        status->dwTotalPageFile = info.totalswap * unit;
        status->dwAvailPageFile = info.freeswap * unit;
        // The unit cancels out here. With 1000 blocks in total and 250 free the load is 100 - 25 =
        // 75; the test avoids a division by zero.
        if (info.totalram != 0)
            status->dwMemoryLoad = static_cast<DWORD>(100 - (info.freeram * 100) / info.totalram);
    }

    unsigned long total = USER_ADDRESS_SPACE;
    struct rlimit limit {};
    if (getrlimit(RLIMIT_AS, &limit) == 0 && limit.rlim_cur != RLIM_INFINITY &&
        limit.rlim_cur < total)
        total = static_cast<unsigned long>(limit.rlim_cur);
    const unsigned long mapped = MappedBytes();
    status->dwTotalVirtual = total;
    // The sizes are unsigned, so subtracting a larger mapped size would wrap to a huge number.
    status->dwAvailVirtual = mapped < total ? total - mapped : 0;
}

int MessageBoxA(HWND owner, LPCSTR text, LPCSTR caption, UINT type) {
    return g_messageBoxFunction(owner, text, caption, type);
}

MessageBoxFunction SetMessageBoxFunction(MessageBoxFunction function) {
    MessageBoxFunction previous = g_messageBoxFunction;
    g_messageBoxFunction = function != nullptr ? function : WriteBoxToStandardError;
    return previous;
}

} // namespace win32

namespace crt {

// Scans the whole range rather than stopping at the first unknown number, so gaps don't end the
// count: with texts for 0 to 40 and 42 it is 43.
int sys_nerr() {
    int count = 0;
    for (int number = 0; number < ERRNO_SCAN_LIMIT; ++number)
        if (DescribeErrno(number) != nullptr)
            count = number + 1;
    return count;
}

const char* sys_errlist(int number) {
    // Each call repeats the full scan of sys_nerr.
    if (number < 0 || number >= sys_nerr())
        return nullptr;
    return std::strerror(number);
}

void exit(int status) {
    std::exit(status);
}

void _exit(int status) {
    ::_exit(status);
}

} // namespace crt
