// DOS programs in DOSBox on Windows: one run's private directory, its start and its end. The
// drives are mounted at their Windows paths, which can hold no '"'.
#include "platform/win32/windows_api.h"

#include "platform/crt.h"
#include "platform/dosbox.h"
#include "platform/win32.h"
#include "platform/win32/winhost.h"

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>

namespace dosbox {
namespace {

// A volume's descriptors begin at sector 16, so the first one lies at byte 16 * 2048 = 32768.
constexpr long long ISO_SECTOR = 2048;
constexpr long long ISO_DESCRIPTOR_SECTOR = 16;

// The directory must not be empty, since back() is read. "C:\" and "C:/" take the name directly,
// "C:\run" gets a '\' first.
std::string Join(const std::string& dir, const char* name) {
    return dir + (dir.back() == '\\' || dir.back() == '/' ? "" : "\\") + name;
}

bool Exists(const std::string& path) {
    return ::GetFileAttributesA(path.c_str()) != win32::INVALID_FILE_ATTRIBUTES;
}

// The 'x' makes the open fail when the file exists, and 'b' writes the text's line ends as they
// are. Returns 0 or an errno value. The result of fclose counts too, since buffered bytes may
// reach the disk only then; an earlier write error is kept over it.
int WriteNewFile(const std::string& path, const std::string& text) {
    FILE* file = std::fopen(path.c_str(), "wbx");
    if (file == nullptr)
        return errno;
    const bool written = std::fwrite(text.data(), 1, text.size(), file) == text.size();
    const int error = written ? 0 : errno;
    if (std::fclose(file) != 0 && error == 0)
        return errno;
    return error;
}

std::string CurrentDirectory() {
    char buffer[win32::MAX_PATH];
    // For a buffer that is too small the call returns the size it needs and no usable text, hence
    // the test against the buffer's size.
    const DWORD length = ::GetCurrentDirectoryA(sizeof buffer, buffer);
    return length == 0 || length >= sizeof buffer ? std::string("C:\\")
                                                  : std::string(buffer, length);
}

// A directory of its own below the system's temporary folder.
int MakeRunDirectory(std::string& directory) {
    char base[win32::MAX_PATH];
    const DWORD length = ::GetTempPathA(sizeof base, base);
    if (length == 0 || length >= sizeof base)
        return ENOENT;
    // The process id and this shared counter keep names apart between processes and threads. A
    // directory left by an earlier process with the same id only costs one attempt, as the next
    // number is tried.
    static std::atomic<unsigned> serial{0};
    for (int attempt = 0; attempt < 100; ++attempt) {
        char name[64];
        std::snprintf(name, sizeof name, "hmdosbox.%lu.%u", ::GetCurrentProcessId(),
                      serial.fetch_add(1));
        const std::string candidate = Join(std::string(base, length), name);
        if (::CreateDirectoryA(candidate.c_str(), nullptr) != 0) {
            directory = candidate;
            return 0;
        }
        // Only a name already taken is worth another attempt; any other error would come back each
        // time.
        if (::GetLastError() != ERROR_ALREADY_EXISTS)
            return winhost::ErrnoOf(::GetLastError());
    }
    return EEXIST;
}

// The game's configuration in the start directory (GameConfigFile).
std::string GameConfigFor(const std::string& startHost, const tcDosCommand& command) {
    const std::string path = Join(startHost, GAME_CONFIG);
    return GameConfigFile(path, Exists(path), command);
}

} // namespace

bool IsImageRoot(const std::string&) {
    return false;
}

// Empty when the file cannot be opened or ends before the whole descriptor sector, that is, when
// it is shorter than 32768 + 2048 = 34816 bytes.
std::string IsoVolumeIdentifier(const std::string& path) {
    FILE* file = std::fopen(path.c_str(), "rb");
    if (file == nullptr)
        return {};
    std::string sector(static_cast<std::size_t>(ISO_SECTOR), '\0');
    const bool read = ::_fseeki64(file, ISO_DESCRIPTOR_SECTOR * ISO_SECTOR, SEEK_SET) == 0 &&
                      std::fread(sector.data(), 1, sector.size(), file) == sector.size();
    std::fclose(file);
    return read ? drives::VolumeIdentifier(sector) : std::string{};
}

// Takes only a drive's root of three characters, such as "D:\". A drive without a label gives the
// same nullopt as one that cannot be read.
std::optional<std::string> MediumLabel(const std::string& root) {
    if (root.size() != 3 || root[1] != ':')
        return std::nullopt;
    char label[win32::MAX_PATH + 1] = {};
    if (::GetVolumeInformationA(root.c_str(), label, sizeof label, nullptr, nullptr, nullptr,
                                nullptr, 0) == 0 ||
        label[0] == '\0')
        return std::nullopt;
    return std::string(label);
}

// The text goes to a temporary file beside the target, so the old content stays in place until the
// new one is written and closed. The mode is not used here.
int ReplaceFile(const std::string& path, const std::string& text, mode_t) {
    std::string temporary;
    FILE* file = crt::opentemp(path.c_str(), "wb", temporary);
    if (file == nullptr)
        return errno;
    int error = std::fwrite(text.data(), 1, text.size(), file) == text.size() ? 0 : errno;
    if (std::fclose(file) != 0 && error == 0)
        error = errno;
    if (error != 0) {
        ::DeleteFileA(temporary.c_str());
        return error;
    }
    // No DeleteFileA is needed on this path: replacefile removes the temporary file itself when it
    // fails.
    return crt::replacefile(temporary.c_str(), path.c_str()) == 0 ? 0 : errno;
}

// The steps that can fail without leaving anything on disk come before MakeRunDirectory. From
// there on a failure must remove the directory again and empty the result; after success the
// directory stays for the run.
int PrepareRun(const std::string& programHost, const std::vector<std::string>& args,
               const char* const* envp, tcPreparedRun& out) {
    const std::string dosbox = dosrun::FindRunner();
    if (dosbox.empty())
        return ENOENT;
    const std::string program = winhost::FullPath(programHost.c_str());
    if (program.empty())
        return errno;
    const std::string start = CurrentDirectory();
    char startDos[crt::MAX_PATH_BUFFER];
    if (crt::getcwd(startDos, sizeof startDos) == nullptr)
        return errno;
    tcDosCommand command;
    if (const int error = PlanCommand(drives::Table(), start, startDos, program, args, command))
        return error;
    FillLabels(command);
    const char control = ControlLetter(command);
    if (control == 0)
        return ENOSPC;
    const std::string gameConfig = GameConfigFor(start, command);
    if (const int error = MakeRunDirectory(out.directory))
        return error;
    // These are DOS paths on the control drive. HasBegun looks for the same BEGUN_FILE from the
    // Windows side, in the run directory itself.
    const std::string codeFile = JoinDos(control, "\\", CODE_FILE);
    const std::string begunFile = JoinDos(control, "\\", BEGUN_FILE);
    const bool headless = !dosrun::HasDisplay();
    int error =
        WriteNewFile(Join(out.directory, BATCH_FILE), BatchText(command, codeFile, begunFile));
    if (error == 0)
        error = WriteNewFile(Join(out.directory, RUN_CONFIG), RunConfigText(headless));
    if (error != 0) {
        RemoveRunDirectory(out.directory);
        out = {};
        return error;
    }
    // A null envp stands for this process's own environment.
    for (const char* const* entry = envp ? envp : _environ; entry && *entry; ++entry)
        out.env.emplace_back(*entry);
    out.argv =
        RunArguments(dosbox, gameConfig, Join(out.directory, RUN_CONFIG), control, out.directory);
    return 0;
}

bool HasBegun(const std::string& directory) {
    return Exists(Join(directory, BEGUN_FILE));
}

// A missing file gives the same empty text as an empty one. A longer file is cut: after four full
// chunks, 4 * 64 = 256 bytes, the loop ends.
std::string ReadRunFile(const std::string& directory, const char* name) {
    std::string text;
    FILE* file = std::fopen(Join(directory, name).c_str(), "rb");
    if (file == nullptr)
        return text;
    char chunk[64];
    std::size_t got;
    while (text.size() < 256 && (got = std::fread(chunk, 1, sizeof chunk, file)) > 0)
        text.append(chunk, got);
    std::fclose(file);
    return text;
}

// The result is never 0, so a failure cannot pass for success even when the exit code was 0.
int FailureCode(int waitStatus) {
    // On Windows the status is DOSBox's exit code.
    return waitStatus != 0 ? waitStatus : 1;
}

} // namespace dosbox
