// The system's diagnostics services on Windows: the run-time's error texts, the memory figures.
#include "platform/win32/windows_api.h"

#include "platform/system.h"

#include <climits>
#include <cstdlib>
#include <cstring>

namespace {

// The run-time knows its numbers up to _sys_nerr; strerror names every other one "Unknown error".
int KnownErrnoCount() {
    // Serves error texts, memory figures, message boxes and program exit from the run-time and the
    // system. The last error of this interface is errno itself, so a number set by one side is
    // read by the other and FormatMessageA turns it into the run-time's text. Message boxes go
    // through a replaceable function that starts out as a writer to standard error.
    return ::_sys_nerr;
}

// The figures are unsigned long, 32 bits here: larger ones stop at its top, as the system's own
// GlobalMemoryStatus does.
unsigned long Capped(unsigned long long value) {
    // With a 32-bit unsigned long, 8 GB is reported as 4294967295 and not as the 0 a plain cast
    // would leave.
    return value > ULONG_MAX ? ULONG_MAX : static_cast<unsigned long>(value);
}

} // namespace

namespace win32 {

void GlobalMemoryStatus(MEMORYSTATUS* status) {
    *status = MEMORYSTATUS{};
    status->dwLength = sizeof(MEMORYSTATUS);
    MEMORYSTATUSEX info{};
    info.dwLength = sizeof info;
    // On failure the figures stay zero, with dwLength already set.
    if (::GlobalMemoryStatusEx(&info) == 0)
        return;
    status->dwMemoryLoad = info.dwMemoryLoad;
    status->dwTotalPhys = Capped(info.ullTotalPhys);
    status->dwAvailPhys = Capped(info.ullAvailPhys);
    status->dwTotalPageFile = Capped(info.ullTotalPageFile);
    status->dwAvailPageFile = Capped(info.ullAvailPageFile);
    status->dwTotalVirtual = Capped(info.ullTotalVirtual);
    status->dwAvailVirtual = Capped(info.ullAvailVirtual);
}

} // namespace win32

namespace crt {

const char* errortext(int number) {
    if (number < 0 || number >= KnownErrnoCount())
        return nullptr;
    return std::strerror(number);
}

int sys_nerr() {
    return KnownErrnoCount();
}

const char* sys_errlist(int number) {
    return errortext(number);
}

// Ends at once, without the atexit handlers and static destructors that exit runs.
void _exit(int status) {
    std::_Exit(status);
}

} // namespace crt
