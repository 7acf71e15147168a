// Temporary failing stand-ins until the host implementation lands.
#include "platform/crt.h"
#include "platform/win32.h"

#include <cerrno>

namespace crt {
// Answers file, process, drive and shell calls without touching the host, so code that uses them
// links and takes its failure paths. The calls that set errno use ENOSYS and pair it with the
// failure value of their kind: null, -1, FALSE or the error number itself. The rest answer a
// constant and leave errno alone. No state is kept, so calls may come in any order.
FILE* fopen(const char*, const char*) {
    errno = ENOSYS;
    return nullptr;
}
int chdir(const char*) {
    errno = ENOSYS;
    return -1;
}
char* getcwd(char*, int) {
    errno = ENOSYS;
    return nullptr;
}
int mkdir(const char*) {
    errno = ENOSYS;
    return -1;
}
int remove(const char*) {
    errno = ENOSYS;
    return -1;
}
int rmdir(const char*) {
    errno = ENOSYS;
    return -1;
}
std::intptr_t findfirst(const char*, finddata_t*) {
    errno = ENOSYS;
    return -1;
}
int findnext(std::intptr_t, finddata_t*) {
    errno = ENOSYS;
    return -1;
}
int findclose(std::intptr_t) {
    errno = ENOSYS;
    return -1;
}
// Unlike its neighbours it returns the error number, not -1. The path becomes an empty string
// first, so a caller that ignores the result still reads terminated text.
int makepath(char* path, const char*, const char*, const char*, const char*) {
    if (path)
        path[0] = 0;
    errno = ENOSYS;
    return ENOSYS;
}
std::intptr_t spawnve(int, const char*, const char* const*, const char* const*) {
    errno = ENOSYS;
    return -1;
}
std::intptr_t spawnvpe(int, const char*, const char* const*, const char* const*) {
    errno = ENOSYS;
    return -1;
}
unsigned osver() {
    return 0x0A00;
}
int stricmp(const char*, const char*) {
    return 0;
}
int mbsicmp(const unsigned char*, const unsigned char*) {
    return 0;
}
int mbsicmp(const char*, const char*) {
    return 0;
}
} // namespace crt

namespace win32 {
UINT GetDriveTypeA(LPCSTR) {
    return DRIVE_NO_ROOT_DIR;
}
BOOL CopyFileA(LPCSTR, LPCSTR, BOOL) {
    errno = ENOSYS;
    return FALSE;
}
BOOL GetExitCodeProcess(HANDLE, DWORD*) {
    errno = ENOSYS;
    return FALSE;
}
BOOL QueryPerformanceCounter(LARGE_INTEGER*) {
    return FALSE;
}
BOOL QueryPerformanceFrequency(LARGE_INTEGER*) {
    return FALSE;
}
// Null is accepted; otherwise the buffer ends up as an empty string.
BOOL SHGetSpecialFolderPathA(HWND, LPSTR path, int, BOOL) {
    if (path)
        path[0] = 0;
    return FALSE;
}
BOOL SaveShellLink(const tcShellLink&, LPCSTR) {
    errno = ENOSYS;
    return FALSE;
}
} // namespace win32
