// The DOS drive table and the mapping between DOS paths and host paths.
#pragma once

#include <array>
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace drives {

/// The most characters a DOS path may hold. Every fixed path buffer holds this many and the
/// terminator (crt::MAX_PATH_BUFFER, win32::MAX_PATH).
inline constexpr std::size_t MAX_DOS_PATH = 259;

/// One mapped drive letter.
struct tcDrive {
    char letter = 0;    ///< 'a' to 'z'
    std::string root;   ///< absolute host directory, no trailing '/' except for "/" itself
    bool cdrom = false; ///< GetDriveTypeA answers DRIVE_CDROM for it
    std::string label;  ///< a CD's volume label as given by a setting; "" = found when mounted
};

/// The letters a: to z: and the host directories they stand for.
class tcDriveTable {
public:
    /// Maps letter (either case) to root; a root other than "/" loses its trailing slashes.
    /// False for a letter outside a to z or a root that is not absolute.
    bool Set(char letter, std::string root, bool cdrom, std::string label = {});
    /// Removes a letter's mapping.
    void Clear(char letter);
    /// The mapping of letter (either case), or null when it is unmapped.
    const tcDrive* Find(char letter) const;
    /// The first unmapped letter from `from` (either case) up to 'y', or 0 when there is none.
    char FirstFree(char from) const;
    /// Every mapping in letter order.
    std::vector<tcDrive> List() const;

private:
    std::array<std::optional<tcDrive>, 26> drives_;
};

/// Mount points of optical file systems (iso9660, udf, and FUSE image mounts: fuse.fuseiso and
/// any fuse type naming iso) in the order /proc/self/mountinfo lists them, with the octal escapes
/// of the field ("\040" for a blank) decoded. Malformed lines are skipped.
std::vector<std::string> ParseOpticalMounts(std::string_view mountinfo);

/// Decodes the octal escapes ("\040", "\011", "\012", "\134") of a mountinfo field.
std::string UnescapeMountField(std::string_view field);

/// The mount source (the device, or the image helper's name) of the optical mount at mountPoint
/// in a mountinfo text, escapes decoded; empty when mountPoint is no optical mount.
std::string OpticalMountSource(std::string_view mountinfo, std::string_view mountPoint);

/// The volume identifier of an ISO 9660 primary volume descriptor (the 2048 bytes of sector 16):
/// the 32 bytes at offset 40 without their trailing blanks; empty when sector is no primary
/// descriptor (type 1, "CD001", version 1).
std::string VolumeIdentifier(std::string_view sector);

/// A value of HMINSTALL_DRIVE_<L>: "DIR", "DIR:cdrom" or "DIR:cdrom:LABEL" (a CD with its volume
/// label). Null for an empty or relative DIR.
struct tcDriveSetting {
    std::string root;
    bool cdrom = false;
    std::string label;
};
std::optional<tcDriveSetting> ParseDriveSetting(std::string_view value);

/// What the start-up table is built from.
struct tcDriveSources {
    std::string home;                                   ///< c: unless a setting maps c:
    std::vector<std::pair<char, std::string>> settings; ///< letter and HMINSTALL_DRIVE_ value
    std::vector<std::string> opticalMounts;             ///< from ParseOpticalMounts
};

/// Builds the table: the settings first (they win), then c: = home and z: = "/" where no setting
/// maps them, then each optical mount not already mapped takes the next free letter from d:.
/// Settings with an unusable value are skipped.
tcDriveTable BuildDriveTable(const tcDriveSources& sources);

/// A DOS path taken apart: a drive letter and the directory names below its root, with "." and
/// ".." already applied.
struct tcDosName {
    char drive = 0;
    std::vector<std::string> components;
};

/// Takes a DOS path apart (0, or an errno value) against the current directory cwd (a DOS name such
/// as "c:\halven"). Drive letters in either case; '\' and '/' both separate and runs of them count
/// as one; "." is dropped and ".." removes the name before it but never climbs above the drive's
/// root. A path with a drive and no separator after it ("d:x") is relative to cwd when cwd is on
/// that drive, else to the drive's root; a path starting with a separator is rooted on cwd's drive.
/// Fails with ENOENT for an empty path, EINVAL for a path starting with '/' (a host path, see
/// DosToHost) or a cwd without a drive, ENAMETOOLONG for a path over MAX_DOS_PATH characters.
int SplitDosPath(std::string_view cwd, std::string_view path, tcDosName& out);

/// The DOS text of a name: "c:\" for a root, "c:\halven\vault2" otherwise (no trailing '\').
std::string DosText(const tcDosName& name);

/// Maps a DOS path to a host path (no case lookup; names as written): 0 or an errno value. A path
/// beginning with '/' is a host path and is returned as it stands. Fails as SplitDosPath, and with
/// ENOENT when the drive is not in the table.
int DosToHost(const tcDriveTable& table, std::string_view cwd, std::string_view path,
              std::string& host);

/// The DOS name of an absolute host path by the drive whose root is the longest prefix (whole
/// names only; the lowest letter among equal roots), e.g. "/home/u/halven" -> "c:\halven" when c:
/// is /home/u. ENOENT when no drive covers it or the path is not absolute; EINVAL when it holds a
/// backslash, which no DOS name can carry.
int HostToDos(const tcDriveTable& table, std::string_view host, std::string& dos);

// The live table of this process, read once at start-up from the environment
// (HMINSTALL_DRIVE_<L>, HOME) and /proc/self/mountinfo, and the process's DOS current directory.

/// The process's drive table.
const tcDriveTable& Table();

/// Maps a host directory (made absolute), or a CD image file (.iso, .cue, .bin, .img; see
/// platform/posix/cd_image.h), to the first free letter from d: as a CD drive, so that the CD
/// search finds it. A directory or image that a CD drive already stands for (links resolved on
/// both sides) keeps that drive's letter. The letter, or 0 when none is free, the directory does
/// not exist or the image cannot be read (CdImageFault says why).
char MapCdDrive(const char* hostDir);

/// Why hostPath cannot be a CD drive as an image file, naming the path as given and the fault
/// ("/x/game.iso: the image is truncated: ..."): an image that cannot be read, anything there
/// that is neither a directory nor a regular file, a link whose target cannot be opened, and
/// nothing at all under a name with an image's ending. "" when it can, and for a directory or
/// nothing at all under any other name.
std::string CdImageFault(const char* hostPath);

/// Maps or overrides one letter at run time (tests, the unattended command line). False for a
/// bad letter or a directory that does not exist. The DOS current directory keeps its name: after
/// remapping its drive, chdir again.
bool SetDrive(char letter, const char* hostDir, bool cdrom);

/// Removes one letter's mapping at run time.
void ClearDrive(char letter);

/// A name DOS can use as it stands: 1 to 8 characters, optionally a dot and 1 to 3 more, ASCII
/// letters, digits and _ - ~ ! # $ @ ( ) { } ' only (so no blank). "." and ".." are not names.
bool IsDosShortName(std::string_view name);

/// The letter DOSBox keeps for its own drive: a DOS program never reaches a host path through it.
constexpr char DOSBOX_OWN_LETTER = 'z';

/// Gives a host folder (absolute; it need not exist yet) a drive letter of its own, the first
/// free one from e:, as MapCdDrive does for a CD folder. The letter's root is the nearest
/// existing directory above the folder, so dosPath ("e:\halven" for /opt/games/halven) names the
/// folder itself below that root. The letter, or 0 when the path is not absolute, holds a
/// backslash, is the root itself, or no letter is free.
char MapFolderDrive(const char* hostPath, std::string& dosPath);

/// Resolves a DOS or host path to the host path that the file operations use: mapped by the
/// table against the DOS current directory, existing components looked up without regard to
/// case (an exact match wins), the rest kept as written. 0, or an errno value as DosToHost.
int ResolveHostPath(const char* path, std::string& host);

/// The DOS name of a host path, as getcwd names directories; writes at most size - 1 characters
/// and the terminator. 0, or ENOENT (not covered, not absolute), ENAMETOOLONG (does not fit).
int HostToDosPath(const char* hostPath, char* out, std::size_t size);

} // namespace drives
