// DOS programs run in DOSBox: recognising them, the commands and files of one run, launchers.
#include "platform/posix/dosbox.h"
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
#include <string_view>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace dosbox {
namespace {

// The formatted part of an EXE header (MS-DOS EXEC): all little-endian words.
constexpr std::size_t EXE_HEADER_BYTES = 0x1C;
constexpr std::size_t EXE_LAST_PAGE_BYTES = 2; // bytes used in the last 512-byte page, 0 = all
constexpr std::size_t EXE_PAGES = 4;           // 512-byte pages of the load image with header
constexpr std::size_t EXE_HEADER_PARAGRAPHS = 8;
constexpr std::uint64_t EXE_PAGE = 512;
constexpr std::uint64_t PARAGRAPH = 16;
constexpr std::uint64_t MIN_HEADER_PARAGRAPHS = 2;

// The run's own files inside its directory, and their DOS names on the control drive.
constexpr const char* RUN_CONFIG = "run.conf";
constexpr const char* BATCH_FILE = "RUN.BAT";
constexpr const char* CODE_FILE = "CODE.TXT";
constexpr const char* BEGUN_FILE = "BEGUN.TXT";

// ISO 9660: the primary volume descriptor is the first descriptor, at sector 16.
constexpr off_t ISO_SECTOR = 2048;
constexpr off_t ISO_DESCRIPTOR_SECTOR = 16;
constexpr std::size_t MAX_LABEL = 32;

unsigned Word(std::string_view bytes, std::size_t at) {
    return static_cast<unsigned char>(bytes[at]) |
           static_cast<unsigned>(static_cast<unsigned char>(bytes[at + 1])) << 8;
}

bool EndsWithIgnoringCase(std::string_view text, std::string_view suffix) {
    if (text.size() < suffix.size())
        return false;
    for (std::size_t i = 0; i < suffix.size(); ++i) {
        const char a = text[text.size() - suffix.size() + i];
        if (std::tolower(static_cast<unsigned char>(a)) != suffix[i])
            return false;
    }
    return true;
}

char Upper(char letter) {
    return static_cast<char>(std::toupper(static_cast<unsigned char>(letter)));
}

// A character a DOS command line takes as text: no redirection, pipe, batch variable or control.
bool IsTailChar(char c) {
    const auto byte = static_cast<unsigned char>(c);
    return byte >= 0x20 && byte != 0x7F && c != '<' && c != '>' && c != '|' && c != '%';
}

bool AllShort(const std::vector<std::string>& names, std::size_t count) {
    for (std::size_t i = 0; i < count; ++i) {
        if (!drives::IsDosShortName(names[i]))
            return false;
    }
    return true;
}

std::string Normal(std::string_view hostPath) {
    std::string path = std::filesystem::path(hostPath).lexically_normal().string();
    while (path.size() > 1 && path.back() == '/')
        path.pop_back();
    return path;
}

bool IsMounted(const tcDosCommand& command, char letter) {
    for (const tcMount& mount : command.mounts) {
        if (mount.letter == letter)
            return true;
    }
    return false;
}

// A letter for a directory no drive names; z: is DOSBox's own.
char SpareLetter(const tcDosCommand& command) {
    for (char letter = 'y'; letter >= 'a'; --letter) {
        if (!IsMounted(command, letter))
            return letter;
    }
    return 0;
}

std::string DosDirectory(const std::vector<std::string>& names, std::size_t count) {
    std::string directory;
    for (std::size_t i = 0; i < count; ++i)
        directory += '\\' + names[i];
    return directory.empty() ? "\\" : directory;
}

std::string JoinDos(char drive, const std::string& directory, const std::string& name) {
    std::string path{Upper(drive), ':'};
    path += directory;
    if (path.back() != '\\')
        path += '\\';
    return path + name;
}

// DOSBox runs the lines of its autoexec section and of "-c" as a batch file, where "%" starts a
// variable; "%%" stands for the character itself.
std::string BatchLiteral(std::string_view text) {
    std::string out;
    for (const char c : text) {
        out += c;
        if (c == '%')
            out += '%';
    }
    return out;
}

bool IsControl(char c) {
    const auto byte = static_cast<unsigned char>(c);
    return byte < 0x20 || byte == 0x7F;
}

bool HasControl(std::string_view text) {
    for (const char c : text) {
        if (IsControl(c))
            return true;
    }
    return false;
}

// Every text a configuration or batch line carries: a control character would end the line
// and start a command of its own. Labels are made mountable instead (MountableLabel): a CD's
// label is not the user's to change.
bool IsWritable(const tcDosCommand& command) {
    for (const tcMount& mount : command.mounts) {
        if (HasControl(mount.hostDir) || mount.hostDir.find('"') != std::string::npos)
            return false;
    }
    return !HasControl(command.directory) && !HasControl(command.program) &&
           !HasControl(command.tail);
}

std::string MountLine(const tcMount& mount) {
    // DOSBox reads an image's label, files and CD audio tracks itself.
    if (mount.image)
        return "IMGMOUNT " + std::string(1, Upper(mount.letter)) + " \"" +
               BatchLiteral(mount.hostDir) + "\" -t iso";
    std::string line = "MOUNT ";
    line += Upper(mount.letter);
    line += " \"" + BatchLiteral(mount.hostDir) + '"';
    if (mount.cdrom) {
        line += " -t cdrom";
        if (const std::string label = MountableLabel(mount.label); !label.empty())
            line += " -label \"" + label + '"';
    }
    return line;
}

std::string LastName(std::string_view path) {
    while (path.size() > 1 && path.back() == '/')
        path.remove_suffix(1);
    const std::size_t cut = path.rfind('/');
    return std::string(cut == std::string_view::npos ? path : path.substr(cut + 1));
}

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
    if (path.empty() || path[0] != '/')
        return false;
    for (const char c : path) {
        if (!std::isalnum(static_cast<unsigned char>(c)) && c != '/' && c != '_' && c != '-' &&
            c != '.')
            return false;
    }
    return true;
}

std::string TemporaryBase() {
    const char* tmpdir = std::getenv("TMPDIR");
    if (tmpdir && IsPlainHostPath(tmpdir))
        return Normal(tmpdir);
    return "/tmp";
}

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
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd < 0)
        return errno;
    int error = WriteToDescriptor(fd, text);
    if (::close(fd) != 0 && error == 0)
        error = errno;
    return error;
}

std::string ReadSmallFile(const std::string& path) {
    std::string text;
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
    if (fd < 0)
        return text;
    char chunk[64];
    ssize_t got;
    while (text.size() < 256 && (got = ::read(fd, chunk, sizeof chunk)) > 0)
        text.append(chunk, static_cast<std::size_t>(got));
    ::close(fd);
    return text;
}

bool HasDisplay(const std::vector<std::string>& env) {
    for (const std::string& entry : env) {
        for (const std::string_view name : {"DISPLAY=", "WAYLAND_DISPLAY="}) {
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

// The game's configuration in the start directory, written when missing; empty when there is
// none and none can be written there (a read-only directory, a name no MOUNT line can carry).
std::string GameConfigFor(const std::string& startHost, const tcDosCommand& command) {
    const std::string path = startHost + (startHost.back() == '/' ? "" : "/") + GAME_CONFIG;
    if (IsRegularFile(path))
        return path;
    std::string text;
    if (GameConfigText(command, false, text) != 0 || ReplaceFile(path, text) != 0)
        return {};
    return path;
}

} // namespace

DosFormat Classify(std::string_view head, std::uint64_t fileSize, std::string_view name) {
    if (head.starts_with("MZ") || head.starts_with("ZM")) {
        if (head.size() < EXE_HEADER_BYTES || fileSize < EXE_HEADER_BYTES)
            return DosFormat::NONE;
        const std::uint64_t pages = Word(head, EXE_PAGES);
        const std::uint64_t lastPage = Word(head, EXE_LAST_PAGE_BYTES);
        const std::uint64_t headerParagraphs = Word(head, EXE_HEADER_PARAGRAPHS);
        if (pages == 0 || lastPage >= EXE_PAGE || headerParagraphs < MIN_HEADER_PARAGRAPHS)
            return DosFormat::NONE;
        const std::uint64_t loadSize = (pages - 1) * EXE_PAGE + (lastPage ? lastPage : EXE_PAGE);
        const std::uint64_t headerSize = headerParagraphs * PARAGRAPH;
        if (headerSize > loadSize || loadSize > fileSize)
            return DosFormat::NONE;
        return DosFormat::EXE;
    }
    return EndsWithIgnoringCase(name, ".com") ? DosFormat::COM : DosFormat::NONE;
}

int PlanCommand(const drives::tcDriveTable& table, std::string_view startHost,
                std::string_view startDos, std::string_view programHost,
                const std::vector<std::string>& args, tcDosCommand& out) {
    out = {};
    for (const drives::tcDrive& drive : table.List()) {
        if (drive.letter != 'z')
            out.mounts.push_back({drive.letter, drive.root, drive.cdrom, drive.label,
                                  drive.cdrom && cdimage::ImageForRoot(drive.root) != nullptr});
    }
    for (const std::string& arg : args) {
        for (const char c : arg) {
            if (!IsTailChar(c))
                return EINVAL;
        }
        out.tail += (out.tail.empty() ? "" : " ") + arg;
    }
    if (out.tail.size() > MAX_TAIL)
        return EINVAL;

    const std::filesystem::path program(programHost);
    const std::string name = program.filename().string();
    if (!drives::IsDosShortName(name))
        return ENOEXEC;

    drives::tcDosName start;
    const bool startNamed = drives::SplitDosPath(startDos, startDos, start) == 0 &&
                            start.drive != 'z' && IsMounted(out, start.drive) &&
                            AllShort(start.components, start.components.size());
    if (startNamed) {
        out.drive = start.drive;
        out.directory = DosDirectory(start.components, start.components.size());
    } else {
        const char spare = SpareLetter(out);
        if (spare == 0)
            return ENOSPC;
        out.mounts.push_back({spare, Normal(startHost), false, {}});
        out.drive = spare;
        out.directory = "\\";
    }

    std::string dos;
    drives::tcDosName located;
    const bool programNamed = drives::HostToDos(table, programHost, dos) == 0 &&
                              drives::SplitDosPath(dos, dos, located) == 0 &&
                              located.drive != 'z' && !located.components.empty() &&
                              AllShort(located.components, located.components.size() - 1);
    const std::string programDir = Normal(program.parent_path().string());
    if (programNamed) {
        out.program = JoinDos(
            located.drive, DosDirectory(located.components, located.components.size() - 1), name);
    } else if (programDir == Normal(startHost)) {
        out.program = JoinDos(out.drive, out.directory, name);
    } else {
        const char spare = SpareLetter(out);
        if (spare == 0)
            return ENOSPC;
        out.mounts.push_back({spare, programDir, false, {}});
        out.program = JoinDos(spare, "\\", name);
    }
    return 0;
}

char ControlLetter(const tcDosCommand& command) {
    return SpareLetter(command);
}

std::string IsoVolumeIdentifier(const std::string& path) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0)
        return {};
    std::string sector(static_cast<std::size_t>(ISO_SECTOR), '\0');
    const ssize_t got =
        ::pread(fd, sector.data(), sector.size(), ISO_DESCRIPTOR_SECTOR * ISO_SECTOR);
    ::close(fd);
    if (got != ISO_SECTOR)
        return {};
    return drives::VolumeIdentifier(sector);
}

std::string CdLabel(const drives::tcDrive& drive) {
    if (!drive.label.empty())
        return drive.label;
    if (const cdimage::tcImage* image = cdimage::ImageForRoot(drive.root))
        return image->Label();
    const std::string source = drives::OpticalMountSource(ReadMountInfo(), drive.root);
    if (!source.empty()) {
        if (std::string id = IsoVolumeIdentifier(source); !id.empty())
            return id;
        return LastName(drive.root);
    }
    std::string name = LastName(drive.root);
    for (char& c : name)
        c = Upper(c);
    return name;
}

void FillLabels(tcDosCommand& command) {
    for (tcMount& mount : command.mounts) {
        if (!mount.cdrom || !mount.label.empty())
            continue;
        drives::tcDrive drive;
        drive.root = mount.hostDir;
        drive.cdrom = true;
        if (const drives::tcDrive* mapped = host::Table().Find(mount.letter);
            mapped && mapped->root == mount.hostDir)
            drive = *mapped;
        mount.label = CdLabel(drive);
    }
}

std::string MountableLabel(std::string_view label) {
    std::string out;
    for (const char c : label) {
        const auto byte = static_cast<unsigned char>(c);
        if (byte >= 0x20 && byte < 0x7F && c != '"' && c != '%')
            out += c;
    }
    const std::size_t first = out.find_first_not_of(' ');
    if (first == std::string::npos)
        return {};
    out = out.substr(first, out.find_last_not_of(' ') - first + 1);
    if (out.size() > MAX_LABEL)
        out.resize(MAX_LABEL);
    return out;
}

std::string BatchText(const tcDosCommand& command, std::string_view codeFile,
                      std::string_view begunFile) {
    constexpr int HIGHEST_CODE = 255;
    const std::string code(codeFile);
    std::string text = "@ECHO OFF\r\nECHO 1>" + std::string(begunFile) + "\r\n";
    for (const tcMount& mount : command.mounts)
        text += MountLine(mount) + "\r\n";
    text += std::string{Upper(command.drive), ':'} + "\r\n";
    text += "CD " + command.directory + "\r\n";
    text += command.program + (command.tail.empty() ? "" : " " + command.tail) + "\r\n";
    // IF ERRORLEVEL n holds for every code of n or more, so the first hit from the top is it.
    for (int n = HIGHEST_CODE; n >= 1; --n)
        text += "IF ERRORLEVEL " + std::to_string(n) + " GOTO C" + std::to_string(n) + "\r\n";
    text += "ECHO 0>" + code + "\r\nGOTO END\r\n";
    for (int n = HIGHEST_CODE; n >= 1; --n) {
        text += ":C" + std::to_string(n) + "\r\nECHO " + std::to_string(n) + '>' + code +
                "\r\nGOTO END\r\n";
    }
    return text + ":END\r\n";
}

std::string RunConfigText(bool headless) {
    std::string text = "[sdl]\nfullscreen=false\nautolock=false\n";
    if (headless)
        text += "\n[mixer]\nnosound=true\n\n[midi]\nmididevice=none\n";
    return text;
}

int GameConfigText(const tcDosCommand& command, bool startProgram, std::string& text) {
    text.clear();
    if (!IsWritable(command))
        return EINVAL;
    text = "# The game's own DOSBox settings, read over the user's configuration:\n"
           "#   dosbox -userconf -conf dosbox.conf\n"
           "# Its sound setup and patch run with the same settings.\n"
           "\n[dosbox]\nmemsize=16\n"
           "\n[cpu]\ncore=auto\ncycles=auto\n"
           "\n[sblaster]\nsbtype=sb16\nsbbase=220\nirq=7\ndma=1\nhdma=5\n"
           "\n[autoexec]\n@ECHO OFF\n";
    for (const tcMount& mount : command.mounts) {
        text += "MOUNT -U " + std::string{Upper(mount.letter)} + '\n';
        text += MountLine(mount) + '\n';
    }
    text += std::string{Upper(command.drive), ':'} + "\nCD " + command.directory + '\n';
    if (startProgram)
        text += command.program + (command.tail.empty() ? "" : " " + command.tail) + "\nEXIT\n";
    return 0;
}

int ReplaceFile(const std::string& path, const std::string& text, mode_t mode) {
    std::string temporary = path + ".hmnew.XXXXXX";
    const int fd = ::mkostemp(temporary.data(), O_CLOEXEC);
    if (fd < 0)
        return errno;
    int error = WriteToDescriptor(fd, text);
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

int ParseExitCode(std::string_view codeText) {
    std::size_t at = 0;
    while (at < codeText.size() && codeText[at] == ' ')
        ++at;
    int code = 0;
    std::size_t digits = 0;
    for (; at < codeText.size() && std::isdigit(static_cast<unsigned char>(codeText[at])); ++at) {
        code = code * 10 + (codeText[at] - '0');
        if (++digits > 3)
            return -1;
    }
    if (digits == 0 || code > 255)
        return -1;
    return code;
}

std::vector<std::string> LauncherArguments(const std::string& dosboxPath,
                                           const std::string& configPath) {
    return {dosboxPath, "-userconf", "-conf", configPath};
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
    const std::string program = absolute.lexically_normal().string();
    const std::string start = HostWorkingDirectory();
    tcDosCommand command;
    if (const int error = PlanCommand(host::Table(), start, host::DosCwd(), program, args, command))
        return error;
    FillLabels(command);
    const char control = ControlLetter(command);
    if (control == 0)
        return ENOSPC;
    const std::string gameConfig = GameConfigFor(start, command);
    std::string pattern = TemporaryBase() + "/hmdosbox.XXXXXX";
    if (!::mkdtemp(pattern.data()))
        return errno;
    out.directory = pattern;
    bool headless = true;
    out.env = ChildEnvironment(envp, headless);
    if (const int error = FillRunDirectory(out.directory, command, control, headless)) {
        RemoveRunDirectory(out.directory);
        out = {};
        return error;
    }
    // -noautoexec: the user's autoexec and the game's (which starts the game) stay out of a run.
    out.argv = {dosbox, "-userconf"};
    if (!gameConfig.empty())
        out.argv.insert(out.argv.end(), {"-conf", gameConfig});
    out.argv.insert(out.argv.end(),
                    {"-conf", out.directory + '/' + RUN_CONFIG, "-noautoexec", "-c",
                     "MOUNT " + std::string{Upper(control)} + " \"" + out.directory + '"', "-c",
                     "CALL " + JoinDos(control, "\\", BATCH_FILE), "-c", "EXIT"});
    return 0;
}

bool HasBegun(const std::string& directory) {
    struct stat info;
    return ::lstat((directory + '/' + BEGUN_FILE).c_str(), &info) == 0;
}

int FinishRun(const std::string& directory, int waitStatus) {
    const int recorded = ParseExitCode(ReadSmallFile(directory + '/' + CODE_FILE));
    const bool begun = HasBegun(directory);
    RemoveRunDirectory(directory);
    if (recorded >= 0)
        return recorded;
    if (!begun)
        return NOT_STARTED;
    if (WIFSIGNALED(waitStatus))
        return 128 + WTERMSIG(waitStatus);
    if (WIFEXITED(waitStatus) && WEXITSTATUS(waitStatus) != 0)
        return WEXITSTATUS(waitStatus);
    return 1;
}

void RemoveRunDirectory(const std::string& directory) {
    // remove_all removes links themselves and never what they point at.
    std::error_code ignored;
    std::filesystem::remove_all(directory, ignored);
}

} // namespace dosbox
