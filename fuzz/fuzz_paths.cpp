// Fuzz target: the DOS path mapper and the case-blind lookup.
//
// The input is taken as a DOS path, a host path, a mountinfo text and a drive setting at once:
// - SplitDosPath gives plain names that split again to the same name;
// - a DOS path mapped to the host and named back (HostToDos) maps to the same host path again,
//   and so does a host path without empty, "." or ".." names;
// - the optical mounts of a mountinfo text and the settings make a table of absolute roots;
// - crt::fopen of the path on drive c:, a small scratch tree with names in several cases,
//   opens one of the files a case-blind walk can reach (an exact name winning), or fails when
//   one of those walks fails; never anything outside the tree.
#include "fuzz/fuzz_support.h"
#include "platform/crt.h"
#include "platform/drives.h"

#include <cerrno>
#include <filesystem>
#include <map>
#include <set>
#include <string>
#include <strings.h>
#include <sys/stat.h>
#include <vector>

namespace {

namespace fs = std::filesystem;
using fuzz::Check;
using fuzz::Quote;

constexpr std::size_t MAX_DOS_PATH = 259;

const char* const CWDS[] = {"c:\\halven", "C:\\", "d:\\install\\sound", "e:\\x", "z:\\"};

drives::tcDriveTable FixedTable() {
    drives::tcDriveTable table;
    table.Set('c', "/home/u", false);
    table.Set('d', "/media/cdrom", true);
    table.Set('e', "/home/u/games/", false); // inside c:, and given with a trailing slash
    table.Set('z', "/", false);
    return table;
}

std::string Join(const drives::tcDosName& name) {
    std::string text(1, name.drive);
    for (const std::string& c : name.components) {
        text += "|" + c;
    }
    return Quote(text);
}

void CheckSplit(std::string_view cwd, std::string_view path) {
    drives::tcDosName name;
    if (drives::SplitDosPath(cwd, path, name) != 0) {
        return;
    }
    const std::string context = "cwd " + std::string(cwd) + ", path " + Quote(path);
    Check(name.drive >= 'a' && name.drive <= 'z', "SplitDosPath: no drive letter", context);
    for (const std::string& c : name.components) {
        Check(!c.empty() && c != "." && c != ".." && c.find_first_of("\\/") == std::string::npos,
              "SplitDosPath: a name that is not plain", context + ": " + Quote(c));
    }
    const std::string text = drives::DosText(name);
    drives::tcDosName again;
    const int error = drives::SplitDosPath(cwd, text, again);
    if (error == ENAMETOOLONG && text.size() > MAX_DOS_PATH) {
        return;
    }
    Check(error == 0 && again.drive == name.drive && again.components == name.components,
          "SplitDosPath: its own DosText splits differently",
          context + ": " + Join(name) + " as " + Quote(text) + " gives " + Join(again));
}

/// host -> DOS -> host gives host again (and the DOS name fits, else it is refused as too long).
void CheckHostRoundTrip(const drives::tcDriveTable& table, const std::string& host,
                        const std::string& context) {
    std::string dos;
    const int error = drives::HostToDos(table, host, dos);
    // No DOS name can carry a backslash of a host name; such a path is refused, not renamed.
    if (error == EINVAL && host.find('\\') != std::string::npos) {
        return;
    }
    Check(error == 0, "HostToDos: refused a host path the root drive covers",
          context + ": " + Quote(host) + ", error " + std::to_string(error));
    for (const char* cwd : CWDS) {
        std::string back;
        const int again = drives::DosToHost(table, cwd, dos, back);
        if (again == ENAMETOOLONG && dos.size() > MAX_DOS_PATH) {
            return;
        }
        Check(again == 0 && back == host, "HostToDos then DosToHost: another host path",
              context + ": " + Quote(host) + " named " + Quote(dos) + " maps to " + Quote(back) +
                  " (error " + std::to_string(again) + ", cwd " + cwd + ")");
    }
}

bool IsPlainHostPath(std::string_view host) {
    if (host.empty() || host[0] != '/') {
        return false;
    }
    if (host == "/") {
        return true;
    }
    for (std::size_t pos = 1; pos <= host.size();) {
        const std::size_t end = std::min(host.find('/', pos), host.size());
        const std::string_view name = host.substr(pos, end - pos);
        if (name.empty() || name == "." || name == "..") {
            return false;
        }
        pos = end + 1;
    }
    return true;
}

void CheckMapping(const drives::tcDriveTable& table, std::string_view path) {
    for (const char* cwd : CWDS) {
        std::string host;
        if (drives::DosToHost(table, cwd, path, host) != 0 || path[0] == '/') {
            continue;
        }
        CheckHostRoundTrip(table, host, std::string("DOS path ") + Quote(path) + ", cwd " + cwd);
    }
    if (IsPlainHostPath(path)) {
        CheckHostRoundTrip(table, std::string(path), "host path");
    }
}

void CheckTable(std::string_view text) {
    const std::vector<std::string> mounts = drives::ParseOpticalMounts(text);
    drives::tcDriveSources sources;
    sources.home = "/home/u";
    sources.opticalMounts = mounts;
    sources.settings = {{'d', std::string(text)}, {'q', "/srv/q:cdrom"}, {'7', "/x"}};
    const drives::tcDriveTable table = drives::BuildDriveTable(sources);
    std::set<std::string> cdRoots;
    for (const drives::tcDrive& drive : table.List()) {
        const std::string& root = drive.root;
        Check(!root.empty() && root[0] == '/' && (root == "/" || root.back() != '/'),
              "BuildDriveTable: a root that is not absolute and trimmed", Quote(root));
        Check(table.Find(drive.letter) != nullptr && table.Find(drive.letter)->root == root,
              "BuildDriveTable: List and Find disagree");
        if (drive.cdrom) {
            cdRoots.insert(root);
        }
    }
    Check(table.Find('z') != nullptr && table.Find('q') != nullptr && table.Find('q')->cdrom,
          "BuildDriveTable: lost z: or a setting");
    const auto setting = drives::ParseDriveSetting(text);
    if (setting) {
        Check(!setting->root.empty() && setting->root[0] == '/',
              "ParseDriveSetting: accepted a relative directory", Quote(text));
        Check(table.Find('d') != nullptr && table.Find('d')->cdrom == setting->cdrom,
              "BuildDriveTable: a usable setting did not map its letter", Quote(text));
    }
    // Every absolute mount has a CD letter, unless the letters ran out.
    for (const std::string& mount : mounts) {
        if (mount.empty() || mount[0] != '/') {
            continue;
        }
        std::string trimmed = mount;
        while (trimmed.size() > 1 && trimmed.back() == '/') {
            trimmed.pop_back();
        }
        Check(cdRoots.count(trimmed) != 0 || table.FirstFree('d') == 0,
              "BuildDriveTable: a mount got no letter", Quote(mount));
    }
}

// ---------------------------------------------------------------------------------------------
// The case-blind lookup.

/// The scratch tree: names that differ only in case, beside names that exist only once.
const char* const TREE_FILES[] = {
    "Halven/Vault2/Packed.Dat",
    "Halven/README",
    "HALVEN/VAULT2/PACKED.DAT",
    "HALVEN/Read Me.txt",
    "halven/vault2/z.cfg",
    "SETUP.EXE",
    "setup.exe",
    "MixedCase.Txt",
    "a",
    "Sound/Setup.Exe",
    "Sound/.hidden",
    "x.y.z/dot..name",
};

struct LookupTree {
    fuzz::ScratchDir dir{"hm-fuzz-paths"};
    std::map<ino_t, std::string> files; ///< inode -> name in the tree

    LookupTree() {
        for (const char* name : TREE_FILES) {
            const fs::path p = dir.Path() / name;
            fs::create_directories(p.parent_path());
            fuzz::WriteFile(p, reinterpret_cast<const std::uint8_t*>(name), 1);
            struct stat info {};
            Check(::stat(p.c_str(), &info) == 0, "cannot stat a scratch file");
            files[info.st_ino] = name;
        }
        for (char letter = 'a'; letter <= 'z'; ++letter) {
            drives::ClearDrive(letter);
        }
        Check(drives::SetDrive('c', dir.Path().c_str(), false), "cannot map drive c:");
        Check(crt::chdir("c:\\halven") == 0, "cannot change to c:\\halven");
    }
};

LookupTree& TheTree() {
    static LookupTree tree;
    return tree;
}

/// What opening the components below dir can give: the names of files in the tree, and ""
/// for a failure. At each step an exact name wins; without one, any entry matching without
/// regard to ASCII case may be taken.
void Walk(const fs::path& dir, const std::string& rel, const std::vector<std::string>& names,
          std::size_t at, std::set<std::string>& outcomes) {
    if (at == names.size()) {
        std::error_code error;
        if (fs::is_regular_file(dir, error)) {
            outcomes.insert(rel);
        } else {
            // Opening a directory for reading may succeed or fail.
            outcomes.insert("<directory>");
            outcomes.insert("");
        }
        return;
    }
    std::error_code error;
    if (!fs::is_directory(dir, error)) {
        outcomes.insert("");
        return;
    }
    const std::string& name = names[at];
    std::vector<std::string> matches;
    for (const fs::directory_entry& e : fs::directory_iterator(dir)) {
        const std::string entry = e.path().filename().string();
        if (entry == name) {
            matches = {entry};
            break;
        }
        if (strcasecmp(entry.c_str(), name.c_str()) == 0) {
            matches.push_back(entry);
        }
    }
    if (matches.empty()) {
        outcomes.insert("");
    }
    for (const std::string& m : matches) {
        Walk(dir / m, rel.empty() ? m : rel + "/" + m, names, at + 1, outcomes);
    }
}

void CheckLookup(std::string_view path) {
    if (path.empty() || path[0] == '/') {
        return; // host paths name the host's own files
    }
    LookupTree& tree = TheTree();
    std::set<std::string> outcomes;
    drives::tcDosName name;
    if (drives::SplitDosPath("c:\\halven", path, name) != 0 || name.drive != 'c') {
        outcomes.insert("");
    } else {
        Walk(tree.dir.Path(), "", name.components, 0, outcomes);
    }
    const std::string text(path);
    std::FILE* f = crt::fopen(text.c_str(), "rb");
    std::string got;
    if (f != nullptr) {
        struct stat info {};
        Check(::fstat(::fileno(f), &info) == 0, "cannot stat an opened file");
        std::fclose(f);
        const auto it = tree.files.find(info.st_ino);
        got = it != tree.files.end() ? it->second : "<directory>";
        Check(it != tree.files.end() || S_ISDIR(info.st_mode),
              "crt::fopen: opened something outside the scratch tree", Quote(path));
    }
    std::string expected;
    for (const std::string& o : outcomes) {
        expected += " " + (o.empty() ? std::string("<fails>") : Quote(o));
    }
    Check(outcomes.count(got) != 0, "crt::fopen: case-blind lookup found the wrong file",
          Quote(path) + " opened " + (got.empty() ? "nothing" : Quote(got)) + ", expected one of" +
              expected);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view input(reinterpret_cast<const char*>(data), size);
    CheckTable(input);
    static const drives::tcDriveTable table = FixedTable();
    const std::string_view path = input.substr(0, input.find('\0'));
    for (const char* cwd : CWDS) {
        CheckSplit(cwd, path);
    }
    if (!path.empty()) {
        CheckMapping(table, path);
    }
    CheckLookup(path);
    return 0;
}
