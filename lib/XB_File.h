// File helpers: directories, path termination, streams, whole-file reads and writes, lines.
#ifndef HM_LIB_XB_FILE_H
#define HM_LIB_XB_FILE_H

#include <cstdio>
#include <string>

/// The only character that separates directory levels. A terminated path ends with it.
inline constexpr char PATH_SEPARATOR = '\\';

// Every path below is a DOS path ("c:\halven\z.cfg", "..\data", "d:\") or a host path ("/tmp"),
// handed to the platform layer, which maps drive letters and finds existing names without regard
// to case. Every failure records exactly one incident in g_errorRegistry before the answer,
// unless the contract says nothing is recorded.

/// Makes `path` the current directory. On failure records ERR_SYSTEM (sub-code errno)
/// "Directory '%s' is not valid!" with the path and returns false.
bool ChangeDirectory(const char* path);

/// True when `path` names a directory that can be entered; the current directory is the same
/// afterwards. A file, a missing or an empty path gives false with ChangeDirectory's incident.
/// From a current directory whose name does not fit a fixed path buffer, which could not be
/// come back to, nothing moves: the answer is whether a search finds the directory's own "."
/// entry (ChangeDirectory's incident when not). When the current directory cannot be read for
/// any other reason, records ERR_SYSTEM "Failed to retrieve the current directory!" and returns
/// false.
bool IsDirectory(const char* path);

/// True when the file can be opened for reading. An empty or null path gives false. Nothing is
/// recorded or logged.
bool FileExists(const char* path);

/// True when the file can be opened for appending in binary mode; a missing file is created
/// empty by the test. An empty or null path gives false. Nothing is recorded.
bool IsFileWritable(const char* path);

/// Fills `buffer` (which holds `size` bytes) with the current directory as a terminated path
/// ("c:\halven\", "d:\") of at most `size` - 2 characters plus the separator. Returns `buffer`.
/// When the directory cannot be read (its name is longer than `size` - 2 characters, or the
/// platform fails) the buffer holds ".\", the current directory in relative form, which is still
/// a terminated path; with `size` below 3 there is no room for that and the buffer is left empty
/// (nothing is written when `size` is below 1). Nothing is recorded.
char* GetWorkingDirectory(char* buffer, int size);

/// Makes sure every level of `path` exists, creating the missing ones one at a time, and answers
/// whether they all exist. The path is split at PATH_SEPARATOR (leading, trailing and repeated
/// separators make no empty levels; '/' is an ordinary character here). A first level that is a
/// drive ("c:") starts the walk at that drive's root ("c:\"); a path that begins with the
/// separator starts at the root of the current drive; any other path is walked from the current
/// directory. The current directory is restored before returning, on every path.
///
/// Each level is first entered with ChangeDirectory, so every level that has to be created
/// leaves one "Directory '%s' is not valid!" incident (with that level's name), also when the
/// whole call succeeds. A level that cannot be created records ERR_OPEN (sub-code the last OS
/// error) "Failed to create the directory '%s'!" with the level's name and gives false; so does
/// a level that exists as a file.
///
/// A null path gives false with nothing recorded; an empty path has no levels and gives true.
/// A path longer than drives::MAX_DOS_PATH characters is refused whole (nothing is created): it
/// records ERR_OVERFLOW "The path '%.100s...' is longer than %d characters!" and gives false.
/// When the current directory cannot be read, so that it could not be restored, nothing is
/// created: ERR_SYSTEM "Failed to retrieve the current directory!" and false.
bool CreateDirectoryPath(const char* path);

/// Opens a stream with the C `fopen` mode `mode` ("rb", "wt", ...; text mode is DOS text mode).
/// With a null or empty path or mode no open is attempted. On failure records ERR_SYSTEM
/// "Failed to open the file '%s' (mode was '%s')!" with the path and the mode and returns null.
/// On success writes "Opened file '%s' in mode '%s'..." to the program log. The caller owns the
/// stream and closes it with fclose.
FILE* OpenFileStream(const char* path, const char* mode);

/// Stores OpenFileStream(path, mode) in `*stream` (null on failure) and answers whether it is
/// not null.
bool OpenFileStreamInto(FILE** stream, const char* path, const char* mode);

/// ReadLine results.
inline constexpr int READLINE_LINE = 0;      ///< a whole line, ended by a line feed
inline constexpr int READLINE_TRUNCATED = 1; ///< the first `maximum` characters of a longer line
inline constexpr int READLINE_END = 2;       ///< input ended; the buffer holds the last line
inline constexpr int READLINE_FAILED = -1;   ///< already at the end, or a read error

/// Reads one line from `stream` into `buffer`, which holds `maximum` + 1 bytes, and terminates
/// it. Only the line feed ends a line; it is consumed and not stored. A carriage return is an
/// ordinary character: in binary mode it stays at the end of a CR LF line (text mode has already
/// folded the pair). With a null buffer the line is skipped. Results:
/// - 0: a whole line;
/// - 1: the line is longer: the buffer holds its first `maximum` characters, the log gets
///   "ReadLine() - Maximum string length %u reached!", and the rest of the line is what the next
///   call reads. A line of exactly `maximum` characters gives 1, then 0 with an empty buffer.
///   With `maximum` 0 nothing is stored: an empty line gives 0, any other gives 1 and leaves
///   the line in the stream;
/// - 2: the input ended; the buffer holds what came after the last line feed (maybe nothing);
/// - -1: the end-of-file indicator was already set on entry (ERR_READ "Could not read line,
///   already at the end of the file!", buffer untouched), or a read error (ERR_SYSTEM "Failed to
///   read line from file!").
/// The stream stays open in every case.
int ReadLine(FILE* stream, char* buffer, unsigned maximum);

/// Appends PATH_SEPARATOR to `path` unless it already ends with it; an empty path becomes the
/// separator alone. The buffer needs room for one more character. Returns `path`.
char* TerminatePath(char* path);

/// The same for a growable string: an empty string becomes "\". Returns `path`.
std::string& TerminatePath(std::string& path);

/// Copies the bytes of `source` to `destination` (created or emptied) in chunks of 60000 bytes.
/// Opening failures are OpenFileStream's incidents. A short write or a stream error, including
/// one that shows only when the destination is flushed at the end, records ERR_SYSTEM "Failed to
/// copy file '%s' to '%s'!" with both paths and gives false.
bool CopyFileContents(const char* source, const char* destination);

/// Stores the size in bytes of the file at `path` in `*size`. A file that cannot be opened
/// records ERR_SYSTEM "Could not open the file '%s'!" with the path; the other failures are
/// QueryStreamSize's.
bool QueryFileSize(long* size, const char* path);

/// Stores the size in bytes of `stream` in `*size`, leaving the stream's position where it was.
/// Failures record ERR_SYSTEM "Could not retrieve current position in file!", "Could not move
/// file position to end of file!" or "Could not move file position to previous location!".
bool QueryStreamSize(long* size, FILE* stream);

/// The size of the file at `path`, or 0 when QueryFileSize fails.
long FileSize(const char* path);

/// The size of `stream`, or 0 when QueryStreamSize fails.
long StreamSize(FILE* stream);

/// Reads the whole file at `path` ("rt" in text mode, else "rb") into a new block of size + 1
/// bytes that the caller owns and frees with FreeBlock (XB_Mem.h). `*count` receives the number
/// of bytes read, which in text mode can be below the file size because CR LF pairs are folded;
/// the text is terminated at index `*count` and at index size. `*buffer` and `*count` are null
/// and 0 on failure. A size that does not fit an allocation records ERR_MEMORY "Cannot read the
/// file '%s' as it's size exceeds the maximum allocation size!"; a stream error records
/// ERR_SYSTEM "Could not read the entire file '%s' (%u of %u bytes read)!". Running out of
/// memory raises the out-of-memory exception.
bool ReadWholeFile(char** buffer, unsigned* count, const char* path, bool textMode);

/// Reads at most `bufferSize` bytes of the file at `path` into the caller's `buffer`; `*count`
/// receives the number read. In text mode the text is terminated after the bytes read, and at
/// index n (the smaller of the file size and `bufferSize`) when n is below `bufferSize`, else at
/// index `bufferSize` - 1 over the last byte read; nothing is stored when `bufferSize` is 0. In
/// binary mode no terminator is stored. Failures as ReadWholeFile, with ERR_SYSTEM "Could not
/// read the file '%s' (%u of %u bytes read)!" for a stream error (the bytes read stay).
bool ReadFileInto(void* buffer, unsigned* count, const char* path, unsigned bufferSize,
                  bool textMode);

/// Writes `size` bytes of `data` to the file at `path` ("wt" in text mode, else "wb"; created or
/// emptied). A stream error, including one that shows only when the stream is flushed, records
/// ERR_SYSTEM "Failed to write to the file '%s' (only %u of %u bytes output)!" and gives false.
bool WriteWholeFile(const void* data, unsigned size, const char* path, bool textMode);

#endif
