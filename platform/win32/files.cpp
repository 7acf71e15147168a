// Files, directories and directory search over the C run-time and the Win32 file calls. DOS
// paths are Windows paths: the system finds names without regard to case and the run-time
// converts line ends in text mode.
#include "platform/win32/windows_api.h"

#include "platform/crt.h"
#include "platform/win32.h"
#include "platform/win32/winhost.h"

#include <direct.h>
#include <fcntl.h>
#include <io.h>
#include <sys/stat.h>

#include <atomic>
#include <cctype>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <string>

namespace crt {
namespace {

using winhost::Fail;

// The C modes: r, w or a, then any of '+', 'b' and 't' (not both of the last two).
bool IsValidMode(const char* mode) {
    // An empty mode fails here as well, its first character being '\0'.
    if (mode == nullptr || (mode[0] != 'r' && mode[0] != 'w' && mode[0] != 'a'))
        return false;
    int plus = 0;
    int binary = 0;
    int text = 0;
    for (const char* c = mode + 1; *c; ++c) {
        if (*c == '+')
            ++plus;
        else if (*c == 'b')
            ++binary;
        else if (*c == 't')
            ++text;
        else
            return false;
    }
    // "r+b" and "rb+" pass, while "r++" and "rbt" do not. Other letters the run-time knows, such
    // as 'x', were refused in the loop.
    return plus <= 1 && binary + text <= 1;
}

// The mode as the run-time takes it: text unless 'b' is given, whatever _fmode says.
std::string RuntimeMode(const char* mode) {
    // "r+" becomes "r+t"; "rb" stays as it is. The mode must have passed IsValidMode.
    std::string runtime(mode);
    if (runtime.find('b') == std::string::npos && runtime.find('t') == std::string::npos)
        runtime += 't';
    return runtime;
}

// The run-time tells a descriptor's mode only as the result of changing it, so the mode is set to
// binary and put back at once. No other thread may use the stream in between.
bool IsTextStream(FILE* stream) {
    const int fd = ::_fileno(stream);
    if (fd < 0)
        return false;
    const int previous = ::_setmode(fd, _O_BINARY);
    if (previous == -1)
        return false;
    ::_setmode(fd, previous);
    return (previous & _O_TEXT) != 0;
}

// The separator-free last name of a Windows path.
std::size_t LastSeparator(const std::string& path) {
    // The index of the last '\' or '/', or npos when there is none: 4 for "C:\a\b".
    return path.find_last_of("\\/");
}

} // namespace

// Null with errno set is the answer to a bad argument. Directories take a path of their own
// through a system handle; everything else goes to the run-time with its mode completed by
// RuntimeMode.
FILE* fopen(const char* path, const char* mode) {
    if (path == nullptr || !IsValidMode(mode)) {
        errno = EINVAL;
        return nullptr;
    }
    if (const int error = winhost::CheckPath(path)) {
        errno = error;
        return nullptr;
    }
    // As on other systems a directory opens for reading (the run-time itself refuses it with
    // EACCES): measuring or reading the stream then fails with EISDIR.
    if (winhost::IsDirectory(path)) {
        // A directory can only be read, so "w", "a" and "r+" all end in EISDIR.
        if (mode[0] != 'r' || std::strchr(mode, '+') != nullptr) {
            errno = EISDIR;
            return nullptr;
        }
        // CreateFileA opens a directory only with FILE_FLAG_BACKUP_SEMANTICS. Sharing everything
        // lets others read, rename or delete it while the stream is open.
        HANDLE directory = ::CreateFileA(
            path, GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
            OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
        if (directory == INVALID_HANDLE_VALUE) {
            winhost::FailFromSystem();
            return nullptr;
        }
        const bool binary = std::strchr(mode, 'b') != nullptr;
        // On success the descriptor owns the handle. Therefore a failure here closes the handle,
        // but a failure of _fdopen below closes only the descriptor, which closes the handle with
        // it.
        const int fd = ::_open_osfhandle(reinterpret_cast<intptr_t>(directory),
                                         _O_RDONLY | (binary ? _O_BINARY : _O_TEXT));
        if (fd < 0) {
            ::CloseHandle(directory);
            errno = EISDIR;
            return nullptr;
        }
        FILE* stream = ::_fdopen(fd, RuntimeMode(mode).c_str());
        if (stream == nullptr)
            ::_close(fd);
        return stream;
    }
    return ::fopen(path, RuntimeMode(mode).c_str());
}

// Only binary streams are measured: in text mode line ends are converted, so the size on disk is
// not the number of characters read. The size is the file's own, without bytes still waiting in
// the stream's buffer.
std::int64_t filelengthi64(FILE* stream) {
    if (stream == nullptr || IsTextStream(stream)) {
        errno = EBADF;
        return -1;
    }
    const int fd = ::_fileno(stream);
    // The handle is asked first, so that a directory stream made by fopen above is reported as
    // EISDIR.
    BY_HANDLE_FILE_INFORMATION about{};
    if (::GetFileInformationByHandle(reinterpret_cast<HANDLE>(::_get_osfhandle(fd)), &about) != 0 &&
        (about.dwFileAttributes & win32::FILE_ATTRIBUTE_DIRECTORY) != 0) {
        errno = EISDIR;
        return -1;
    }
    struct _stat64 info;
    if (::_fstat64(fd, &info) != 0)
        return -1;
    if ((info.st_mode & _S_IFMT) == _S_IFDIR) {
        errno = EISDIR;
        return -1;
    }
    // A pipe or a console has no length to give.
    if ((info.st_mode & _S_IFMT) != _S_IFREG) {
        errno = ESPIPE;
        return -1;
    }
    return info.st_size;
}

// Returns -1 in every case and touches neither stream. errno tells the caller which it is: EINVAL
// for bad arguments, EXDEV when the arguments were fine and the bytes must be copied another way.
std::int64_t copychunk(FILE* input, FILE* output, std::int64_t length) {
    if (input == nullptr || output == nullptr || length < 1) {
        errno = EINVAL;
        return -1;
    }
    // Windows has no call that moves bytes between two open files; the caller copies them.
    errno = EXDEV;
    return -1;
}

int chdir(const char* path) {
    if (const int error = winhost::CheckPath(path))
        return Fail(error);
    if (::SetCurrentDirectoryA(path) == 0) {
        // The error is kept before the attributes are asked for, as that call can change it. A
        // path "not found" whose name does exist leads to something other than a directory, so it
        // becomes ENOTDIR and not the plain translation.
        const DWORD error = ::GetLastError();
        if (error == ERROR_DIRECTORY ||
            (error == ERROR_PATH_NOT_FOUND &&
             ::GetFileAttributesA(path) != win32::INVALID_FILE_ATTRIBUTES))
            return Fail(ENOTDIR);
        return Fail(winhost::ErrnoOf(error));
    }
    return 0;
}

// The size includes the final '\0': "c:\dos" needs 7 bytes. When the directory cannot be read or
// does not fit, the buffer is left as an empty string.
char* getcwd(char* buf, int maxlen) {
    if (buf == nullptr || maxlen < 1) {
        errno = EINVAL;
        return nullptr;
    }
    char current[win32::MAX_PATH];
    const DWORD length = ::GetCurrentDirectoryA(sizeof current, current);
    if (length == 0 || length >= sizeof current) {
        buf[0] = '\0';
        errno = length == 0 ? winhost::ErrnoOf(::GetLastError()) : ENAMETOOLONG;
        return nullptr;
    }
    std::string name(current, length);
    // The DOS form the rest of the program writes: a lower-case drive letter, no '\' at the
    // end except for a drive's root.
    if (name.size() >= 2 && name[1] == ':' && name[0] >= 'A' && name[0] <= 'Z')
        name[0] = static_cast<char>(name[0] - 'A' + 'a');
    // Stopping at three characters keeps the '\' of "c:\"; without it "c:" would mean the drive's
    // current directory, not its root.
    while (name.size() > 3 && (name.back() == '\\' || name.back() == '/'))
        name.pop_back();
    if (name.size() + 1 > static_cast<std::size_t>(maxlen)) {
        buf[0] = '\0';
        errno = ENAMETOOLONG;
        return nullptr;
    }
    std::memcpy(buf, name.c_str(), name.size() + 1);
    return buf;
}

int mkdir(const char* path) {
    if (const int error = winhost::CheckPath(path))
        return Fail(error);
    // _mkdir sets errno itself; remove and rmdir below call the system directly and have to
    // translate its error.
    return ::_mkdir(path);
}

int remove(const char* path) {
    if (const int error = winhost::CheckPath(path))
        return Fail(error);
    // DeleteFileA takes files only, so a directory given here fails; rmdir is for those.
    if (::DeleteFileA(path) == 0)
        return winhost::FailFromSystem();
    return 0;
}

int rmdir(const char* path) {
    if (const int error = winhost::CheckPath(path))
        return Fail(error);
    // The system removes only an empty directory.
    if (::RemoveDirectoryA(path) == 0)
        return winhost::FailFromSystem();
    return 0;
}

// Creates a new file next to the target, which replacefile or committemp later moves over it.
// Lying in the same folder, it can be renamed without copying. tempPath is filled only on success
// and is empty after any failure.
FILE* opentemp(const char* path, const char* mode, std::string& tempPath) {
    tempPath.clear();
    if (mode == nullptr || mode[0] != 'w' || !IsValidMode(mode)) {
        errno = EINVAL;
        return nullptr;
    }
    const std::string full = winhost::FullPath(path);
    if (full.empty())
        return nullptr;
    // A directory as target is refused now, before the caller has written anything.
    const DWORD attributes = ::GetFileAttributesA(full.c_str());
    if (attributes != win32::INVALID_FILE_ATTRIBUTES &&
        (attributes & win32::FILE_ATTRIBUTE_DIRECTORY) != 0) {
        errno = EISDIR;
        return nullptr;
    }
    static std::atomic<unsigned> serial{0};
    const bool binary = std::strchr(mode, 'b') != nullptr;
    // _O_EXCL ensures that no existing file is opened. _O_NOINHERIT keeps child processes from
    // inheriting the descriptor, which would hold the file open and block the later rename.
    const int flags = _O_CREAT | _O_EXCL | (std::strchr(mode, '+') ? _O_RDWR : _O_WRONLY) |
                      (binary ? _O_BINARY : _O_TEXT) | _O_NOINHERIT;
    for (int attempt = 0; attempt < 100; ++attempt) {
        char suffix[48];
        // Process 0x1a2c with serial 0 turns "C:\g\save.dat" into "C:\g\save.dat.~1a2c-0".
        std::snprintf(suffix, sizeof suffix, ".~%lx-%x", ::GetCurrentProcessId(),
                      serial.fetch_add(1));
        const std::string candidate = full + suffix;
        // 259 characters and the final '\0' make up the 260 of the system's MAX_PATH.
        if (candidate.size() > 259) {
            errno = ENAMETOOLONG;
            return nullptr;
        }
        const int fd = ::_open(candidate.c_str(), flags, _S_IREAD | _S_IWRITE);
        if (fd < 0) {
            // A name already taken, perhaps left over from an earlier process with the same id,
            // leads to the next serial; any other error ends the search with the errno of _open.
            if (errno == EEXIST)
                continue;
            return nullptr;
        }
        FILE* stream = ::_fdopen(fd, RuntimeMode(mode).c_str());
        if (stream == nullptr) {
            // Saved because the clean-up calls may change errno.
            const int error = errno;
            ::_close(fd);
            ::DeleteFileA(candidate.c_str());
            errno = error;
            return nullptr;
        }
        tempPath = candidate;
        return stream;
    }
    errno = EEXIST;
    return nullptr;
}

// Once both pointers are given, the temporary file is used up: it either becomes the target or is
// deleted. It must be closed before the call.
int replacefile(const char* tempPath, const char* path) {
    if (tempPath == nullptr || path == nullptr) {
        errno = EINVAL;
        return -1;
    }
    // The error is passed in and set after the deletion, so the caller sees the cause and not the
    // result of DeleteFileA.
    const auto failAndRemove = [tempPath](int error) {
        ::DeleteFileA(tempPath);
        errno = error;
        return -1;
    };
    const std::string full = winhost::FullPath(path);
    if (full.empty())
        return failAndRemove(errno);
    const DWORD attributes = ::GetFileAttributesA(full.c_str());
    if (attributes != win32::INVALID_FILE_ATTRIBUTES &&
        (attributes & win32::FILE_ATTRIBUTE_DIRECTORY) != 0)
        return failAndRemove(EISDIR);
    // These are the system's raw attributes, where a link can carry its own read-only bit; links
    // are left out, so their attributes are not changed.
    const bool readOnly = attributes != win32::INVALID_FILE_ATTRIBUTES &&
                          (attributes & win32::FILE_ATTRIBUTE_REPARSE_POINT) == 0 &&
                          (attributes & win32::FILE_ATTRIBUTE_READONLY) != 0;
    // A read-only file is replaced as on other systems, and its copy is read-only in turn.
    if (readOnly)
        ::SetFileAttributesA(full.c_str(), attributes & ~win32::FILE_ATTRIBUTE_READONLY);
    // The system does not replace a read-only file, hence the cleared attribute. Without
    // MOVEFILE_COPY_ALLOWED the move works only within one volume, which opentemp's naming
    // provides.
    if (::MoveFileExA(tempPath, full.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH) ==
        0) {
        // Read before SetFileAttributesA, which may overwrite the last error. The old file is
        // still there, so it gets its read-only attribute back.
        const int error = winhost::ErrnoOf(::GetLastError());
        if (readOnly)
            ::SetFileAttributesA(full.c_str(), attributes);
        return failAndRemove(error);
    }
    if (readOnly) {
        // The name now belongs to the former temporary file, so its own attributes are read and
        // only the read-only bit is added.
        const DWORD now = ::GetFileAttributesA(full.c_str());
        ::SetFileAttributesA(full.c_str(), now | win32::FILE_ATTRIBUTE_READONLY);
    }
    return 0;
}

// Windows has no file without a name: the new file is always opentemp's.
FILE* opentempstream(const char* path, const char* mode, std::string& tempPath) {
    return opentemp(path, mode, tempPath);
}

// Nothing is kept between new files here.
void closetempdir() {}

// Closes the stream on every path, so the caller must not use it afterwards. A failed close
// deletes the temporary file and leaves the target untouched.
int committemp(FILE* stream, const char* tempPath, const char* path) {
    if (stream == nullptr || tempPath == nullptr || tempPath[0] == '\0') {
        if (stream != nullptr)
            std::fclose(stream);
        errno = EINVAL;
        return -1;
    }
    // Cleared so that a close that fails without setting errno can be told apart and reported as
    // EIO.
    errno = 0;
    // The close has to come before replacefile: it writes out the buffer, and Windows does not
    // rename a file that the run-time still holds open.
    if (std::fclose(stream) != 0) {
        const int error = errno != 0 ? errno : EIO;
        ::DeleteFileA(tempPath);
        errno = error;
        return -1;
    }
    return replacefile(tempPath, path);
}

namespace {

// Only the directory and read-only attributes are carried over; hidden, system and archive are
// dropped. A directory's size is given as 0, and a name too long for the field is cut but still
// ends in '\0'.
void FillEntry(const struct __finddata64_t& found, finddata_t& data) {
    data.attrib = (found.attrib & _A_SUBDIR) ? A_SUBDIR : A_NORMAL;
    if (found.attrib & _A_RDONLY)
        data.attrib |= A_RDONLY;
    data.time_create = found.time_create;
    data.time_access = found.time_access;
    data.time_write = found.time_write;
    data.size = (found.attrib & _A_SUBDIR) ? 0 : static_cast<std::uint64_t>(found.size);
    std::snprintf(data.name, sizeof data.name, "%s", found.name);
}

} // namespace

// On success the handle has to be given to findclose in the end. On failure the caller's data is
// left unchanged.
std::intptr_t findfirst(const char* pattern, finddata_t* data) {
    if (pattern == nullptr || data == nullptr) {
        errno = EINVAL;
        return -1;
    }
    if (const int error = winhost::CheckPath(pattern)) {
        errno = error;
        return -1;
    }
    struct __finddata64_t found;
    const std::intptr_t handle = ::_findfirst64(pattern, &found);
    if (handle == -1) {
        // Whatever the run-time reported, a search that cannot start counts as finding nothing.
        errno = ENOENT;
        return -1;
    }
    FillEntry(found, *data);
    return handle;
}

int findnext(std::intptr_t handle, finddata_t* data) {
    if (data == nullptr) {
        errno = EINVAL;
        return -1;
    }
    struct __finddata64_t found;
    if (::_findnext64(handle, &found) != 0) {
        // EINVAL is kept; everything else becomes ENOENT, the normal end of the list. Reaching the
        // end does not close the handle.
        if (errno != EINVAL)
            errno = ENOENT;
        return -1;
    }
    FillEntry(found, *data);
    return 0;
}

int findclose(std::intptr_t handle) {
    if (::_findclose(handle) != 0) {
        errno = EINVAL;
        return -1;
    }
    return 0;
}

} // namespace crt

namespace win32 {
namespace {

// "d:", "D:/", "d:\" and "d:\x" name drive d:; anything else names none.
bool RootOf(LPCSTR text, char root[4]) {
    if (text == nullptr || !std::isalpha(static_cast<unsigned char>(text[0])) || text[1] != ':')
        return false;
    // Each character is looked at only after the one before it proved not to be '\0', so a short
    // text is not read past its end.
    if (text[2] != '\0' && text[2] != '\\' && text[2] != '/')
        return false;
    // Nothing may follow the separator: "d:\x" returns false here.
    if (text[2] != '\0' && text[3] != '\0')
        return false;
    root[0] = static_cast<char>(std::toupper(static_cast<unsigned char>(text[0])));
    root[1] = ':';
    root[2] = '\\';
    root[3] = '\0';
    return true;
}

} // namespace

// A drive that SetDrive made as a CD drive is recognised before the system is asked, which would
// type it as a fixed one. drives::Table relies on this for its CD mark. A null name goes to the
// system, which then takes the current directory's root.
UINT GetDriveTypeA(LPCSTR rootPathName) {
    if (rootPathName == nullptr)
        return ::GetDriveTypeA(nullptr);
    char root[4];
    if (!RootOf(rootPathName, root))
        return DRIVE_NO_ROOT_DIR;
    if (winhost::IsSubstitutedCd(root[0]))
        return DRIVE_CDROM;
    return ::GetDriveTypeA(root);
}

// Reports a failure through errno as well as FALSE, as the crt functions do.
BOOL CopyFileA(LPCSTR existingFileName, LPCSTR newFileName, BOOL failIfExists) {
    if (const int error = winhost::CheckPath(existingFileName)) {
        errno = error;
        return FALSE;
    }
    if (const int error = winhost::CheckPath(newFileName)) {
        errno = error;
        return FALSE;
    }
    // Checked beforehand so that a directory as source gives EISDIR instead of the system's
    // general refusal.
    const DWORD attributes = ::GetFileAttributesA(existingFileName);
    if (attributes != win32::INVALID_FILE_ATTRIBUTES &&
        (attributes & win32::FILE_ATTRIBUTE_DIRECTORY) != 0) {
        errno = EISDIR;
        return FALSE;
    }
    if (::CopyFileA(existingFileName, newFileName, failIfExists) == 0) {
        winhost::FailFromSystem();
        return FALSE;
    }
    return TRUE;
}

// Counts the nanoseconds of the steady clock, not the system's own ticks, so values fit only with
// the frequency below: a difference of 2500000 is 2.5 ms.
BOOL QueryPerformanceCounter(LARGE_INTEGER* count) {
    if (count == nullptr)
        return FALSE;
    count->QuadPart = std::chrono::duration_cast<std::chrono::nanoseconds>(
                          std::chrono::steady_clock::now().time_since_epoch())
                          .count();
    return TRUE;
}

BOOL QueryPerformanceFrequency(LARGE_INTEGER* frequency) {
    if (frequency == nullptr)
        return FALSE;
    // Nanoseconds per second; it has to change together with the unit of the counter above.
    frequency->QuadPart = 1000000000;
    return TRUE;
}

BOOL GetDiskFreeSpaceExA(LPCSTR directoryName, ULARGE_INTEGER* freeBytesAvailableToCaller,
                         ULARGE_INTEGER* totalNumberOfBytes,
                         ULARGE_INTEGER* totalNumberOfFreeBytes) {
    std::string dir = winhost::FullPath(directoryName);
    if (dir.empty())
        return FALSE;
    // A folder that is not there yet answers by its nearest existing ancestor.
    while (!winhost::IsDirectory(dir)) {
        // With only "C:\a" present, "C:\a\b\c" is cut at 6 to "C:\a\b" and then at 4 to "C:\a".
        const std::size_t separator = crt::LastSeparator(dir);
        if (separator == std::string::npos || dir.size() <= 3) {
            errno = ENOENT;
            return FALSE;
        }
        // A separator at index 2 belongs to the root and is kept: "C:\a" becomes "C:\", not "C:".
        // If the root does not exist either, its length of 3 ends the loop with ENOENT.
        dir.erase(separator <= 2 ? 3 : separator);
    }
    // The system requires the final '\' for a network share; a drive's root already has it.
    if (dir.back() != '\\')
        dir += '\\';
    ::ULARGE_INTEGER available{};
    ::ULARGE_INTEGER total{};
    ::ULARGE_INTEGER free{};
    if (::GetDiskFreeSpaceExA(dir.c_str(), &available, &total, &free) == 0) {
        winhost::FailFromSystem();
        return FALSE;
    }
    // Each result is optional. The bytes available to the caller can be fewer than the free bytes
    // when the user has a quota.
    if (freeBytesAvailableToCaller)
        freeBytesAvailableToCaller->QuadPart = available.QuadPart;
    if (totalNumberOfBytes)
        totalNumberOfBytes->QuadPart = total.QuadPart;
    if (totalNumberOfFreeBytes)
        totalNumberOfFreeBytes->QuadPart = free.QuadPart;
    return TRUE;
}

// Reduces the system's attributes to a few values and sets errno on failure. Code that needs the
// raw bits, such as replacefile, calls the global function instead.
DWORD GetFileAttributesA(LPCSTR fileName) {
    if (const int error = winhost::CheckPath(fileName)) {
        errno = error;
        return win32::INVALID_FILE_ATTRIBUTES;
    }
    const DWORD attributes = ::GetFileAttributesA(fileName);
    if (attributes == win32::INVALID_FILE_ATTRIBUTES) {
        winhost::FailFromSystem();
        return win32::INVALID_FILE_ATTRIBUTES;
    }
    // Tested first, so a link to a directory is reported as a link and not as a directory.
    if (attributes & win32::FILE_ATTRIBUTE_REPARSE_POINT)
        return win32::FILE_ATTRIBUTE_REPARSE_POINT;
    if (attributes & win32::FILE_ATTRIBUTE_DIRECTORY)
        return win32::FILE_ATTRIBUTE_DIRECTORY;
    // A read-only file gives both bits, where the system itself uses the normal attribute only on
    // its own. Links and directories were answered above without their read-only bit.
    return FILE_ATTRIBUTE_NORMAL | (attributes & win32::FILE_ATTRIBUTE_READONLY);
}

} // namespace win32
