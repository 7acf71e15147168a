// The C run-time extras the program was written against, over DOS paths and drive letters.
#pragma once

#include "platform/drives.h"

#include <cstdint>
#include <cstdio>
#include <string>
#ifdef _WIN32
#include <process.h>
#endif

namespace crt {

/// Size of every fixed path buffer: drives::MAX_DOS_PATH characters and the terminator.
constexpr int MAX_PATH_BUFFER = static_cast<int>(drives::MAX_DOS_PATH) + 1;

/// Opens a file by DOS path ("c:\halven\z.cfg", "z.cfg", "..\data") or host path ("/tmp/x").
/// Existing components are found without regard to case (an exact match wins); a new file is
/// created with its name as given. Modes are the C ones ("r", "w", "a", optional "+") with "b"
/// for byte-exact binary and "t" (or neither) for DOS text: "\n" is written as CR LF and CR LF
/// reads back as "\n"; ftell and fseek on a text stream use file-byte positions. The result is a
/// real stream owned by the caller (close it with fclose), or null with errno set: ENOENT for a
/// missing file, an empty path or an unmapped drive, ENAMETOOLONG for a path over
/// drives::MAX_DOS_PATH characters, EINVAL for a null path or a null, empty or unknown mode.
/// Opening never waits: a FIFO opens at once for reading (a read without a writer finds the
/// end), and for writing fails with ENXIO while nobody reads it; the stream itself then waits
/// for data as usual.
FILE* fopen(const char* path, const char* mode);

/// The length in bytes of the regular file open as the binary stream `stream` (from fopen),
/// 64-bit whatever the size of long; the stream's position does not move. -1 with errno EISDIR
/// for a directory, ESPIPE for anything else that is not a regular file (a pipe, FIFO, socket or
/// device), EBADF for a null or text-mode stream.
std::int64_t filelengthi64(FILE* stream);

/// Moves up to `length` bytes from the position of `input` to the position of `output` inside
/// the system (copy_file_range), without passing them through the program; both positions
/// advance by the count moved. What either stream buffered is handed on first (fflush), so
/// fread and fwrite may come before and after. Answers the count (short of `length` only when
/// the next call moves nothing), 0 with errno 0 at the end of input, or -1 with errno when the
/// system cannot move these bytes: EBADF when a stream has no descriptor of its own (a text
/// stream, a CD image file's in raw 2352-byte sectors; one whose image holds plain 2048-byte
/// sectors moves from the image's own file, never past its end), EINVAL for a null stream, a
/// length below 1 or an input that is no regular file, ENOTSUP when the input takes fewer disk
/// blocks than its length (it has holes, which a move would fill), EXDEV, EINVAL or EOPNOTSUPP
/// when the kernel or a file system refuses the move, and any read or write fault (EIO,
/// ENOSPC). After any answer the caller may move the rest itself (fread, fwrite) from where the
/// streams stand; a fault then shows again.
std::int64_t copychunk(FILE* input, FILE* output, std::int64_t length);

/// Makes the directory the current one. The current directory is kept in DOS form (for getcwd)
/// and the process's own directory follows it, so started programs inherit it. 0 on success;
/// -1 with errno (ENOENT, ENOTDIR, ENAMETOOLONG, EINVAL for null or empty) on failure.
int chdir(const char* path);

/// Writes the DOS name of the current directory ("c:\halven", "d:\") into buf, which holds
/// maxlen characters including the terminator. The name is formed by the drive whose root is the
/// longest prefix of the process's directory; a drive root keeps its backslash, other
/// directories have none at the end. Returns buf, or null with errno ENAMETOOLONG when the name
/// does not fit (buf is then left empty), EINVAL for a null buf or maxlen < 1.
char* getcwd(char* buf, int maxlen);

/// Creates one directory (its parent must exist), with its last name as given. 0 on success;
/// -1 with errno (EEXIST, ENOENT, ENAMETOOLONG, EINVAL) on failure.
int mkdir(const char* path);

/// Removes one file. 0 on success; -1 with errno on failure.
int remove(const char* path);

/// Removes one empty directory. 0 on success; -1 with errno on failure.
int rmdir(const char* path);

/// Creates a new, empty file beside `path` (a DOS or host path; the file itself need not exist)
/// that is to take its place through replacefile, and opens it in `mode` ("wb", "wt", as for
/// fopen). The name is path's own with a unique suffix, the file is created exclusively (never
/// through an existing name or link) and only its owner may read or write it until
/// replacefile. tempPath receives its host path, for replacefile or remove. The result is owned
/// by the caller, or null with errno (as fopen; EISDIR when path names a directory, EINVAL when
/// it names something else that is neither a file nor a link, or for a mode that does not start
/// with 'w').
FILE* opentemp(const char* path, const char* mode, std::string& tempPath);

/// Puts the closed file tempPath (made by opentemp) in the place of `path` in one step: when
/// `path` exists, the new data is written to the disk first (fsync), so that the old file is
/// never lost to a new one not yet written; the new file gets the permission bits of the
/// regular file that `path` names (a new file's default when there is none, or when `path` is a
/// link), and it is renamed over `path`. An existing `path` is replaced only by that rename, so
/// until then it is untouched, and a link named `path` is replaced itself, never the file it points
/// to. 0 on success; -1 with errno on failure (EISDIR and EINVAL as for opentemp), after removing
/// tempPath.
int replacefile(const char* tempPath, const char* path);

/// As opentemp, for a writer that keeps the stream open until committemp puts the file in place.
/// Where `path` names nothing, the mode is binary and the host can make a file without a name in
/// the target's directory (Linux's O_TMPFILE, where the file system allows it), the new file has
/// no name at all until committemp gives it `path`'s: it never shows in the directory while it
/// is written, it vanishes by itself when the stream is closed without committemp, and since no
/// one can reach it by name it has a new file's permission bits from the start. tempPath is
/// then empty. Otherwise the file is opentemp's, named beside `path`, and tempPath is its host
/// path, as from opentemp. Errors as for opentemp.
FILE* opentempstream(const char* path, const char* mode, std::string& tempPath);

/// Puts the file open as `stream` (from opentempstream, with the tempPath it gave) in the place
/// of `path` and closes the stream. A named file is closed and put in place by replacefile. An
/// unnamed one gets `path` as its name in one step (a link) while `path` still names nothing;
/// where something took the name since, or the host refuses the link, its bytes go to a named
/// file beside `path` that replacefile puts in place, so an existing file is still replaced only
/// once the new data is on the disk. 0 on success; -1 with errno on failure (as replacefile;
/// also any fault the stream shows when it is flushed or closed), after which the new file is
/// gone and `path` is as it was.
int committemp(FILE* stream, const char* tempPath, const char* path);

/// Lets go of what opentempstream keeps on this thread from one new file to the next (the
/// directory it wrote into last): for a writer that is done, so that the program holds nothing
/// open in the tree it wrote, which would keep its file system from being unmounted.
void closetempdir();

/// Directory-entry attribute: the entry is a directory.
constexpr unsigned A_SUBDIR = 0x10;
/// Directory-entry attribute: an ordinary file.
constexpr unsigned A_NORMAL = 0x00;
/// Directory-entry attribute: the file is read-only (no write permission for the owner).
constexpr unsigned A_RDONLY = 0x01;
/// Directory-entry attribute: neither a file nor a directory but a FIFO, socket or device node
/// (also through a link), which has no contents to copy.
constexpr unsigned A_DEVICE = 0x40;

/// One entry of a directory search.
struct finddata_t {
    unsigned attrib = 0;             ///< A_SUBDIR, A_DEVICE, A_RDONLY, else A_NORMAL
    std::int64_t time_create = -1;   ///< not kept by the host: -1
    std::int64_t time_access = 0;    ///< last access, seconds since 1970
    std::int64_t time_write = 0;     ///< last modification, seconds since 1970
    std::uint64_t size = 0;          ///< bytes; 0 for directories
    char name[MAX_PATH_BUFFER] = {}; ///< the name as it is on disk
};

/// Starts a search of one directory. The pattern is a directory path and a last component with
/// the DOS wildcards '*' and '?' ("d:\halven\*.*"), compared without regard to case; "*.*" and
/// "*" match every name. Entries come in the order the host gives them, "." and ".." included
/// (they carry A_SUBDIR). On success fills *data with the first entry and returns a handle for
/// findnext/findclose; -1 with errno ENOENT when the directory is missing or nothing matches,
/// ENAMETOOLONG for a pattern over drives::MAX_DOS_PATH characters, EINVAL for null arguments.
std::intptr_t findfirst(const char* pattern, finddata_t* data);

/// Fills *data with the next matching entry: 0, or -1 with errno ENOENT when there is none.
int findnext(std::intptr_t handle, finddata_t* data);

/// Ends a search and frees its handle: 0, or -1 with errno EINVAL for an unknown handle.
int findclose(std::intptr_t handle);

/// Composes a path into path (a buffer of MAX_PATH_BUFFER characters) the DOS way: the drive
/// letter with a colon (a colon is added when missing), the directory with a backslash added
/// when it ends in neither '\' nor '/', the file name, and the extension with a dot added when it
/// has none. Any part may be null or empty. Returns 0; when the result would exceed
/// drives::MAX_DOS_PATH characters, path is left empty and ENAMETOOLONG is returned (and put in
/// errno).
int makepath(char* path, const char* drive, const char* dir, const char* fname, const char* ext);

#ifdef _WIN32
// The Windows run-time's <process.h> (read above) has a macro of this name, of the same value.
#undef P_NOWAIT
#endif
/// Start mode of spawnve/spawnvpe: start the program and return at once with its handle.
constexpr int P_NOWAIT = 1;

/// Starts a program without waiting (mode P_NOWAIT; other modes fail with EINVAL). cmd is a DOS
/// or host path; argv is the null-terminated argument vector, handed to the program as it is
/// (no shell ever sees it joined into a command line); envp null means the child inherits the
/// environment. The child starts in the current directory. How the program is started:
/// - cmd names our own command interpreter ("cmd.exe" or "command.com", any case, with no
///   directory): the layer itself takes argv[1] "/c" and argv[2], the whole text naming one
///   program (DOS or host path; one pair of enclosing double quotes is dropped), and starts that
///   program by its content, as below; further arguments are passed on to it;
/// - an ELF executable is started directly (it needs its run bit); a "#!" script is run by the
///   interpreter its first line names (so it needs no run bit); a DOS program (a complete "MZ"
///   header, or any other file named ".com") runs in DOSBox (dosbox on PATH) with every drive
///   of the table mounted at its letter, the DOS current directory as its start directory and
///   argv[1...] as its command tail; the handle's exit code is then the DOS program's own (see
///   platform/dosbox.h); anything else fails with ENOEXEC.
/// Returns the process handle for win32::GetExitCodeProcess (a positive number), or -1 with
/// errno (ENOENT for a missing program or a DOS program without dosbox, ENOEXEC for an unknown
/// format or a DOS program whose file name is no DOS short name, EINVAL for a DOS command tail
/// holding < > | % or control characters or over 126 characters, ENAMETOOLONG).
std::intptr_t spawnve(int mode, const char* cmd, const char* const* argv, const char* const* envp);

/// As spawnve, but a cmd without a directory is also searched in the directories of PATH (host
/// paths) after the current directory.
std::intptr_t spawnvpe(int mode, const char* cmd, const char* const* argv, const char* const* envp);

/// The run-time's OS version word. Bit 0x8000 (set on the Windows 9x family) is always clear:
/// this layer behaves as the NT family.
unsigned osver();

/// Compares two texts without regard to ASCII letter case, as strcmp does otherwise: negative,
/// 0 or positive. Bytes above 127 compare by value.
int stricmp(const char* a, const char* b);

/// The multibyte-aware form of stricmp for the single-byte ANSI code page; same answers.
int mbsicmp(const unsigned char* a, const unsigned char* b);
/// Convenience overload of mbsicmp for plain char texts.
int mbsicmp(const char* a, const char* b);

} // namespace crt
