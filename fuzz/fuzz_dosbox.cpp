// Fuzz target: the writers of DOSBox commands and launchers carry every text on its own line and
// nothing more.
//
// From the input it takes directories, names, arguments, a label and a description, then:
// - plans a DOSBox session (PlanCommand) and writes its batch file (BatchText) and the game's
//   configuration (GameConfigText): no control character inside a line, the same number of
//   lines as a session of plain names, every MOUNT line naming its directory again, and a
//   refusal only for a text a line cannot carry;
// - saves a shell link (SaveShellLink) in a scratch drive c: for a DOS program or another file:
//   the .desktop file holds only known keys, once each, with values free of control characters
//   and in UTF-8; Name, Comment, Path and Icon read back to what was given; Exec parses back by
//   the Desktop Entry rules (a small parser below) to the argument vector the link stands for.
#include "fuzz/fuzz_support.h"
#include "platform/crt.h"
#include "platform/dosbox.h"
#include "platform/dosrun.h"
#include "platform/drives.h"
#include "platform/win32.h"

#include <fuzzer/FuzzedDataProvider.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;
using fuzz::Check;
using fuzz::Quote;

/// A text for a C string: cut at its first NUL.
std::string Text(FuzzedDataProvider& in, std::size_t most) {
    std::string text = in.ConsumeRandomLengthString(most);
    return text.substr(0, text.find('\0'));
}

bool HasControl(std::string_view text) {
    return std::any_of(text.begin(), text.end(), [](char c) {
        const auto byte = static_cast<unsigned char>(c);
        return byte < 0x20 || byte == 0x7F;
    });
}

/// The lines of text, each without its line end (end: "\n" or "\r\n"); checks that text ends
/// with a line end and that no line holds a control character.
std::vector<std::string> Lines(const std::string& text, std::string_view end, const char* who) {
    Check(text.size() >= end.size() && text.ends_with(end), who, "the text does not end a line");
    std::vector<std::string> lines;
    for (std::size_t pos = 0; pos < text.size();) {
        const std::size_t cut = text.find(end, pos);
        const std::string line = text.substr(pos, cut - pos);
        Check(!HasControl(line), who, "a control character inside the line " + Quote(line));
        lines.push_back(line);
        pos = cut + end.size();
    }
    return lines;
}

// ---------------------------------------------------------------------------------------------
// DOSBox sessions.

/// The same session with every text made plain: what the line structure must look like.
dosbox::tcDosCommand Skeleton(const dosbox::tcDosCommand& command) {
    dosbox::tcDosCommand plain = command;
    for (dosbox::tcMount& mount : plain.mounts) {
        mount.hostDir = "/h";
        mount.label = mount.label.empty() ? "" : "L";
    }
    plain.directory = "\\";
    plain.program = "C:\\P.EXE";
    plain.tail = command.tail.empty() ? "" : "t";
    return plain;
}

/// The MOUNT line of each mount names its letter and directory (with '%' doubled, as a batch
/// line needs it) between double quotes.
void CheckMountLines(const dosbox::tcDosCommand& command, const std::vector<std::string>& lines,
                     const char* who) {
    for (const dosbox::tcMount& mount : command.mounts) {
        std::string literal;
        for (const char c : mount.hostDir) {
            literal += c == '%' ? std::string("%%") : std::string(1, c);
        }
        const std::string start = std::string("MOUNT ") +
                                  static_cast<char>(std::toupper(mount.letter)) + " \"" + literal +
                                  "\"";
        const bool found = std::any_of(lines.begin(), lines.end(), [&](const std::string& l) {
            return l == start || l.starts_with(start + " ");
        });
        Check(found, who, "no MOUNT line names " + Quote(mount.hostDir));
    }
}

void CheckSession(FuzzedDataProvider& in) {
    drives::tcDriveTable table;
    table.Set('c', "/home/u", false);
    table.Set('d', "/media/" + Text(in, 40), true, Text(in, 40));
    table.Set('z', "/", false);
    const std::string startHost = "/home/u/" + Text(in, 60);
    std::string startDos;
    if (drives::HostToDos(table, startHost, startDos) != 0) {
        startDos.clear();
    }
    const std::string programHost = startHost + "/" + Text(in, 20);
    std::vector<std::string> args;
    for (int n = in.ConsumeIntegralInRange(0, 3); n > 0; --n) {
        args.push_back(Text(in, 40));
    }
    dosbox::tcDosCommand command;
    if (dosbox::PlanCommand(table, startHost, startDos, programHost, args, command) != 0) {
        return;
    }
    Check(command.tail.size() <= dosbox::MAX_TAIL, "PlanCommand: a tail over the limit");
    const dosbox::tcDosCommand plain = Skeleton(command);

    bool carried =
        !HasControl(command.directory) && !HasControl(command.program) && !HasControl(command.tail);
    bool batchable = carried;
    for (const dosbox::tcMount& mount : command.mounts) {
        const bool quotable = mount.hostDir.find('"') == std::string::npos;
        carried = carried && !HasControl(mount.hostDir) && !HasControl(mount.label) && quotable;
        batchable = batchable && !HasControl(mount.hostDir) && quotable;
    }

    // The batch file's directories are the run's own links; it is only written for such.
    if (batchable) {
        const std::string batch = dosbox::BatchText(command, "Y:\\CODE.TXT", "Y:\\BEGUN.TXT");
        const std::vector<std::string> lines = Lines(batch, "\r\n", "BatchText");
        Check(lines.size() == Lines(dosbox::BatchText(plain, "Y:\\CODE.TXT", "Y:\\BEGUN.TXT"),
                                    "\r\n", "BatchText")
                                  .size(),
              "BatchText: another number of lines than for plain names");
        CheckMountLines(command, lines, "BatchText");
    }

    for (const bool startProgram : {false, true}) {
        std::string text = "not cleared";
        const int error = dosbox::GameConfigText(command, startProgram, text);
        if (error != 0) {
            Check(!carried, "GameConfigText: refused texts that a line can carry",
                  "directory " + Quote(command.directory) + ", program " + Quote(command.program) +
                      ", tail " + Quote(command.tail));
            Check(text.empty(), "GameConfigText: a refusal left text");
            continue;
        }
        const std::vector<std::string> lines = Lines(text, "\n", "GameConfigText");
        std::string plainText;
        Check(dosbox::GameConfigText(plain, startProgram, plainText) == 0,
              "GameConfigText: refused plain names");
        Check(lines.size() == Lines(plainText, "\n", "GameConfigText").size(),
              "GameConfigText: another number of lines than for plain names");
        CheckMountLines(command, lines, "GameConfigText");
    }
}

// ---------------------------------------------------------------------------------------------
// Launchers.

/// A string value of a Desktop Entry with its escapes (\s \n \t \r \\) undone; null for an
/// escape the format does not have.
std::optional<std::string> UnescapeValue(std::string_view value) {
    std::string out;
    for (std::size_t i = 0; i < value.size(); ++i) {
        if (value[i] != '\\') {
            out += value[i];
            continue;
        }
        if (++i == value.size()) {
            return std::nullopt;
        }
        switch (value[i]) {
        case 's':
            out += ' ';
            break;
        case 'n':
            out += '\n';
            break;
        case 't':
            out += '\t';
            break;
        case 'r':
            out += '\r';
            break;
        case '\\':
            out += '\\';
            break;
        default:
            return std::nullopt;
        }
    }
    return out;
}

/// The arguments of an Exec value (escapes already undone): blank-separated; an argument holding
/// a reserved character must be double-quoted, and inside quotes '"', '`', '$' and '\' are
/// escaped with a backslash; "%%" is a percent sign and any other '%' a field code, which
/// launchers of ours never hold. Null, with why, for a value that breaks these rules.
std::optional<std::vector<std::string>> ParseExec(std::string_view value, std::string& why) {
    constexpr std::string_view RESERVED = " \t\n\"'\\><~|&;$*?#()`";
    std::vector<std::string> argv;
    std::size_t i = 0;
    while (i < value.size()) {
        if (value[i] == ' ') {
            ++i;
            continue;
        }
        std::string arg;
        if (value[i] == '"') {
            for (++i;; ++i) {
                if (i == value.size()) {
                    why = "a quote that does not end";
                    return std::nullopt;
                }
                if (value[i] == '"') {
                    ++i;
                    break;
                }
                if (value[i] == '\\') {
                    if (i + 1 == value.size() ||
                        std::string_view("\"`$\\").find(value[i + 1]) == std::string_view::npos) {
                        why = "a backslash inside quotes that escapes nothing";
                        return std::nullopt;
                    }
                    ++i;
                }
                arg += value[i];
            }
            if (i < value.size() && value[i] != ' ') {
                why = "text right after a closing quote";
                return std::nullopt;
            }
        } else {
            for (; i < value.size() && value[i] != ' '; ++i) {
                if (RESERVED.find(value[i]) != std::string_view::npos) {
                    why = "a reserved character outside quotes";
                    return std::nullopt;
                }
                arg += value[i];
            }
        }
        std::string plain;
        for (std::size_t k = 0; k < arg.size(); ++k) {
            if (arg[k] == '%') {
                if (k + 1 == arg.size() || arg[k + 1] != '%') {
                    why = "a field code";
                    return std::nullopt;
                }
                ++k;
            }
            plain += arg[k];
        }
        argv.push_back(plain);
    }
    return argv;
}

/// The link's argument text split at blanks and tabs, double quotes grouping (and dropped).
std::vector<std::string> SplitLinkArguments(std::string_view text) {
    std::vector<std::string> args;
    std::string current;
    bool quoted = false, any = false;
    for (const char c : text) {
        if (c == '"') {
            quoted = !quoted;
            any = true;
        } else if ((c == ' ' || c == '\t') && !quoted) {
            if (any) {
                args.push_back(current);
            }
            current.clear();
            any = false;
        } else {
            current += c;
            any = true;
        }
    }
    if (any) {
        args.push_back(current);
    }
    return args;
}

bool IsUtf8(std::string_view text) {
    for (std::size_t i = 0; i < text.size();) {
        const auto lead = static_cast<unsigned char>(text[i]);
        const std::size_t length = lead < 0x80                    ? 1
                                   : lead >= 0xC2 && lead <= 0xDF ? 2
                                   : lead >= 0xE0 && lead <= 0xEF ? 3
                                   : lead >= 0xF0 && lead <= 0xF4 ? 4
                                                                  : 0;
        if (length == 0 || i + length > text.size()) {
            return false;
        }
        for (std::size_t k = 1; k < length; ++k) {
            if ((static_cast<unsigned char>(text[i + k]) & 0xC0) != 0x80) {
                return false;
            }
        }
        i += length;
    }
    return true;
}

struct LauncherTree {
    fuzz::ScratchDir dir{"hm-fuzz-dosbox"};

    LauncherTree() {
        fs::create_directories(dir.Path() / "game");
        fs::create_directories(dir.Path() / "links");
        // The smallest complete EXE: two header paragraphs, two pages.
        std::vector<std::uint8_t> exe(1024, 0);
        exe[0] = 'M';
        exe[1] = 'Z';
        exe[4] = 2;
        exe[8] = 2;
        fuzz::WriteFile(dir.Path() / "game" / "MOOR.EXE", exe.data(), exe.size());
        const std::string script = "#!/bin/sh\n";
        fuzz::WriteFile(dir.Path() / "game" / "tool.sh",
                        reinterpret_cast<const std::uint8_t*>(script.data()), script.size());
        for (char letter = 'a'; letter <= 'z'; ++letter) {
            drives::ClearDrive(letter);
        }
        Check(drives::SetDrive('c', dir.Path().c_str(), false), "cannot map drive c:");
        Check(drives::SetDrive('z', "/", false), "cannot map drive z:");
        Check(crt::chdir("c:\\game") == 0, "cannot change to c:\\game");
    }

    /// Removes what the last link left: launchers and configurations.
    void Clean() {
        std::vector<fs::path> made;
        for (const fs::directory_entry& e : fs::recursive_directory_iterator(dir.Path())) {
            const std::string name = e.path().filename().string();
            if (name.ends_with(".desktop") || name == dosbox::GAME_CONFIG) {
                made.push_back(e.path());
            }
        }
        for (const fs::path& p : made) {
            fs::remove(p);
        }
    }

    std::vector<fs::path> Launchers() const {
        std::vector<fs::path> found;
        for (const fs::directory_entry& e : fs::recursive_directory_iterator(dir.Path())) {
            if (e.path().filename().string().ends_with(".desktop")) {
                found.push_back(e.path());
            }
        }
        return found;
    }
};

LauncherTree& TheTree() {
    static LauncherTree tree;
    return tree;
}

bool IsDosProgram(const std::string& host) {
    std::error_code error;
    if (!fs::is_regular_file(host, error)) {
        return false;
    }
    std::FILE* f = std::fopen(host.c_str(), "rb");
    Check(f != nullptr, "cannot read a target", Quote(host));
    const fuzz::Bytes bytes = fuzz::ReadRest(f);
    std::fclose(f);
    const std::string head(bytes.begin(), bytes.end());
    return dosbox::Classify(head, bytes.size(), host) != dosbox::DosFormat::NONE;
}

std::string HostOf(const std::string& path) {
    std::string host;
    Check(drives::ResolveHostPath(path.c_str(), host) == 0, "cannot resolve", Quote(path));
    return host;
}

void CheckLauncher(FuzzedDataProvider& in) {
    LauncherTree& tree = TheTree();
    tree.Clean();
    const int kind = in.ConsumeIntegralInRange(0, 2);
    const std::string target = kind == 0   ? "c:\\game\\moor.exe"
                               : kind == 1 ? "c:\\game\\tool.sh"
                                           : "c:\\game\\" + Text(in, 30);
    const std::string arguments = Text(in, 60);
    const std::string description = Text(in, 30);
    // Every path stays on c:, which no name can climb out of.
    const std::string working = in.ConsumeBool()   ? "c:\\game"
                                : in.ConsumeBool() ? ""
                                                   : "c:\\" + Text(in, 30);
    const std::string icon = in.ConsumeBool() ? "" : "c:\\" + Text(in, 20);
    const std::string linkName = Text(in, 30);
    const std::string linkFile = "c:\\links\\" + linkName;

    win32::tcShellLink link;
    link.target = target.c_str();
    link.arguments = arguments.c_str();
    link.description = description.c_str();
    link.workingDirectory = working.c_str();
    link.iconFile = icon.c_str();
    if (!win32::SaveShellLink(link, linkFile.c_str())) {
        return;
    }
    const std::string context = "link " + Quote(linkFile) + ", target " + Quote(target) +
                                ", arguments " + Quote(arguments) + ", working directory " +
                                Quote(working);
    const std::vector<fs::path> launchers = tree.Launchers();
    Check(launchers.size() == 1, "SaveShellLink: not one launcher written", context);
    std::FILE* f = std::fopen(launchers[0].c_str(), "rb");
    Check(f != nullptr, "cannot read the launcher");
    const fuzz::Bytes bytes = fuzz::ReadRest(f);
    std::fclose(f);
    const std::string text(bytes.begin(), bytes.end());
    Check(IsUtf8(text), "launcher: not UTF-8", context);
    const std::vector<std::string> lines = Lines(text, "\n", "launcher");
    Check(!lines.empty() && lines[0] == "[Desktop Entry]", "launcher: no group header", context);

    std::map<std::string, std::string> values;
    static const char* const KEYS[] = {"Type", "Version", "Name",     "Comment",   "Exec",
                                       "Path", "Icon",    "Terminal", "Categories"};
    for (std::size_t i = 1; i < lines.size(); ++i) {
        const std::size_t equals = lines[i].find('=');
        Check(equals != std::string::npos, "launcher: a line that is no key", Quote(lines[i]));
        const std::string key = lines[i].substr(0, equals);
        Check(std::find(std::begin(KEYS), std::end(KEYS), key) != std::end(KEYS),
              "launcher: an unknown key", Quote(lines[i]) + "; " + context);
        Check(values.count(key) == 0, "launcher: a key twice", Quote(key) + "; " + context);
        const std::optional<std::string> value = UnescapeValue(lines[i].substr(equals + 1));
        Check(value.has_value(), "launcher: a bad escape", Quote(lines[i]));
        values[key] = *value;
    }
    for (const char* key : {"Type", "Name", "Exec", "Terminal"}) {
        Check(values.count(key) == 1, "launcher: a key is missing", key);
    }
    const std::size_t cut = linkName.find_last_of("\\/");
    const std::string name = cut == std::string::npos ? linkName : linkName.substr(cut + 1);
    Check(values["Name"] == name, "launcher: Name is not the link's name",
          Quote(values["Name"]) + "; " + context);
    if (!description.empty() && description != name) {
        Check(values["Comment"] == description, "launcher: Comment is not the description",
              context);
    }
    if (!working.empty()) {
        Check(values["Path"] == HostOf(working), "launcher: Path is not the working directory",
              Quote(values["Path"]) + "; " + context);
    }
    if (!icon.empty()) {
        Check(values["Icon"] == HostOf(icon), "launcher: Icon is not the icon file", context);
    }

    std::string why;
    const std::optional<std::vector<std::string>> argv = ParseExec(values["Exec"], why);
    Check(argv.has_value(), "launcher: Exec does not parse", why + ": " + Quote(values["Exec"]));
    std::vector<std::string> expected;
    if (IsDosProgram(HostOf(target))) {
        const std::string start = working.empty() ? HostOf("c:\\game") : HostOf(working);
        std::string runner = dosrun::FindRunner();
        expected = dosbox::LauncherArguments(runner.empty() ? "dosbox" : runner,
                                             start + "/" + dosbox::GAME_CONFIG);
        Check(fs::is_regular_file(expected.back()),
              "launcher: the game's configuration is not beside it", context);
    } else {
        expected = {HostOf(target)};
        for (const std::string& arg : SplitLinkArguments(arguments)) {
            expected.push_back(arg);
        }
    }
    Check(*argv == expected, "launcher: Exec parses to other arguments",
          Quote(values["Exec"]) + "; " + context);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    FuzzedDataProvider in(data, size);
    if (in.ConsumeBool()) {
        CheckSession(in);
    } else {
        CheckLauncher(in);
    }
    return 0;
}
