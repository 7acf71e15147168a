// DOS programs in DOSBox, the part every host shares: recognising them, planning a session's
// drives and start, the texts of its batch file and configurations, and reading its end.
#include "platform/dosbox.h"

#include <cctype>
#include <cerrno>
#include <filesystem>
#include <optional>
#include <string_view>

namespace dosbox {
namespace {

// The formatted part of an EXE header (MS-DOS EXEC): all little-endian words.
constexpr std::size_t EXE_HEADER_BYTES = 0x1C;
// Byte offsets into the header, read with Word. Each one plus the byte after it has to stay inside
// EXE_HEADER_BYTES, the one size Classify checks before it reads them.
constexpr std::size_t EXE_LAST_PAGE_BYTES = 2; // bytes used in the last 512-byte page, 0 = all
constexpr std::size_t EXE_PAGES = 4;           // 512-byte pages of the load image with header
constexpr std::size_t EXE_HEADER_PARAGRAPHS = 8;
constexpr std::uint64_t EXE_PAGE = 512;
constexpr std::uint64_t PARAGRAPH = 16;
// Two paragraphs are 32 bytes, the smallest whole number of paragraphs that holds the 28 bytes of
// EXE_HEADER_BYTES.
constexpr std::uint64_t MIN_HEADER_PARAGRAPHS = 2;

// The longest volume label a MOUNT line gives a CD.
constexpr std::size_t MAX_LABEL = 32;

// Puts the low byte first: 0x34 0x12 gives 0x1234. The casts keep bytes from 0x80 up from being
// sign-extended. There is no bounds check, so the caller must know that at + 1 lies inside bytes.
unsigned Word(std::string_view bytes, std::size_t at) {
    return static_cast<unsigned char>(bytes[at]) |
           static_cast<unsigned>(static_cast<unsigned char>(bytes[at + 1])) << 8;
}

// Lowers the letters of text but not those of suffix, so suffix must be given in lower case.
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
    // Compared as an unsigned value, so that bytes from 0x80 up count as text; as a signed char
    // they would be negative and fall below 0x20.
    const auto byte = static_cast<unsigned char>(c);
    return byte >= 0x20 && byte != 0x7F && c != '<' && c != '>' && c != '|' && c != '%';
}

// Looks at the first count names, and count must not exceed the size of names. PlanCommand passes
// one less than the size to leave out the program's own name. A count of 0, a drive's root,
// passes.
bool AllShort(const std::vector<std::string>& names, std::size_t count) {
    for (std::size_t i = 0; i < count; ++i) {
        if (!drives::IsDosShortName(names[i]))
            return false;
    }
    return true;
}

// An exact comparison: letters are held in lower case here, as the drive table stores them, and
// become capitals when a line is written.
bool IsMounted(const tcDosCommand& command, char letter) {
    for (const tcMount& mount : command.mounts) {
        if (mount.letter == letter)
            return true;
    }
    return false;
}

// A letter for a directory no drive names; z: is DOSBox's own.
char SpareLetter(const tcDosCommand& command) {
    // Runs down from y, away from the letters that tcDriveTable::FirstFree hands out upwards.
    // Mounts added by an earlier step count as taken, so a second request in the same plan gets
    // another letter. The result is 0 when a to y are all mounted.
    for (char letter = 'y'; letter >= 'a'; --letter) {
        if (!IsMounted(command, letter))
            return letter;
    }
    return 0;
}

// The names "games" and "halven" with count 2 give "\games\halven"; a count of 0 gives the root,
// "\".
std::string DosDirectory(const std::vector<std::string>& names, std::size_t count) {
    std::string directory;
    for (std::size_t i = 0; i < count; ++i)
        directory += '\\' + names[i];
    return directory.empty() ? "\\" : directory;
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
    // MountLine puts the host directory between double quotes, so a quote inside it would end the
    // path early. A percent sign may stay, because BatchLiteral doubles it.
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
    // A CD at /media/cd on letter d with the label HALVEN gives: MOUNT D "/media/cd" -t cdrom
    // -label "HALVEN". The label needs no BatchLiteral, since MountableLabel has already dropped
    // percent signs and quotes.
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

} // namespace

// The root directory already ends in a backslash and any other directory does not: "\" and
// PLAY.EXE on c give "C:\PLAY.EXE", "\GAMES" gives "C:\GAMES\PLAY.EXE".
std::string JoinDos(char drive, const std::string& directory, const std::string& name) {
    std::string path{Upper(drive), ':'};
    path += directory;
    if (path.back() != '\\')
        path += '\\';
    return path + name;
}

// Brings two spellings of a directory to one text so that PlanCommand can compare them:
// "/a/./b/../c/" becomes "/a/c". It works on the text alone, so symbolic links are not resolved.
std::string NormalHostPath(std::string_view hostPath) {
    std::string path = std::filesystem::path(hostPath).lexically_normal().string();
#ifdef _WIN32
    // A drive's root keeps its separator: "C:\".
    while (path.size() > 3 && (path.back() == '\\' || path.back() == '/'))
        path.pop_back();
    if (path.size() > 3 || (path.size() > 1 && path[1] != ':'))
        return path;
#endif
    while (path.size() > 1 && path.back() == '/')
        path.pop_back();
    return path;
}

// An EXE is known by its header, a COM file by its name alone, because that format has no
// signature. A file that begins like an EXE but has an unusable header is NONE, even when it is
// named .com.
DosFormat Classify(std::string_view head, std::uint64_t fileSize, std::string_view name) {
    if (head.starts_with("MZ") || head.starts_with("ZM")) {
        if (head.size() < EXE_HEADER_BYTES || fileSize < EXE_HEADER_BYTES)
            return DosFormat::NONE;
        const std::uint64_t pages = Word(head, EXE_PAGES);
        const std::uint64_t lastPage = Word(head, EXE_LAST_PAGE_BYTES);
        const std::uint64_t headerParagraphs = Word(head, EXE_HEADER_PARAGRAPHS);
        // A page count of 0 has to be refused before the size is worked out, since pages - 1 would
        // wrap around in unsigned arithmetic.
        if (pages == 0 || lastPage >= EXE_PAGE || headerParagraphs < MIN_HEADER_PARAGRAPHS)
            return DosFormat::NONE;
        // Three pages with 100 bytes in the last make 2 * 512 + 100 = 1124 bytes; with 0 in that
        // field the last page is full and the size is 1536.
        const std::uint64_t loadSize = (pages - 1) * EXE_PAGE + (lastPage ? lastPage : EXE_PAGE);
        const std::uint64_t headerSize = headerParagraphs * PARAGRAPH;
        // The file may be longer than its load image, as programs can carry further data behind
        // it, but a shorter file is cut off.
        if (headerSize > loadSize || loadSize > fileSize)
            return DosFormat::NONE;
        return DosFormat::EXE;
    }
    return EndsWithIgnoringCase(name, ".com") ? DosFormat::COM : DosFormat::NONE;
}

// Returns 0 or an errno value; after an error out may be partly filled and must not be used. The
// table's drives go into out.mounts first, because the later steps look there for mounted and
// spare letters.
int PlanCommand(const drives::tcDriveTable& table, std::string_view startHost,
                std::string_view startDos, std::string_view programHost,
                const std::vector<std::string>& args, tcDosCommand& out) {
    out = {};
    // Drive z of the table is left out, so a directory that only z reaches gets a spare letter
    // further down.
    for (const drives::tcDrive& drive : table.List()) {
        if (drive.letter != 'z')
            out.mounts.push_back({drive.letter, drive.root, drive.cdrom, drive.label,
                                  drive.cdrom && IsImageRoot(drive.root)});
    }
    // Arguments are joined with single blanks and not quoted, so "/s" and "a b" become the tail
    // "/s a b" and the program cannot tell where one argument ended.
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
    // The program's own name has to be a DOS name in every case. A directory with a long name can
    // be hidden by mounting it as a drive's root, but the file itself must still be typed.
    const std::string name = program.filename().string();
    if (!drives::IsDosShortName(name))
        return ENOEXEC;

    drives::tcDosName start;
    // startDos serves as its own current directory, so it has to begin with a drive letter;
    // SplitDosPath refuses it otherwise.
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
        // The start directory becomes the root of a drive of its own, so none of its names has to
        // be a DOS name.
        out.mounts.push_back({spare, NormalHostPath(startHost), false, {}});
        out.drive = spare;
        out.directory = "\\";
    }

    std::string dos;
    drives::tcDosName located;
    // With c at /home/u, the program /home/u/games/play.exe is located as c:\games\play.exe. The
    // last component is the program, and the ones before it must be DOS names. Without any
    // component there would be no program to take off.
    const bool programNamed = drives::HostToDos(table, programHost, dos) == 0 &&
                              drives::SplitDosPath(dos, dos, located) == 0 &&
                              located.drive != 'z' && !located.components.empty() &&
                              AllShort(located.components, located.components.size() - 1);
    const std::string programDir = NormalHostPath(program.parent_path().string());
    if (programNamed) {
        out.program = JoinDos(
            located.drive, DosDirectory(located.components, located.components.size() - 1), name);
    } else if (programDir == NormalHostPath(startHost)) {
        // The program lies in the start directory, which has a DOS name by now, so no second mount
        // is needed.
        out.program = JoinDos(out.drive, out.directory, name);
    } else {
        // If the start directory has just taken y, this gives x, provided x is free.
        const char spare = SpareLetter(out);
        if (spare == 0)
            return ENOSPC;
        out.mounts.push_back({spare, programDir, false, {}});
        out.program = JoinDos(spare, "\\", name);
    }
    return 0;
}

// To be asked once the plan is complete: a letter picked earlier could still go to one of the
// plan's own mounts. 0 means that none is left.
char ControlLetter(const tcDosCommand& command) {
    return SpareLetter(command);
}

std::string LastHostName(std::string_view hostPath) {
#ifdef _WIN32
    constexpr std::string_view SEPARATORS = "\\/";
#else
    constexpr std::string_view SEPARATORS = "/";
#endif
    while (hostPath.size() > 1 && SEPARATORS.find(hostPath.back()) != std::string_view::npos)
        hostPath.remove_suffix(1);
    const std::size_t cut = hostPath.find_last_of(SEPARATORS);
    return std::string(cut == std::string_view::npos ? hostPath : hostPath.substr(cut + 1));
}

std::string CdLabel(const drives::tcDrive& drive) {
    if (!drive.label.empty())
        return drive.label;
    if (std::optional<std::string> label = MediumLabel(drive.root))
        return *label;
    std::string name = LastHostName(drive.root);
    for (char& c : name)
        c = Upper(c);
    return name;
}

void FillLabels(tcDosCommand& command) {
    // Read once: a host may read its drives anew at every call.
    const drives::tcDriveTable& table = drives::Table();
    for (tcMount& mount : command.mounts) {
        if (!mount.cdrom || !mount.label.empty())
            continue;
        drives::tcDrive drive;
        drive.root = mount.hostDir;
        drive.cdrom = true;
        if (const drives::tcDrive* mapped = table.Find(mount.letter);
            mapped && mapped->root == mount.hostDir)
            drive = *mapped;
        mount.label = CdLabel(drive);
    }
}

std::vector<std::string> RunArguments(const std::string& dosboxPath, const std::string& gameConfig,
                                      const std::string& runConfig, char control,
                                      const std::string& runDirectory) {
    // -noautoexec: the user's autoexec and the game's (which starts the game) stay out of a run.
    std::vector<std::string> argv{dosboxPath, "-userconf"};
    if (!gameConfig.empty())
        argv.insert(argv.end(), {"-conf", gameConfig});
    argv.insert(argv.end(), {"-conf", runConfig, "-noautoexec", "-c",
                             "MOUNT " + std::string{Upper(control)} + " \"" + runDirectory + '"',
                             "-c", "CALL " + JoinDos(control, "\\", BATCH_FILE), "-c", "EXIT"});
    return argv;
}

std::string MountableLabel(std::string_view label) {
    std::string out;
    for (const char c : label) {
        const auto byte = static_cast<unsigned char>(c);
        if (byte >= 0x20 && byte < 0x7F && c != '"' && c != '%')
            out += c;
    }
    // Trimmed after the filter, so that blanks laid bare by a dropped character go too: "% FUN"
    // becomes "FUN". A label of nothing but blanks comes out empty, and MountLine then writes no
    // -label.
    const std::size_t first = out.find_first_not_of(' ');
    if (first == std::string::npos)
        return {};
    out = out.substr(first, out.find_last_not_of(' ') - first + 1);
    if (out.size() > MAX_LABEL)
        out.resize(MAX_LABEL);
    return out;
}

// The batch file marks its start in begunFile, mounts the drives, runs the program and writes its
// exit code to codeFile as a decimal number, the form ParseExitCode reads.
std::string BatchText(const tcDosCommand& command, std::string_view codeFile,
                      std::string_view begunFile) {
    constexpr int HIGHEST_CODE = 255;
    const std::string code(codeFile);
    // Written ahead of the mounts and the program, so the mark is there even if no exit code
    // follows.
    std::string text = "@ECHO OFF\r\nECHO 1>" + std::string(begunFile) + "\r\n";
    for (const tcMount& mount : command.mounts)
        text += MountLine(mount) + "\r\n";
    // CD does not change the current drive, so the drive is selected first.
    text += std::string{Upper(command.drive), ':'} + "\r\n";
    text += "CD " + command.directory + "\r\n";
    text += command.program + (command.tail.empty() ? "" : " " + command.tail) + "\r\n";
    // IF ERRORLEVEL n holds for every code of n or more, so the first hit from the top is it.
    for (int n = HIGHEST_CODE; n >= 1; --n)
        text += "IF ERRORLEVEL " + std::to_string(n) + " GOTO C" + std::to_string(n) + "\r\n";
    // Reached when no IF line matched, which means code 0. The GOTO keeps the run from falling
    // into the labelled blocks below.
    text += "ECHO 0>" + code + "\r\nGOTO END\r\n";
    // One block for each code. With code 3 the tests from 255 down to 4 fail, the test for 3 jumps
    // to C3, and that block writes 3 and leaves.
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

// Returns EINVAL with text empty when a value cannot stand on a line of its own, so a caller never
// holds half a configuration.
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
        // The user's configuration may have mounted the letter already, and MOUNT refuses a letter
        // in use, so it is released first.
        text += "MOUNT -U " + std::string{Upper(mount.letter)} + '\n';
        text += MountLine(mount) + '\n';
    }
    text += std::string{Upper(command.drive), ':'} + "\nCD " + command.directory + '\n';
    // EXIT closes DOSBox once the program ends. Without startProgram the session stays at the
    // prompt in the start directory.
    if (startProgram)
        text += command.program + (command.tail.empty() ? "" : " " + command.tail) + "\nEXIT\n";
    return 0;
}

// Takes leading blanks, then one to three digits; what follows them, such as a line end, is
// ignored. "3\r\n" gives 3; empty text, "256" and "0003" give -1.
int ParseExitCode(std::string_view codeText) {
    std::size_t at = 0;
    while (at < codeText.size() && codeText[at] == ' ')
        ++at;
    int code = 0;
    std::size_t digits = 0;
    for (; at < codeText.size() && std::isdigit(static_cast<unsigned char>(codeText[at])); ++at) {
        code = code * 10 + (codeText[at] - '0');
        // Stopping at the fourth digit also keeps a long row of digits from overflowing code.
        if (++digits > 3)
            return -1;
    }
    if (digits == 0 || code > 255)
        return -1;
    return code;
}

std::string GameConfigFile(const std::string& path, bool present, const tcDosCommand& command) {
    if (present)
        return path;
    std::string text;
    if (GameConfigText(command, false, text) != 0 || ReplaceFile(path, text) != 0)
        return {};
    return path;
}

int FinishRun(const std::string& directory, int waitStatus) {
    const int recorded = ParseExitCode(ReadRunFile(directory, CODE_FILE));
    const bool begun = HasBegun(directory);
    RemoveRunDirectory(directory);
    if (recorded >= 0)
        return recorded;
    if (!begun)
        return NOT_STARTED;
    return FailureCode(waitStatus);
}

void RemoveRunDirectory(const std::string& directory) {
    // remove_all removes links themselves and never what they point at.
    std::error_code ignored;
    std::filesystem::remove_all(directory, ignored);
}

std::vector<std::string> LauncherArguments(const std::string& dosboxPath,
                                           const std::string& configPath) {
    return {dosboxPath, "-userconf", "-conf", configPath};
}

} // namespace dosbox
