// The system's diagnostics services on POSIX: the run-time's error texts, the memory figures.
#include "platform/system.h"

#include <sys/resource.h>
#include <sys/sysinfo.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>

namespace {

// Error numbers are small on every POSIX host; the scan stops here.
constexpr int ERRNO_SCAN_LIMIT = 4096;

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

} // namespace

namespace win32 {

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

} // namespace win32

namespace crt {

// strerrordesc_np does not depend on the locale and, unlike strerror, tells a known number from an
// unknown one.
const char* errortext(int number) {
    if (number < 0 || number >= ERRNO_SCAN_LIMIT)
        return nullptr;
    return strerrordesc_np(number);
}

int sys_nerr() {
    int count = 0;
    for (int number = 0; number < ERRNO_SCAN_LIMIT; ++number)
        if (errortext(number) != nullptr)
            count = number + 1;
    return count;
}

const char* sys_errlist(int number) {
    // Each call repeats the full scan of sys_nerr.
    if (number < 0 || number >= sys_nerr())
        return nullptr;
    return std::strerror(number);
}

void _exit(int status) {
    ::_exit(status);
}

} // namespace crt
