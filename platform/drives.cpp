// The drive table and the DOS <-> host path mapping; no system calls (the live table is reached
// only through the layer's own operations).
#include "platform/drives.h"

#include <cctype>
#include <cerrno>

namespace drives {
namespace {

// Gives 0 to 25 for a letter of either case and -1 for anything else, so callers test the sign
// before they index drives_.
int LetterIndex(char letter) {
    const int c = std::tolower(static_cast<unsigned char>(letter));
    return (c >= 'a' && c <= 'z') ? c - 'a' : -1;
}

bool IsSeparator(char c) {
    return c == '\\' || c == '/';
}

// Checks just the first two characters, so "c:halven", a path relative to the drive's current
// directory, passes as well. Callers that need a path from the root test the third character
// themselves.
bool HasDrivePrefix(std::string_view path) {
    return path.size() >= 2 && path[1] == ':' && LetterIndex(path[0]) >= 0;
}

// Applies the names of text to components: runs of separators give no empty name, "." is
// dropped, ".." removes the last name and stops at the root.
void AppendComponents(std::string_view text, std::vector<std::string>& components) {
    // Works on what components already holds, so ".." in text can remove a name that came from the
    // current directory: {games} and "..\halven\" give {halven}.
    std::size_t pos = 0;
    while (pos < text.size()) {
        while (pos < text.size() && IsSeparator(text[pos]))
            ++pos;
        std::size_t end = pos;
        while (end < text.size() && !IsSeparator(text[end]))
            ++end;
        const std::string_view name = text.substr(pos, end - pos);
        pos = end;
        // The name is empty when text ends in separators.
        if (name.empty() || name == ".")
            continue;
        if (name == "..") {
            if (!components.empty())
                components.pop_back();
            continue;
        }
        components.emplace_back(name);
    }
}

bool IsOpticalFsType(std::string_view type) {
    if (type == "iso9660" || type == "udf")
        return true;
    // substr stops at the end of a shorter type, so this needs no length check. The dot matters:
    // "fuseblk", used for ordinary disks, is not taken as an image mount.
    if (type.substr(0, 5) != "fuse.")
        return false;
    // FUSE image mounts: fuseiso, and helpers such as fuse.archivemount-iso or fuse.iso9660.
    return type.find("iso") != std::string_view::npos || type.find("udf") != std::string_view::npos;
}

// The fields are views into line and are valid only as long as its text is. Splitting at blanks is
// enough for mountinfo, because a blank inside a path is written there as \040.
std::vector<std::string_view> SplitFields(std::string_view line) {
    std::vector<std::string_view> fields;
    std::size_t pos = 0;
    while (pos < line.size()) {
        while (pos < line.size() && line[pos] == ' ')
            ++pos;
        std::size_t end = pos;
        while (end < line.size() && line[end] != ' ')
            ++end;
        if (end > pos)
            fields.push_back(line.substr(pos, end - pos));
        pos = end;
    }
    return fields;
}

// A host directory a letter can stand for: an absolute path ("/media/cd"; on Windows also a
// drive's own directory, "D:\").
bool IsAbsoluteRoot(std::string_view root) {
#ifdef _WIN32
    // "D:" and "D:cd" are refused, because both depend on the drive's current directory.
    if (HasDrivePrefix(root) && root.size() > 2 && IsSeparator(root[2]))
        return true;
#endif
    return !root.empty() && root[0] == '/';
}

// Stored roots have no trailing separator except for a bare root: "/media/cd//" becomes
// "/media/cd" and "/" stays. HostToDos relies on this when it looks for a separator right after
// the root.
std::string TrimRoot(std::string root) {
#ifdef _WIN32
    if (HasDrivePrefix(root)) {
        // The first three characters, "D:\", are kept, since "D:" alone would mean another
        // directory.
        while (root.size() > 3 && IsSeparator(root.back()))
            root.pop_back();
        return root;
    }
#endif
    while (root.size() > 1 && root.back() == '/')
        root.pop_back();
    return root;
}

} // namespace

// Replaces whatever the letter stood for. On false, for a bad letter or a root that is not
// absolute, the table is unchanged. Whether the directory exists is not checked here.
bool tcDriveTable::Set(char letter, std::string root, bool cdrom, std::string label) {
    const int index = LetterIndex(letter);
    if (index < 0 || !IsAbsoluteRoot(root))
        return false;
    drives_[index] =
        tcDrive{static_cast<char>('a' + index), TrimRoot(std::move(root)), cdrom, std::move(label)};
    return true;
}

void tcDriveTable::Clear(char letter) {
    const int index = LetterIndex(letter);
    if (index >= 0)
        drives_[index].reset();
}

// The pointer leads into the table itself, so it must not be used after the letter is cleared or
// the table is gone.
const tcDrive* tcDriveTable::Find(char letter) const {
    const int index = LetterIndex(letter);
    if (index < 0 || !drives_[index])
        return nullptr;
    return &*drives_[index];
}

char tcDriveTable::FirstFree(char from) const {
    const int start = LetterIndex(from);
    if (start < 0)
        return 0;
    // The bound is 25, so the last index tried is 24, letter y; z is never handed out, even when
    // it is free.
    for (int index = start; index < 'y' - 'a' + 1; ++index) {
        if (!drives_[index])
            return static_cast<char>('a' + index);
    }
    return 0;
}

// Copies the drives in letter order. Callers may change the table while they walk the list, but
// must not keep pointers into a temporary list.
std::vector<tcDrive> tcDriveTable::List() const {
    std::vector<tcDrive> list;
    for (const auto& drive : drives_) {
        if (drive)
            list.push_back(*drive);
    }
    return list;
}

// Undoes the octal escapes of mountinfo: "\040" is 0 * 64 + 4 * 8 + 0 = 32, a blank. A backslash
// without three octal digits after it stays as it is.
std::string UnescapeMountField(std::string_view field) {
    std::string out;
    out.reserve(field.size());
    for (std::size_t i = 0; i < field.size(); ++i) {
        // All three digits must lie inside the field, so the last index read is i + 3.
        const bool octal = field[i] == '\\' && i + 3 < field.size();
        if (octal) {
            int value = 0;
            bool digits = true;
            for (std::size_t k = 1; k <= 3; ++k) {
                const char c = field[i + k];
                if (c < '0' || c > '7') {
                    digits = false;
                    break;
                }
                value = value * 8 + (c - '0');
            }
            // Three octal digits reach 511, but a byte ends at 255, so "\400" is kept as text.
            if (digits && value < 256) {
                out.push_back(static_cast<char>(value));
                // Skips the digits; the loop's own step passes the backslash.
                i += 3;
                continue;
            }
        }
        out.push_back(field[i]);
    }
    return out;
}

namespace {

struct tcOpticalMount {
    std::string mountPoint;
    std::optional<std::string> source; ///< none when the line ends at its file system type
};

// The optical mounts of a mountinfo text in its order, escapes decoded. A line: "id parent
// major:minor root mountpoint options [optional...] - fstype source superoptions"; the optional
// fields end at the lone "-". Malformed lines are skipped.
std::vector<tcOpticalMount> OpticalMounts(std::string_view mountinfo) {
    std::vector<tcOpticalMount> mounts;
    std::size_t pos = 0;
    while (pos < mountinfo.size()) {
        std::size_t end = mountinfo.find('\n', pos);
        if (end == std::string_view::npos)
            end = mountinfo.size();
        const std::vector<std::string_view> fields = SplitFields(mountinfo.substr(pos, end - pos));
        pos = end + 1;
        if (fields.size() < 8)
            continue;
        std::size_t dash = 6;
        while (dash < fields.size() && fields[dash] != "-")
            ++dash;
        if (dash + 1 >= fields.size() || !IsOpticalFsType(fields[dash + 1]))
            continue;
        tcOpticalMount mount{UnescapeMountField(fields[4]), std::nullopt};
        if (dash + 2 < fields.size())
            mount.source = UnescapeMountField(fields[dash + 2]);
        mounts.push_back(std::move(mount));
    }
    return mounts;
}

} // namespace

std::vector<std::string> ParseOpticalMounts(std::string_view mountinfo) {
    std::vector<std::string> mounts;
    for (tcOpticalMount& mount : OpticalMounts(mountinfo))
        mounts.push_back(std::move(mount.mountPoint));
    return mounts;
}

std::string OpticalMountSource(std::string_view mountinfo, std::string_view mountPoint) {
    for (const tcOpticalMount& mount : OpticalMounts(mountinfo)) {
        if (mount.source && mount.mountPoint == mountPoint)
            return *mount.source;
    }
    return {};
}

// ISO 9660 volume descriptor: type (1 = primary), "CD001", version 1; the volume identifier is
// d-characters padded with blanks.
std::string VolumeIdentifier(std::string_view sector) {
    constexpr std::size_t ID_OFFSET = 40;
    constexpr std::size_t ID_SIZE = 32;
    // The type is the byte value 1, not the digit '1'. The size is tested first because the later
    // tests index into the sector.
    if (sector.size() < ID_OFFSET + ID_SIZE || sector[0] != 1 || sector.substr(1, 5) != "CD001" ||
        sector[6] != 1)
        return {};
    std::string_view id = sector.substr(ID_OFFSET, ID_SIZE);
    // Zero bytes are trimmed like blanks, since some discs pad with them. Blanks inside the
    // identifier stay.
    while (!id.empty() && (id.back() == ' ' || id.back() == '\0'))
        id.remove_suffix(1);
    return std::string(id);
}

// Accepts "/dir", "/dir:cdrom" and "/dir:cdrom:LABEL"; nullopt when the directory does not begin
// with "/".
std::optional<tcDriveSetting> ParseDriveSetting(std::string_view value) {
    constexpr std::string_view CDROM_SUFFIX = ":cdrom";
    constexpr std::string_view CDROM_LABEL = ":cdrom:";
    tcDriveSetting setting;
    // The last mark counts, so a directory whose own name holds ":cdrom:" can still be given if a
    // mark follows it. The label may be empty, as in "/media/cd:cdrom:".
    if (const std::size_t at = value.rfind(CDROM_LABEL); at != std::string_view::npos && at > 0) {
        setting.cdrom = true;
        setting.label = std::string(value.substr(at + CDROM_LABEL.size()));
        value = value.substr(0, at);
    } else if (value.size() > CDROM_SUFFIX.size() &&
               value.substr(value.size() - CDROM_SUFFIX.size()) == CDROM_SUFFIX) {
        setting.cdrom = true;
        value.remove_suffix(CDROM_SUFFIX.size());
    }
    if (value.empty() || value[0] != '/')
        return std::nullopt;
    setting.root = TrimRoot(std::string(value));
    return setting;
}

// The order sets the precedence: the settings come first, the defaults for c and z fill in only
// where no setting took the letter, and the optical mounts get what is free from d to y.
tcDriveTable BuildDriveTable(const tcDriveSources& sources) {
    tcDriveTable table;
    for (const auto& [letter, value] : sources.settings) {
        if (const auto setting = ParseDriveSetting(value))
            table.Set(letter, setting->root, setting->cdrom, setting->label);
    }
    if (!table.Find('c') && !sources.home.empty())
        table.Set('c', sources.home, false);
    if (!table.Find('z'))
        table.Set('z', "/", false);
    for (const std::string& mount : sources.opticalMounts) {
        // A disc that a setting already maps as a CD gets no second letter. The list is read anew
        // for each mount, so a mount point listed twice is mapped once too. Roots are stored
        // trimmed, hence TrimRoot on the other side.
        bool mapped = false;
        for (const tcDrive& drive : table.List())
            mapped = mapped || (drive.cdrom && drive.root == TrimRoot(mount));
        const char letter = table.FirstFree('d');
        if (!mapped && letter != 0)
            table.Set(letter, mount, true);
    }
    return table;
}

// Resolves path against cwd without looking at any file system. cwd must begin with a drive letter
// even when path names its own. out is written on success only.
int SplitDosPath(std::string_view cwd, std::string_view path, tcDosName& out) {
    if (path.size() > MAX_DOS_PATH)
        return ENAMETOOLONG;
    if (path.empty())
        return ENOENT;
    if (path[0] == '/' || !HasDrivePrefix(cwd))
        return EINVAL;
    tcDosName name;
    name.drive = static_cast<char>(std::tolower(static_cast<unsigned char>(cwd[0])));
    std::string_view rest = path;
    if (HasDrivePrefix(path)) {
        const char drive = static_cast<char>(std::tolower(static_cast<unsigned char>(path[0])));
        rest.remove_prefix(2);
        const bool sameDrive = drive == name.drive;
        name.drive = drive;
        // No current directory is known for other drives. With cwd "c:\games", "c:halven" gives
        // c:\games\halven, but "d:halven" gives d:\halven.
        if (sameDrive && (rest.empty() || !IsSeparator(rest[0])))
            AppendComponents(cwd.substr(2), name.components);
    } else if (!IsSeparator(rest[0])) {
        AppendComponents(cwd.substr(2), name.components);
    }
    AppendComponents(rest, name.components);
    out = std::move(name);
    return 0;
}

std::string DosText(const tcDosName& name) {
    std::string text{name.drive, ':'};
    // A root needs its backslash, because "c:" alone means the current directory of c.
    if (name.components.empty())
        return text + '\\';
    for (const std::string& component : name.components)
        text += '\\' + component;
    return text;
}

int DosToHost(const tcDriveTable& table, std::string_view cwd, std::string_view path,
              std::string& host) {
    if (path.size() > MAX_DOS_PATH)
        return ENAMETOOLONG;
    // A path from "/" is already a host path and passes unchanged. This must come before
    // SplitDosPath, which answers EINVAL for it.
    if (!path.empty() && path[0] == '/') {
        host.assign(path);
        return 0;
    }
    tcDosName name;
    if (const int error = SplitDosPath(cwd, path, name))
        return error;
    const tcDrive* drive = table.Find(name.drive);
    if (!drive)
        return ENOENT;
    std::string text = drive->root;
    for (const std::string& component : name.components) {
        // The root "/" brings its own separator, while "/home/u" needs one; adding it blindly
        // would give "//media".
        if (text.back() != '/')
            text += '/';
        text += component;
    }
    host = std::move(text);
    return 0;
}

// Names the path on the drive with the longest root that covers it, so /media/cd/setup becomes
// d:\setup when d is /media/cd, even though z at "/" covers it as well.
int HostToDos(const tcDriveTable& table, std::string_view host, std::string& dos) {
#ifdef _WIN32
    // Windows paths are DOS paths: a path from a drive's root names itself.
    if (HasDrivePrefix(host) && host.size() > 2 && IsSeparator(host[2])) {
        tcDosName name;
        name.drive = static_cast<char>(std::tolower(static_cast<unsigned char>(host[0])));
        AppendComponents(host.substr(2), name.components);
        dos = DosText(name);
        return 0;
    }
#endif
    if (host.empty() || host[0] != '/')
        return ENOENT;
    // In a DOS name a backslash separates names, so a host name holding one would be named as
    // another directory.
    if (host.find('\\') != std::string_view::npos)
        return EINVAL;
    const tcDrive* best = nullptr;
    for (const tcDrive& drive : table.List()) {
        const std::string& root = drive.root;
        // The character after the root must be a separator or the end: "/media/cd" covers
        // "/media/cd/x" but not "/media/cdrom".
        const bool covers =
            root == "/" || (host.substr(0, root.size()) == root &&
                            (host.size() == root.size() || host[root.size()] == '/'));
        // Find is asked for the entry in the table because drive belongs to the temporary list,
        // which is gone after the loop, where best is still needed.
        if (covers && (!best || root.size() > best->root.size()))
            best = table.Find(drive.letter);
    }
    if (!best)
        return ENOENT;
    tcDosName name;
    name.drive = best->letter;
    AppendComponents(host.substr(best->root == "/" ? 0 : best->root.size()), name.components);
    dos = DosText(name);
    return 0;
}

bool IsDosShortName(std::string_view name) {
    constexpr std::string_view EXTRA = "_-~!#$@(){}'";
    const auto isNameChar = [&](char c) {
        return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
               EXTRA.find(c) != std::string_view::npos;
    };
    // Without a dot, npos makes base the whole name and extension empty. Splitting at the first
    // dot leaves a second one in the extension, where the character test refuses it.
    const std::size_t dot = name.find('.');
    const std::string_view base = name.substr(0, dot);
    const std::string_view extension =
        dot == std::string_view::npos ? std::string_view{} : name.substr(dot + 1);
    if (base.empty() || base.size() > 8 || extension.size() > 3)
        return false;
    if (dot != std::string_view::npos && extension.empty())
        return false; // "HALVEN." and "." itself
    for (const std::string_view part : {base, extension}) {
        for (const char c : part) {
            if (!isNameChar(c))
                return false; // a second dot lands here too
        }
    }
    return true;
}

// The live table is reached through SetDrive, so this stays free of system calls. The root is
// the nearest existing directory above the folder rather than the folder itself: the folder is
// usually created later by the install, and a drive can only stand for a directory that exists;
// mapping a parent also keeps the install folder a named folder ("e:\halven\") the way the game
// expects to live. Names above the root no longer reach DOS, so they need not be DOS names.
char MapFolderDrive(const char* hostPath, std::string& dosPath) {
    if (hostPath == nullptr || hostPath[0] != '/' ||
        std::string_view(hostPath).find('\\') != std::string_view::npos)
        return 0;
    std::vector<std::string> components;
    AppendComponents(hostPath, components);
    // Starts at e, which leaves d for a CD, the first letter BuildDriveTable tries for one.
    const char letter = Table().FirstFree('e');
    if (components.empty() || letter == 0)
        return 0;
    // below is the number of names that go into the root. It starts one short of all, so at least
    // one name stays on the DOS side. For "/home/u/halven/new" the roots tried are /home/u/halven,
    // /home/u, /home and "/"; if /home/u is the first that SetDrive accepts, dosPath becomes
    // "e:\halven\new".
    for (std::size_t below = components.size(); below-- > 0;) {
        std::string root = "/";
        for (std::size_t i = 0; i < below; ++i)
            root += (i == 0 ? "" : "/") + components[i];
        if (!SetDrive(letter, root.c_str(), false))
            continue;
        tcDosName name{letter,
                       {components.begin() + static_cast<std::ptrdiff_t>(below), components.end()}};
        dosPath = DosText(name);
        return letter;
    }
    // Not even "/" was accepted; dosPath is left as the caller passed it.
    return 0;
}

} // namespace drives
