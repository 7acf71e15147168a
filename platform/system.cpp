// The diagnostics services every host shares: the last error as errno, the system's error texts,
// message boxes and their default on standard error, a normal exit.
#include "platform/system.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>

namespace {

// Owner and type are ignored, so even a box with Yes and No buttons is answered IDOK; a null
// caption or text prints as empty.
int WriteBoxToStandardError(win32::HWND, win32::LPCSTR text, win32::LPCSTR caption, win32::UINT) {
    std::fprintf(stderr, "%s: %s\n", caption != nullptr ? caption : "",
                 text != nullptr ? text : "");
    std::fflush(stderr);
    return win32::IDOK;
}

// Starts at the default and is never set to null, so MessageBoxA calls through it without a check.
win32::MessageBoxFunction g_messageBoxFunction = WriteBoxToStandardError;

} // namespace

namespace win32 {

// Library calls in between may change errno, so read the code right after the failure.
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
    // An id above 0x7FFFFFFF would turn negative in the cast to int below.
    if ((flags & FORMAT_MESSAGE_FROM_SYSTEM) == 0 || buffer == nullptr || messageId > 0x7FFFFFFF)
        return 0;
    const char* text = crt::errortext(static_cast<int>(messageId));
    if (text == nullptr)
        return 0;
    const int length = std::snprintf(buffer, size, "%s\r\n", text);
    // snprintf returns the untruncated length without the terminator: a 7-character text gives 9
    // with its line end, so size 10 passes and size 9 fails.
    if (length < 0 || static_cast<DWORD>(length) >= size) {
        buffer[0] = '\0';
        return 0;
    }
    return static_cast<DWORD>(length);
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

void exit(int status) {
    std::exit(status);
}

} // namespace crt
