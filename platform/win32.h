// The Win32 kernel and shell operations the program was written against, over the host system.
#pragma once

#include "platform/drives.h"

#include <cstdint>

namespace win32 {

using BOOL = int;
using DWORD = std::uint32_t;
using UINT = unsigned int;
using LONG = std::int32_t;
using LONGLONG = std::int64_t;
using HANDLE = void*;
struct HWND__;
using HWND = HWND__*;
using LPCSTR = const char*;
using LPSTR = char*;

constexpr BOOL TRUE = 1;
constexpr BOOL FALSE = 0;

/// Size of the fixed path buffers: drives::MAX_DOS_PATH characters and the terminator.
constexpr DWORD MAX_PATH = static_cast<DWORD>(drives::MAX_DOS_PATH) + 1;

/// A 64-bit counter value as the performance-counter calls fill it.
union LARGE_INTEGER {
    struct {
        DWORD LowPart;
        LONG HighPart;
    } u;
    LONGLONG QuadPart;
};

// Answers of GetDriveTypeA.
constexpr UINT DRIVE_UNKNOWN = 0;
constexpr UINT DRIVE_NO_ROOT_DIR = 1;
constexpr UINT DRIVE_REMOVABLE = 2;
constexpr UINT DRIVE_FIXED = 3;
constexpr UINT DRIVE_REMOTE = 4;
constexpr UINT DRIVE_CDROM = 5;
constexpr UINT DRIVE_RAMDISK = 6;

/// The kind of a drive, given its root ("d:\", "d:", "D:/"; a null root means the drive of the
/// current directory): DRIVE_CDROM for the CD letters of the drive table, DRIVE_FIXED for the
/// other mapped letters, DRIVE_NO_ROOT_DIR for an unmapped letter or a text that names no drive.
UINT GetDriveTypeA(LPCSTR rootPathName);

/// Copies the file's contents and its permission bits to newFileName (DOS or host paths, found
/// without regard to case). With failIfExists an existing destination is kept and the call
/// fails (errno EEXIST); otherwise it is replaced. Nonzero on success; 0 on failure with errno
/// set (the last OS error). A failed copy leaves no partial destination behind. A source that
/// is not a regular file is refused at once (EISDIR for a directory, ESPIPE for a FIFO, socket
/// or device), never waited on; a link at newFileName is replaced itself, never written through.
BOOL CopyFileA(LPCSTR existingFileName, LPCSTR newFileName, BOOL failIfExists);

/// Exit code reported while a process is still running.
constexpr DWORD STILL_ACTIVE = 259;

/// Reads the exit code of a process started by crt::spawnve/spawnvpe (the handle is their
/// answer, cast). While it runs: nonzero and 259. Once it has ended: nonzero and its exit status
/// (0 to 255; a child ended by signal n reports 128 + n; a DOS run whose program never started
/// reports dosrun::NOT_STARTED, 256); the child is reaped then and the code stays readable for
/// the handle. An unknown handle: 0 with errno ECHILD.
BOOL GetExitCodeProcess(HANDLE process, DWORD* exitCode);

/// Ends a process started by crt::spawnve/spawnvpe that has not been reaped yet: SIGTERM first
/// (DOSBox ends cleanly on it), SIGKILL when it is still alive about 2 s later; then reaps it,
/// finishes its DOS run (the run's temporary directory is removed) and makes
/// GetExitCodeProcess answer exitCode for the handle from then on. Nonzero on success; 0 with
/// errno ECHILD for an unknown handle, ESRCH for a process whose end was already read.
BOOL TerminateProcess(HANDLE process, UINT exitCode);

/// The monotonic clock's current value in counter ticks (nanoseconds). Nonzero on success.
BOOL QueryPerformanceCounter(LARGE_INTEGER* count);

/// Ticks per second of QueryPerformanceCounter (1000000000). Nonzero on success.
BOOL QueryPerformanceFrequency(LARGE_INTEGER* frequency);

/// Special folder: the user's desktop.
constexpr int CSIDL_DESKTOP = 0x0000;
/// Special folder: the user's start menu programs (the freedesktop menu entries).
constexpr int CSIDL_PROGRAMS = 0x0002;

/// Writes the DOS path of a special folder into path, a buffer of MAX_PATH characters.
/// CSIDL_DESKTOP is XDG_DESKTOP_DIR of $XDG_CONFIG_HOME/user-dirs.dirs (default ~/.config), else
/// ~/Desktop, and is never created, whatever create says. CSIDL_PROGRAMS is
/// $XDG_DATA_HOME/applications (default ~/.local/share/applications), created with its parents
/// when create is TRUE. FALSE when the folder does not exist (and was not to be created), when
/// it is unknown, or when its path does not fit (path is then empty). owner is not used.
BOOL SHGetSpecialFolderPathA(HWND owner, LPSTR path, int folder, BOOL create);

/// The name SaveShellLink adds to the link file it is given: a freedesktop launcher, or on
/// Windows the shell's own link file.
#ifdef _WIN32
constexpr const char* LINK_FILE_EXTENSION = ".lnk";
#else
constexpr const char* LINK_FILE_EXTENSION = ".desktop";
#endif

/// What a shell link points at, as the shell-link object collects it. Null or empty fields are
/// left out of the launcher.
struct tcShellLink {
    const char* target = nullptr;           ///< program to start (DOS or host path); required
    const char* workingDirectory = nullptr; ///< directory it starts in
    const char* arguments = nullptr;        ///< command-line arguments, blank-separated
    const char* iconFile = nullptr;         ///< icon file (DOS or host path)
    const char* description = nullptr;      ///< the launcher's comment (its tooltip)
};

/// On Windows: saves the link through the shell's link object (IShellLinkA, IPersistFile) at
/// linkFile + ".lnk", replaced whole; a DOS target is linked as DOSBox over the game's
/// configuration, written into the working directory as below.
/// Elsewhere: saves the link as a freedesktop launcher at linkFile + ".desktop" (a DOS or host
/// path; an existing file is replaced whole, never left half-written) with its run bit set:
/// Type=Application, Name = the link file's own name (as a desktop shows a link), Comment = the
/// description (left out when it equals Name), Exec with the target's host path and the
/// arguments quoted by the Desktop Entry rules, Path, an absolute Icon, Terminal=false. A link
/// saved in the CSIDL_PROGRAMS folder is a menu entry: it gets Categories=Game; and its icon
/// file, a Windows icon, goes into the user's hicolor theme as PNGs
/// ($XDG_DATA_HOME/icons/hicolor/<N>x<N>/apps/<name>.png, name = the link's name in lower case)
/// named by Icon (the icon file itself when it cannot be converted). A DOS target (as
/// crt::spawnve recognises one) is started through DOSBox instead: the game's configuration
/// (platform/dosbox.h GameConfigText: its settings, the drive table of the moment mounted,
/// the working directory as the start directory, the arguments as the command tail) is written
/// into the working directory as dosbox.conf, and Exec is `<dosrun::FindRunner()> -userconf
/// -conf <that file>`. Nonzero on success; 0 with errno set: EINVAL without a target, for a
/// control character in any value, a '"' in a directory DOSBox must mount, or a tail DOS cannot
/// take; EILSEQ for a value that is not UTF-8; ENOENT, ENAMETOOLONG, ... Nothing is written on
/// a refusal.
BOOL SaveShellLink(const tcShellLink& link, LPCSTR linkFile);

/// A 64-bit unsigned figure as the disk-space call fills it.
union ULARGE_INTEGER {
    struct {
        DWORD LowPart;
        DWORD HighPart;
    } u;
    std::uint64_t QuadPart;
};

/// Space on the file system that holds directoryName (a DOS or host path; when it does not
/// exist yet, its nearest existing ancestor answers): the bytes this user may still write, the
/// file system's size and its free bytes. Any of the three may be null. Nonzero on success; 0
/// with errno set (ENOENT for an unmapped drive or no existing ancestor, ENAMETOOLONG, ...).
BOOL GetDiskFreeSpaceExA(LPCSTR directoryName, ULARGE_INTEGER* freeBytesAvailableToCaller,
                         ULARGE_INTEGER* totalNumberOfBytes,
                         ULARGE_INTEGER* totalNumberOfFreeBytes);

// Answers of GetFileAttributesA.
constexpr DWORD INVALID_FILE_ATTRIBUTES = 0xFFFFFFFF;
constexpr DWORD FILE_ATTRIBUTE_READONLY = 0x00000001;
constexpr DWORD FILE_ATTRIBUTE_DIRECTORY = 0x00000010;
constexpr DWORD FILE_ATTRIBUTE_NORMAL = 0x00000080;
/// The entry is a symbolic link (of any target, or none); it is never followed.
constexpr DWORD FILE_ATTRIBUTE_REPARSE_POINT = 0x00000400;

/// The attributes of the entry named by fileName (a DOS or host path) itself: a symbolic link
/// answers FILE_ATTRIBUTE_REPARSE_POINT alone, never what it points at; a directory
/// FILE_ATTRIBUTE_DIRECTORY; any other entry FILE_ATTRIBUTE_NORMAL, with
/// FILE_ATTRIBUTE_READONLY when the owner may not write it. INVALID_FILE_ATTRIBUTES with errno
/// set (ENOENT, ENAMETOOLONG, ...) when it cannot be read.
DWORD GetFileAttributesA(LPCSTR fileName);

} // namespace win32
