// The drive letters on Windows are the system's own: the table lists them as they are now, a
// DOS path is a Windows path, and a run-time mapping is a substitute drive (DefineDosDevice).
#include "platform/win32/windows_api.h"

#include "platform/drives.h"
#include "platform/win32.h"
#include "platform/win32/winhost.h"

#include <cctype>
#include <cerrno>
#include <cstring>
#include <string>
#include <string_view>

namespace drives {
namespace {

bool HasImageExtension(std::string_view path) {
    const std::size_t dot = path.rfind('.');
    if (dot == std::string_view::npos || path.find_first_of("\\/", dot) != std::string_view::npos)
        return false;
    std::string extension(path.substr(dot));
    for (char& c : extension)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return extension == ".iso" || extension == ".cue" || extension == ".bin" || extension == ".img";
}

std::string DeviceName(char letter) {
    return {static_cast<char>(std::toupper(static_cast<unsigned char>(letter))), ':'};
}

} // namespace

const tcDriveTable& Table() {
    // Drives come and go (a CD put in, a substitute drive defined): read them at every call.
    static tcDriveTable table;
    table = tcDriveTable{};
    const DWORD letters = ::GetLogicalDrives();
    for (int index = 0; index < 26; ++index) {
        const char root[] = {static_cast<char>('A' + index), ':', '\\', '\0'};
        // Wine's mask can miss a drive linked in while the program runs; its root answers.
        if ((letters & (1u << index)) == 0 &&
            (index < 2 || ::GetFileAttributesA(root) == win32::INVALID_FILE_ATTRIBUTES))
            continue;
        table.Set(static_cast<char>('a' + index), root,
                  ::GetDriveTypeA(root) == win32::DRIVE_CDROM);
    }
    return table;
}

char MapCdDrive(const char*) {
    // A folder cannot become a CD drive here: the CD search finds the system's CD drives.
    return 0;
}

std::string CdImageFault(const char* hostPath) {
    if (hostPath == nullptr || winhost::IsDirectory(hostPath))
        return {};
    const DWORD attributes = ::GetFileAttributesA(hostPath);
    if (attributes == win32::INVALID_FILE_ATTRIBUTES || !HasImageExtension(hostPath))
        return {};
    return std::string(hostPath) +
           ": CD image files are not read on Windows; mount the image (Explorer: Mount) and name "
           "its drive";
}

bool SetDrive(char letter, const char* hostDir, bool) {
    if (!std::isalpha(static_cast<unsigned char>(letter)) || hostDir == nullptr ||
        !winhost::IsDirectory(hostDir))
        return false;
    const std::string full = winhost::FullPath(hostDir);
    const std::string device = DeviceName(letter);
    ::DefineDosDeviceA(DDD_REMOVE_DEFINITION, device.c_str(), nullptr);
    return !full.empty() && ::DefineDosDeviceA(0, device.c_str(), full.c_str()) != 0;
}

void ClearDrive(char letter) {
    if (std::isalpha(static_cast<unsigned char>(letter)))
        ::DefineDosDeviceA(DDD_REMOVE_DEFINITION, DeviceName(letter).c_str(), nullptr);
}

int ResolveHostPath(const char* path, std::string& host) {
    if (const int error = winhost::CheckPath(path))
        return error;
    host = winhost::FullPath(path);
    return host.empty() ? errno : 0;
}

int HostToDosPath(const char* hostPath, char* out, std::size_t size) {
    if (hostPath == nullptr || out == nullptr || size == 0)
        return EINVAL;
    std::string dos;
    if (const int error = HostToDos(Table(), hostPath, dos))
        return error;
    if (dos.size() + 1 > size)
        return ENAMETOOLONG;
    std::memcpy(out, dos.c_str(), dos.size() + 1);
    return 0;
}

} // namespace drives
