// The drive letters on Windows are the system's own: the table lists them as they are now, a
// DOS path is a Windows path, and a run-time mapping is a substitute drive (DefineDosDevice),
// which counts as a CD drive when it was made as one.
#include "platform/win32/windows_api.h"

#include "platform/drives.h"
#include "platform/win32.h"
#include "platform/win32/winhost.h"

#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <set>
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

bool IsReachable(char letter) {
    return winhost::IsDirectory(DeviceName(letter) + "\\");
}

// Under Wine: the Unix name of a Windows path; empty on Windows itself.
std::string UnixName(const std::string& path) {
    using tcUnixName = char*(CDECL*)(LPCWSTR);
    const auto unixName = reinterpret_cast<tcUnixName>(reinterpret_cast<void*>(
        ::GetProcAddress(::GetModuleHandleA("kernel32.dll"), "wine_get_unix_file_name")));
    if (unixName == nullptr)
        return {};
    const std::wstring wide(path.begin(), path.end());
    char* name = unixName(wide.c_str());
    std::string text = name ? name : "";
    if (name)
        ::HeapFree(::GetProcessHeap(), 0, name);
    return text;
}

// Under Wine a drive letter is a link in the prefix's dosdevices folder, and a definition made
// by DefineDosDevice reaches no files: the letter is linked there instead, by the Unix shell
// (Wine starts Unix programs by their Z: path). Waits until the drive answers (or not).
bool RunWineShell(const std::string& command, char letter, bool reachable) {
    std::string line = "/bin/sh -c \"" + command + "\"";
    STARTUPINFOA startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION info{};
    if (::CreateProcessA("Z:\\bin\\sh", line.data(), nullptr, nullptr, 0, 0, nullptr, nullptr,
                         &startup, &info) == 0)
        return false;
    ::WaitForSingleObject(info.hProcess, 10000);
    ::CloseHandle(info.hThread);
    ::CloseHandle(info.hProcess);
    // Wine answers the wait for a Unix child at once: the drive shows when the shell is done.
    for (int i = 0; i < 500 && IsReachable(letter) != reachable; ++i)
        ::Sleep(10);
    return IsReachable(letter) == reachable;
}

std::string WineDriveLink(char letter) {
    const char* prefix = std::getenv("WINEPREFIX");
    if (prefix == nullptr || prefix[0] == '\0' || std::strchr(prefix, '\'') != nullptr ||
        UnixName("C:\\").empty())
        return {};
    return std::string(prefix) + "/dosdevices/" +
           static_cast<char>(std::tolower(static_cast<unsigned char>(letter))) + ':';
}

// The letters this process linked, the only ones it unlinks.
std::set<char>& WineLinked() {
    static std::set<char> linked;
    return linked;
}

bool LinkWineDrive(char letter, const std::string& folder) {
    const std::string link = WineDriveLink(letter);
    const std::string target = UnixName(folder);
    if (link.empty() || target.empty() || target.find('\'') != std::string::npos)
        return false;
    const char lower = static_cast<char>(std::tolower(static_cast<unsigned char>(letter)));
    // A letter the system has already is left to it.
    if (WineLinked().count(lower) == 0 && IsReachable(letter))
        return false;
    if (!RunWineShell("ln -sfn '" + target + "' '" + link + "'", letter, true))
        return false;
    WineLinked().insert(lower);
    return true;
}

void UnlinkWineDrive(char letter) {
    const std::string link = WineDriveLink(letter);
    if (!link.empty() && WineLinked().erase(letter) != 0)
        RunWineShell("rm -f '" + link + "'", letter, false);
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
                  win32::GetDriveTypeA(root) == win32::DRIVE_CDROM);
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

// The letters this process made substitute drives of, the only definitions it removes.
std::set<char>& Substituted() {
    static std::set<char> substituted;
    return substituted;
}

// Those of this process's drives that were made as CD drives: the system types a substitute
// drive as a fixed one.
std::set<char>& SubstitutedCds() {
    static std::set<char> cds;
    return cds;
}

bool SetDrive(char letter, const char* hostDir, bool cdrom) {
    if (!std::isalpha(static_cast<unsigned char>(letter)) || hostDir == nullptr ||
        !winhost::IsDirectory(hostDir))
        return false;
    const std::string full = winhost::FullPath(hostDir);
    if (full.empty())
        return false;
    const char lower = static_cast<char>(std::tolower(static_cast<unsigned char>(letter)));
    const std::string device = DeviceName(letter);
    // A letter the system has is left to it: only the process's own drives are replaced.
    const bool ours = Substituted().count(lower) != 0 || WineLinked().count(lower) != 0;
    if (!ours && IsReachable(letter))
        return false;
    SubstitutedCds().erase(lower);
    if (Substituted().erase(lower) != 0)
        ::DefineDosDeviceA(DDD_REMOVE_DEFINITION, device.c_str(), nullptr);
    // A substitute drive, as subst makes.
    bool made = false;
    if (WineLinked().count(lower) == 0 &&
        ::DefineDosDeviceA(0, device.c_str(), full.c_str()) != 0) {
        made = IsReachable(letter);
        if (made)
            Substituted().insert(lower);
        else
            ::DefineDosDeviceA(DDD_REMOVE_DEFINITION, device.c_str(), nullptr);
    }
    made = made || LinkWineDrive(letter, full);
    if (made && cdrom)
        SubstitutedCds().insert(lower);
    return made;
}

void ClearDrive(char letter) {
    if (!std::isalpha(static_cast<unsigned char>(letter)))
        return;
    const char lower = static_cast<char>(std::tolower(static_cast<unsigned char>(letter)));
    SubstitutedCds().erase(lower);
    if (Substituted().erase(lower) != 0)
        ::DefineDosDeviceA(DDD_REMOVE_DEFINITION, DeviceName(letter).c_str(), nullptr);
    UnlinkWineDrive(lower);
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

namespace winhost {

bool IsSubstitutedCd(char letter) {
    return drives::SubstitutedCds().count(
               static_cast<char>(std::tolower(static_cast<unsigned char>(letter)))) != 0;
}

} // namespace winhost
