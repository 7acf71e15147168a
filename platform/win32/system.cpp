// The system's diagnostics services on Windows: errno and the run-time's texts, the memory
// figures, standard-error boxes.
#include "platform/win32/windows_api.h"

#include "platform/system.h"

#include <cerrno>
#include <climits>
#include <cstdio>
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

const char* DescribeErrno(int number) {
    // The count itself is already out of range: with a count of 43 the last number described is
    // 42.
    if (number < 0 || number >= KnownErrnoCount())
        return nullptr;
    return std::strerror(number);
}

// The figures are unsigned long, 32 bits here: larger ones stop at its top, as the system's own
// GlobalMemoryStatus does.
unsigned long Capped(unsigned long long value) {
    // With a 32-bit unsigned long, 8 GB is reported as 4294967295 and not as the 0 a plain cast
    // would leave.
    return value > ULONG_MAX ? ULONG_MAX : static_cast<unsigned long>(value);
}

int WriteBoxToStandardError(win32::HWND, win32::LPCSTR text, win32::LPCSTR caption, win32::UINT) {
    std::fprintf(stderr, "%s: %s\n", caption != nullptr ? caption : "",
                 text != nullptr ? text : "");
    std::fflush(stderr);
    return win32::IDOK;
}

// Never null: SetMessageBoxFunction puts the standard-error writer back when given null, so
// MessageBoxA calls it unchecked.
win32::MessageBoxFunction g_messageBoxFunction = WriteBoxToStandardError;

} // namespace

namespace win32 {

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
    // Larger numbers would turn negative in the cast to int below.
    if ((flags & FORMAT_MESSAGE_FROM_SYSTEM) == 0 || buffer == nullptr || messageId > 0x7FFFFFFF)
        return 0;
    const char* text = DescribeErrno(static_cast<int>(messageId));
    if (text == nullptr)
        return 0;
    const int length = std::snprintf(buffer, size, "%s\r\n", text);
    // The length leaves out the NUL, so a text of 10 characters makes 12 with its line end and
    // needs a size of 13. A text that does not fit is dropped whole, not cut.
    if (length < 0 || static_cast<DWORD>(length) >= size) {
        buffer[0] = '\0';
        return 0;
    }
    return static_cast<DWORD>(length);
}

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

int MessageBoxA(HWND owner, LPCSTR text, LPCSTR caption, UINT type) {
    return g_messageBoxFunction(owner, text, caption, type);
}

// Returns the function in use before, so a caller can put it back later.
MessageBoxFunction SetMessageBoxFunction(MessageBoxFunction function) {
    MessageBoxFunction previous = g_messageBoxFunction;
    g_messageBoxFunction = function != nullptr ? function : WriteBoxToStandardError;
    return previous;
}

} // namespace win32

namespace crt {

int sys_nerr() {
    return KnownErrnoCount();
}

const char* sys_errlist(int number) {
    return DescribeErrno(number);
}

void exit(int status) {
    std::exit(status);
}

// Ends at once, without the atexit handlers and static destructors that exit runs.
void _exit(int status) {
    std::_Exit(status);
}

} // namespace crt
