// DOS programs run in DOSBox: recognising them, the commands and files of one run, launchers.
#include "platform/dosbox.h"
#include "platform/dosrun.h"
#include "platform/posix/cd_image.h"
#include "platform/posix/host.h"

#include <cctype>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <optional>
#include <string_view>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

// Sets up one DOSBox session on disk and answers questions about media and results. PrepareRun
// leads: it finds DOSBox, plans the command, picks the control drive's letter, makes a private
// temporary directory and fills it with links, batch file and settings, then hands back directory,
// arguments and environment without starting anything. HasBegun and ReadRunFile later look into
// that same directory, and FailureCode turns a wait status into an exit code. Most functions
// report failure as a returned errno value, with 0 for success.
extern char** environ;

namespace dosbox {
namespace {

// ISO 9660: the primary volume descriptor is the first descriptor, at sector 16.
constexpr off_t ISO_SECTOR = 2048;
// The descriptor therefore starts at byte 16 * 2048 = 32768.
constexpr off_t ISO_DESCRIPTOR_SECTOR = 16;

// Reads in chunks until read gives 0, because files under /proc report no usable size. A failed
// open gives an empty text.
std::string ReadMountInfo() {
    std::string text;
    const int fd = ::open("/proc/self/mountinfo", O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return text;
    char chunk[4096];
    ssize_t got;
    while ((got = ::read(fd, chunk, sizeof chunk)) > 0)
        text.append(chunk, static_cast<std::size_t>(got));
    ::close(fd);
    return text;
}

// Safe characters for the temporary directory, which DOSBox's own command line names.
bool IsPlainHostPath(std::string_view path) {
    // Only absolute paths pass, and a blank or a quote is refused: "/var/tmp" passes, "/tmp/my
    // dir" does not.
    if (path.empty() || path[0] != '/')
        return false;
    for (const char c : path) {
        if (!std::isalnum(static_cast<unsigned char>(c)) && c != '/' && c != '_' && c != '-' &&
            c != '.')
            return false;
    }
    return true;
}

// An unset, relative or oddly spelled TMPDIR falls back to /tmp instead of failing the run.
std::string TemporaryBase() {
    const char* tmpdir = std::getenv("TMPDIR");
    if (tmpdir && IsPlainHostPath(tmpdir))
        return NormalHostPath(tmpdir);
    return "/tmp";
}

// write may take only part of the text, so the loop goes on from what is done. An interrupted call
// is repeated; another error ends the loop and is returned.
int WriteToDescriptor(int fd, const std::string& text) {
    int error = 0;
    for (std::size_t done = 0; done < text.size() && error == 0;) {
        const ssize_t put = ::write(fd, text.data() + done, text.size() - done);
        if (put < 0) {
            if (errno != EINTR)
                error = errno;
            continue;
        }
        done += static_cast<std::size_t>(put);
    }
    return error;
}

int WriteNewFile(const std::string& path, const std::string& text) {
    // O_EXCL makes an existing name, even a dangling link, an error (EEXIST) instead of writing
    // through it; 0600 keeps the file to its owner.
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd < 0)
        return errno;
    int error = WriteToDescriptor(fd, text);
    // close can report a late write error, but it must not hide an earlier one.
    if (::close(fd) != 0 && error == 0)
        error = errno;
    return error;
}

bool HasDisplay(const std::vector<std::string>& env) {
    for (const std::string& entry : env) {
        for (const std::string_view name : {"DISPLAY=", "WAYLAND_DISPLAY="}) {
            // The entry must be longer than the name, so "DISPLAY=" with an empty value counts as
            // no display.
            if (entry.size() > name.size() && entry.compare(0, name.size(), name) == 0)
                return true;
        }
    }
    return false;
}

// The child's environment: the given one, with SDL's drivers replaced when there is no display.
// HOME stays, so DOSBox reads the user's own configuration.
std::vector<std::string> ChildEnvironment(const char* const* envp, bool& headless) {
    std::vector<std::string> env;
    for (const char* const* entry = envp ? envp : environ; entry && *entry; ++entry)
        env.emplace_back(*entry);
    headless = !HasDisplay(env);
    if (headless) {
        // The old entries go first, so that each name stands in the environment once and the dummy
        // value is the one found.
        std::erase_if(env, [](const std::string& text) {
            return text.starts_with("SDL_VIDEODRIVER=") || text.starts_with("SDL_AUDIODRIVER=");
        });
        env.emplace_back("SDL_VIDEODRIVER=dummy");
        env.emplace_back("SDL_AUDIODRIVER=dummy");
    }
    return env;
}

std::string HostWorkingDirectory() {
    char buffer[PATH_MAX];
    if (::getcwd(buffer, sizeof buffer))
        return buffer;
    return "/";
}

// Fills a made directory: a link per mounted host directory (so no host name reaches a DOSBox
// command), the batch file and the run's settings. The control drive is mounted at the
// directory itself.
int FillRunDirectory(const std::string& directory, tcDosCommand command, char control,
                     bool headless) {
    // The command is a copy, so pointing its mounts at the links leaves the caller's plan alone.
    // This must come before BatchText, which is given the changed mounts. For letter d and image
    // /iso/game.cue, the link d leads to /iso and the mount becomes the run directory's
    // d/game.cue.
    for (tcMount& mount : command.mounts) {
        const std::string link = directory + '/' + mount.letter;
        // An image is reached through a link to its folder, where a cue sheet finds its BIN.
        const std::filesystem::path image(mount.hostDir);
        const std::string target = mount.image ? image.parent_path().string() : mount.hostDir;
        if (::symlink(target.c_str(), link.c_str()) != 0)
            return errno;
        mount.hostDir = mount.image ? link + '/' + image.filename().string() : link;
    }
    const std::string codeFile = JoinDos(control, "\\", CODE_FILE);
    const std::string begunFile = JoinDos(control, "\\", BEGUN_FILE);
    if (const int error =
            WriteNewFile(directory + '/' + BATCH_FILE, BatchText(command, codeFile, begunFile)))
        return error;
    return WriteNewFile(directory + '/' + RUN_CONFIG, RunConfigText(headless));
}

bool IsRegularFile(const std::string& path) {
    struct stat info;
    return ::stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode);
}

// The game's configuration in the start directory (GameConfigFile).
std::string GameConfigFor(const std::string& startHost, const tcDosCommand& command) {
    // startHost must not be empty, since back() needs a character; HostWorkingDirectory gives at
    // least "/". The test avoids a doubled slash at the root.
    const std::string path = startHost + (startHost.back() == '/' ? "" : "/") + GAME_CONFIG;
    return GameConfigFile(path, IsRegularFile(path), command);
}

} // namespace

std::string IsoVolumeIdentifier(const std::string& path) {
    // O_NONBLOCK keeps the open from waiting, as it would on a FIFO without a writer.
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0)
        return {};
    std::string sector(static_cast<std::size_t>(ISO_SECTOR), '\0');
    const ssize_t got =
        ::pread(fd, sector.data(), sector.size(), ISO_DESCRIPTOR_SECTOR * ISO_SECTOR);
    ::close(fd);
    // A source too short to hold the whole sector has no identifier.
    if (got != ISO_SECTOR)
        return {};
    return drives::VolumeIdentifier(sector);
}

// Tries an image's own label first, then the identifier on the mounted medium, then the last name
// of root. No value means that root is neither an image nor an optical mount, which differs from
// an empty label.
std::optional<std::string> MediumLabel(const std::string& root) {
    if (const cdimage::tcImage* image = cdimage::ImageForRoot(root))
        return image->Label();
    const std::string source = drives::OpticalMountSource(ReadMountInfo(), root);
    if (source.empty())
        return std::nullopt;
    if (std::string id = IsoVolumeIdentifier(source); !id.empty())
        return id;
    return LastHostName(root);
}

bool IsImageRoot(const std::string& root) {
    return cdimage::ImageForRoot(root) != nullptr;
}

int ReplaceFile(const std::string& path, const std::string& text, mode_t mode) {
    // The temporary file lies beside the target, so rename stays within one file system and
    // readers see the old or the new content, not a part.
    std::string temporary = path + ".hmnew.XXXXXX";
    const int fd = ::mkostemp(temporary.data(), O_CLOEXEC);
    if (fd < 0)
        return errno;
    int error = WriteToDescriptor(fd, text);
    // mkostemp creates the file with mode 0600; fchmod sets the wanted mode exactly, without the
    // umask.
    if (error == 0 && ::fchmod(fd, mode) != 0)
        error = errno;
    if (::close(fd) != 0 && error == 0)
        error = errno;
    if (error == 0 && ::rename(temporary.c_str(), path.c_str()) != 0)
        error = errno;
    if (error != 0)
        ::unlink(temporary.c_str());
    return error;
}

int PrepareRun(const std::string& programHost, const std::vector<std::string>& args,
               const char* const* envp, tcPreparedRun& out) {
    const std::string dosbox = dosrun::FindRunner();
    if (dosbox.empty())
        return ENOENT;
    std::error_code failed;
    const std::filesystem::path absolute = std::filesystem::absolute(programHost, failed);
    if (failed)
        return failed.value();
    // Normalising works on the text alone: "/a/b/../c" becomes "/a/c" without resolving links.
    const std::string program = absolute.lexically_normal().string();
    const std::string start = HostWorkingDirectory();
    tcDosCommand command;
    if (const int error = PlanCommand(host::Table(), start, host::DosCwd(), program, args, command))
        return error;
    FillLabels(command);
    // Chosen after planning, because it must differ from the letters the command mounts.
    const char control = ControlLetter(command);
    if (control == 0)
        return ENOSPC;
    const std::string gameConfig = GameConfigFor(start, command);
    std::string pattern = TemporaryBase() + "/hmdosbox.XXXXXX";
    // Every failure up to here returns with nothing made on disk. mkdtemp writes the real name
    // into pattern.
    if (!::mkdtemp(pattern.data()))
        return errno;
    out.directory = pattern;
    bool headless = true;
    // Must run before FillRunDirectory, which needs the headless answer it sets.
    out.env = ChildEnvironment(envp, headless);
    // A half-filled directory is removed and out emptied, so the caller has nothing to clean up
    // after an error.
    if (const int error = FillRunDirectory(out.directory, command, control, headless)) {
        RemoveRunDirectory(out.directory);
        out = {};
        return error;
    }
    out.argv =
        RunArguments(dosbox, gameConfig, out.directory + '/' + RUN_CONFIG, control, out.directory);
    return 0;
}

bool HasBegun(const std::string& directory) {
    struct stat info;
    // lstat asks only whether the name exists, without following a link.
    return ::lstat((directory + '/' + BEGUN_FILE).c_str(), &info) == 0;
}

std::string ReadRunFile(const std::string& directory, const char* name) {
    std::string text;
    // O_NOFOLLOW refuses a link in the file's place. A file that cannot be opened reads as empty.
    const int fd = ::open((directory + '/' + name).c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
    if (fd < 0)
        return text;
    char chunk[64];
    ssize_t got;
    // Bounds what is kept: four full chunks of 64 reach 256 and end the loop, however long the
    // file is.
    while (text.size() < 256 && (got = ::read(fd, chunk, sizeof chunk)) > 0)
        text.append(chunk, static_cast<std::size_t>(got));
    ::close(fd);
    return text;
}

// The result is not 0 for any ended child: signal 9 gives 137, exit status 3 gives 3, and a clean
// exit gives 1, as the caller asks only about a failure.
int FailureCode(int waitStatus) {
    if (WIFSIGNALED(waitStatus))
        return 128 + WTERMSIG(waitStatus);
    if (WIFEXITED(waitStatus) && WEXITSTATUS(waitStatus) != 0)
        return WEXITSTATUS(waitStatus);
    return 1;
}

} // namespace dosbox
