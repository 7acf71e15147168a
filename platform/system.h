// The system's diagnostics services: last error, error texts, memory status, exit, message boxes.
#pragma once

#include "platform/win32.h"

#include <cstdarg>

namespace win32 {

/// The calling thread's last operating-system error code. On this host that is errno, so the
/// code is a C run-time error number.
DWORD GetLastError();

/// Sets the last error code (errno on this host).
void SetLastError(DWORD code);

// Flags and language of FormatMessageA; only this combination is supported.
constexpr DWORD FORMAT_MESSAGE_IGNORE_INSERTS = 0x00000200;
constexpr DWORD FORMAT_MESSAGE_FROM_SYSTEM = 0x00001000;
constexpr DWORD LANG_USER_DEFAULT = 0x0400;

/// Writes the system's text for `messageId` into `buffer` (which holds `size` bytes) and returns
/// its length in characters. Like the system's own texts it ends in "\r\n". `flags` must contain
/// FORMAT_MESSAGE_FROM_SYSTEM; `source`, `languageId` and `arguments` are not used. Returns 0
/// (buffer left empty when size > 0) when the code has no text on this system, when the flags
/// ask for anything else, or when the text does not fit in `size` - 1 characters.
DWORD FormatMessageA(DWORD flags, const void* source, DWORD messageId, DWORD languageId,
                     char* buffer, DWORD size, va_list* arguments);

/// Memory figures of GlobalMemoryStatus. Sizes are in bytes.
struct MEMORYSTATUS {
    DWORD dwLength;                ///< size of this record
    DWORD dwMemoryLoad;            ///< percentage of physical memory in use
    unsigned long dwTotalPhys;     ///< physical memory installed
    unsigned long dwAvailPhys;     ///< physical memory free
    unsigned long dwTotalPageFile; ///< swap space
    unsigned long dwAvailPageFile; ///< swap space free
    unsigned long dwTotalVirtual;  ///< the process's usable virtual address space
    unsigned long dwAvailVirtual;  ///< the part of it not yet mapped
};

/// Fills `status` (never fails). The virtual figures describe this process: the total is the
/// smaller of the address-space limit (RLIMIT_AS) and the size of the user address space, the
/// available part is the total less what the process has mapped (never below 0).
void GlobalMemoryStatus(MEMORYSTATUS* status);

// MessageBoxA buttons, icons and modality (combine with |).
constexpr UINT MB_OK = 0x00000000;
constexpr UINT MB_OKCANCEL = 0x00000001;
constexpr UINT MB_YESNOCANCEL = 0x00000003;
constexpr UINT MB_YESNO = 0x00000004;
constexpr UINT MB_ICONERROR = 0x00000010;
constexpr UINT MB_ICONQUESTION = 0x00000020;
constexpr UINT MB_ICONWARNING = 0x00000030;
constexpr UINT MB_ICONINFORMATION = 0x00000040;
constexpr UINT MB_TASKMODAL = 0x00002000;
/// Masks of the button and icon groups within the type.
constexpr UINT MB_TYPEMASK = 0x0000000F;
constexpr UINT MB_ICONMASK = 0x000000F0;

// Answers of MessageBoxA.
constexpr int IDOK = 1;
constexpr int IDCANCEL = 2;
constexpr int IDYES = 6;
constexpr int IDNO = 7;

/// Shows a modal message box and returns the button the user chose (IDOK, IDYES, ...). The box
/// is put up by the current display function (SetMessageBoxFunction).
int MessageBoxA(HWND owner, LPCSTR text, LPCSTR caption, UINT type);

/// A function that puts up a message box: same arguments and answer as MessageBoxA.
using MessageBoxFunction = int (*)(HWND owner, LPCSTR text, LPCSTR caption, UINT type);

/// Installs the display function of MessageBoxA (the window layer sets one that shows real
/// boxes; tests set one that records). Null restores the default, which writes "caption: text"
/// and a newline to standard error and answers IDOK. Returns the previous function (never null).
MessageBoxFunction SetMessageBoxFunction(MessageBoxFunction function);

} // namespace win32

namespace crt {

/// Number of C run-time error numbers that have a text (_sys_nerr): every number from 0 up to
/// one below this count is known to the run-time.
int sys_nerr();

/// The run-time's text for an error number (_sys_errlist[number]); null when the number is
/// negative or not below sys_nerr(). The text is static.
const char* sys_errlist(int number);

/// The run-time's text for an error number it knows, null for one it does not (where strerror
/// would make up "Unknown error"). The text is static and the same in every locale.
const char* errortext(int number);

/// Ends the process normally with `status`: exit handlers and static destructors run and
/// streams are flushed.
[[noreturn]] void exit(int status);

/// Ends the process at once with `status`: no exit handlers, streams are not flushed.
[[noreturn]] void _exit(int status);

} // namespace crt
