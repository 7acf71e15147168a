// Shell links on Windows: the shell's own link object saved as a .lnk file, and the special
// folders. A DOS program is linked through DOSBox with the game's configuration.
#include "platform/win32/windows_api.h"

#include "platform/crt.h"
#include "platform/dosbox.h"
#include "platform/dosrun.h"
#include "platform/win32.h"
#include "platform/win32/winhost.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <string_view>

namespace win32 {
namespace {

// Saves a shortcut to a program as a .lnk file and finds the desktop and programs folders.
// SaveShellLink checks the texts, makes the paths full and looks at the target's bytes. A Windows
// target is linked directly, while for a DOS target ComposeDosCommand first writes a configuration
// file and puts DOSBox in the target's place. WriteLink then hands the resulting command to the
// shell's link object. The inner steps return 0 or an errno value, which SaveShellLink turns into
// errno and FALSE.
bool IsSet(const char* text) {
    return text != nullptr && text[0] != '\0';
}

// True for a byte below 0x20 or for 0x7F; tabs and line ends therefore count. A null or empty text
// has none. The cast keeps bytes from 0x80 up from turning negative and passing for control
// characters.
bool HasControl(const char* text) {
    for (const char* c = text; IsSet(c) && *c; ++c) {
        const auto byte = static_cast<unsigned char>(*c);
        if (byte < 0x20 || byte == 0x7F)
            return true;
    }
    return false;
}

std::wstring Wide(const std::string& text) {
    // With -1 as the input length the count includes the closing NUL, so "abc" gives 4.
    const int length = ::MultiByteToWideChar(CP_ACP, 0, text.c_str(), -1, nullptr, 0);
    // A failed conversion gives length 0; one NUL is still kept, so the result is an empty string.
    std::wstring wide(static_cast<std::size_t>(length > 0 ? length : 1), L'\0');
    ::MultiByteToWideChar(CP_ACP, 0, text.c_str(), -1, wide.data(), length);
    // Cuts off the NUL that the conversion wrote into the string itself.
    wide.resize(wcslen(wide.c_str()));
    return wide;
}

// Whether the file is a DOS program (and no Windows one), which only DOSBox can start.
bool IsDosProgram(const std::string& path) {
    FILE* file = std::fopen(path.c_str(), "rb");
    if (file == nullptr)
        return false;
    char head[512];
    const std::size_t got = std::fread(head, 1, sizeof head, file);
    // The size is taken from the end of the file, and the signature check below then seeks to its
    // own place, so the order of these reads does no harm.
    const bool sized = ::_fseeki64(file, 0, SEEK_END) == 0;
    const long long size = sized ? ::_ftelli64(file) : -1;
    bool windows = false;
    if (got >= 64 && head[0] == 'M' && head[1] == 'Z') {
        const unsigned long offset =
            static_cast<unsigned char>(head[60]) |
            static_cast<unsigned long>(static_cast<unsigned char>(head[61])) << 8 |
            static_cast<unsigned long>(static_cast<unsigned char>(head[62])) << 16;
        char signature[4] = {};
        windows = ::_fseeki64(file, static_cast<long long>(offset), SEEK_SET) == 0 &&
                  std::fread(signature, 1, 4, file) == 4 &&
                  std::memcmp(signature, "PE\0\0", 4) == 0;
    }
    std::fclose(file);
    return !windows && size >= 0 &&
           dosbox::Classify(std::string_view(head, got), static_cast<std::uint64_t>(size), path) !=
               dosbox::DosFormat::NONE;
}

/// What the link starts: the target itself, or DOSBox with the game's configuration.
struct tcLinkCommand {
    // Either the full path of the target or the DOSBox runner.
    std::string program;
    std::string arguments;
};

// A DOS target: the game's configuration goes into the working directory, and the link starts
// DOSBox over it. 0 or an errno value.
int ComposeDosCommand(const tcShellLink& link, const std::string& target, tcLinkCommand& out) {
    const std::string runner = dosrun::FindRunner();
    if (runner.empty())
        return ENOENT;
    // Without a working directory the current one is used, and the configuration then goes there.
    const std::string start =
        winhost::FullPath(IsSet(link.workingDirectory) ? link.workingDirectory : ".");
    if (start.empty())
        return errno;
    std::vector<std::string> args;
    for (std::string_view rest = IsSet(link.arguments) ? link.arguments : ""; !rest.empty();) {
        const std::size_t blank = rest.find(' ');
        // A blank at the very start yields no argument, so runs of blanks count as one: "a  b"
        // gives a and b. Quotes have no meaning in this split.
        if (blank != 0)
            args.emplace_back(rest.substr(0, blank));
        rest = blank == std::string_view::npos ? std::string_view{} : rest.substr(blank + 1);
    }
    char startDos[crt::MAX_PATH_BUFFER];
    std::string dos;
    // The folder must be reachable through the drive table, and its DOS form must fit a path
    // buffer with its NUL; otherwise the link is refused with ENOENT.
    if (drives::HostToDos(drives::Table(), start, dos) != 0 || dos.size() >= sizeof startDos)
        return ENOENT;
    dosbox::tcDosCommand command;
    if (const int error = dosbox::PlanCommand(drives::Table(), start, dos, target, args, command))
        return error;
    dosbox::FillLabels(command);
    std::string text;
    if (const int error = dosbox::GameConfigText(command, true, text))
        return error;
    const std::string config = start + (start.back() == '\\' ? "" : "\\") + dosbox::GAME_CONFIG;
    if (const int error = dosbox::ReplaceFile(config, text))
        return error;
    out.program = runner;
    out.arguments.clear();
    const std::vector<std::string> launcher = dosbox::LauncherArguments(runner, config);
    // Starts at 1 because the first entry is the runner itself, which goes into the link's path
    // and not its arguments.
    for (std::size_t i = 1; i < launcher.size(); ++i) {
        if (!out.arguments.empty())
            out.arguments += ' ';
        const bool quote = launcher[i].find(' ') != std::string::npos;
        out.arguments += quote ? '"' + launcher[i] + '"' : launcher[i];
    }
    return 0;
}

// Initialises COM for this thread for the length of one call.
class tcComScope {
public:
    tcComScope() : result_(::CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED)) {}
    // Each successful initialisation needs one matching uninitialise, and a failed one must have
    // none.
    ~tcComScope() {
        if (SUCCEEDED(result_))
            ::CoUninitialize();
    }
    // A copy would uninitialise COM a second time.
    tcComScope(const tcComScope&) = delete;
    tcComScope& operator=(const tcComScope&) = delete;
    // RPC_E_CHANGED_MODE means the thread already runs COM in another mode. It can be used as it
    // is, but this object has not added to its count.
    bool Usable() const { return SUCCEEDED(result_) || result_ == RPC_E_CHANGED_MODE; }

private:
    HRESULT result_;
};

// Writes the link file through the shell's link object. 0 or an errno value.
int WriteLink(const tcLinkCommand& command, const tcShellLink& link, const std::string& file) {
    // Declared first so that it is destroyed last, after the COM objects below have been released.
    tcComScope com;
    if (!com.Usable())
        return EIO;
    IShellLinkA* shellLink = nullptr;
    if (FAILED(::CoCreateInstance(CLSID_ShellLink, nullptr, CLSCTX_INPROC_SERVER, IID_IShellLinkA,
                                  reinterpret_cast<void**>(&shellLink))))
        return EIO;
    // From here on set carries the result: after the first failure the later steps are skipped,
    // and the code still reaches the releases and the clean-up.
    bool set = SUCCEEDED(shellLink->SetPath(command.program.c_str()));
    if (set && !command.arguments.empty())
        set = SUCCEEDED(shellLink->SetArguments(command.arguments.c_str()));
    if (set && IsSet(link.workingDirectory))
        set = SUCCEEDED(
            shellLink->SetWorkingDirectory(winhost::FullPath(link.workingDirectory).c_str()));
    // The icon is the first one in the file, index 0.
    if (set && IsSet(link.iconFile))
        set = SUCCEEDED(shellLink->SetIconLocation(winhost::FullPath(link.iconFile).c_str(), 0));
    if (set && IsSet(link.description))
        set = SUCCEEDED(shellLink->SetDescription(link.description));
    // Stays null when an earlier step failed, hence the check before its release.
    IPersistFile* persist = nullptr;
    if (set)
        set = SUCCEEDED(
            shellLink->QueryInterface(IID_IPersistFile, reinterpret_cast<void**>(&persist)));
    // Saved under a new name and renamed into place, so an old link is replaced whole.
    const std::string temporary = file + ".new";
    if (set)
        set = SUCCEEDED(persist->Save(Wide(temporary).c_str(), 1));
    if (persist)
        persist->Release();
    shellLink->Release();
    if (!set) {
        ::DeleteFileA(temporary.c_str());
        return EIO;
    }
    if (::MoveFileExA(temporary.c_str(), file.c_str(), MOVEFILE_REPLACE_EXISTING) == 0) {
        // Taken before the temporary file is deleted, since that call may change the last error.
        const int error = winhost::ErrnoOf(::GetLastError());
        ::DeleteFileA(temporary.c_str());
        return error;
    }
    return 0;
}

} // namespace

// Handles the desktop and programs folders; any other number returns FALSE. path must hold
// MAX_PATH characters and is an empty string after a failure, unless it was null.
BOOL SHGetSpecialFolderPathA(HWND, LPSTR path, int folder, BOOL create) {
    if (path == nullptr)
        return FALSE;
    path[0] = '\0';
    if (folder != CSIDL_DESKTOP && folder != CSIDL_PROGRAMS)
        return FALSE;
    char found[MAX_PATH] = {};
    // The desktop is never made here, whatever create says.
    const BOOL made = folder == CSIDL_PROGRAMS ? create : FALSE;
    // The folder numbers of this interface are translated into those the shell expects.
    if (::SHGetSpecialFolderPathA(nullptr, found, folder == CSIDL_DESKTOP ? 0x0000 : 0x0002,
                                  made) == 0)
        return FALSE;
    if (!winhost::IsDirectory(found))
        return FALSE;
    std::snprintf(path, MAX_PATH, "%s", found);
    return TRUE;
}

// Returns TRUE once the link is in place. linkFile is given without the extension, which is added
// here.
BOOL SaveShellLink(const tcShellLink& link, LPCSTR linkFile) {
    if (!IsSet(link.target) || linkFile == nullptr || HasControl(link.target) ||
        HasControl(link.workingDirectory) || HasControl(link.arguments) ||
        HasControl(link.iconFile) || HasControl(link.description)) {
        errno = EINVAL;
        return FALSE;
    }
    const std::string file = winhost::FullPath(linkFile) + LINK_FILE_EXTENSION;
    const std::string target = winhost::FullPath(link.target);
    // A file no longer than the extension means that FullPath returned nothing for linkFile.
    if (file.size() <= std::strlen(LINK_FILE_EXTENSION) || target.empty())
        return FALSE;
    // A full name of 259 characters, extension included, is accepted; one of 260 gives
    // ENAMETOOLONG before anything is written.
    if (file.size() > 259) {
        errno = ENAMETOOLONG;
        return FALSE;
    }
    // The plain command for a Windows target; ComposeDosCommand replaces both parts for a DOS one.
    tcLinkCommand command{target, IsSet(link.arguments) ? link.arguments : ""};
    if (IsDosProgram(target)) {
        if (const int error = ComposeDosCommand(link, target, command)) {
            errno = error;
            return FALSE;
        }
    }
    if (const int error = WriteLink(command, link, file)) {
        errno = error;
        return FALSE;
    }
    return TRUE;
}

} // namespace win32
