// Z.CFG, the game's configuration file: a store of key/value lines read, edited and written back.
#ifndef HM_CONFIG_HMZCFG_H
#define HM_CONFIG_HMZCFG_H

#include <cstdarg>
#include <cstdio>
#include <string>

/// How many records the store holds.
constexpr int MAX_ZCFG_RECORDS = 32;

/// How many characters the library's line reader hands over at once (tcTextFile::ReadLine into
/// a buffer). Read takes whole lines of any length instead, so that no line is split.
constexpr int ZCFG_LINE_LENGTH = 292;

/// How many records CreateDefaults adds.
constexpr int ZCFG_DEFAULT_COUNT = 14;

/// One line of Z.CFG. Both texts are owned by the store (library allocator).
struct tcZCfgRecord {
    char* key = nullptr;   ///< never null while the record is in use; may be empty
    char* value = nullptr; ///< null when the line had no value
};

/// A C stream opened by path in one of the fopen modes, closed between uses. Every formatted
/// write is flushed at once, so a failure shows on the record that caused it. A file can also be
/// rewritten as a replacement: the text goes to a new file beside it, which takes the file's
/// place only once it is complete.
class tcTextFile {
public:
    tcTextFile() = default;
    tcTextFile(const tcTextFile&) = delete;
    tcTextFile& operator=(const tcTextFile&) = delete;
    /// Closes the stream.
    virtual ~tcTextFile();

    /// Closes the stream.
    virtual void Destroy();
    /// Closes the stream if one is open; afterwards IsOpen() is false. A replacement that was
    /// not committed is removed, and the file it was to replace stays as it was.
    virtual void Close();
    /// Closes any open stream, then opens `path` (a DOS or host path) in `mode` ("rt", "wt", ...)
    /// through OpenFileStreamInto, which logs the opening. False when it cannot be opened; the
    /// reason is then recorded in the error registry (ERR_SYSTEM with errno).
    virtual bool Open(const char* path, const char* mode);

    /// Closes any open stream, then creates the replacement of `path` beside it
    /// (crt::opentemp) and opens it in `mode` ("wt" or "wb"); `path` itself is not touched.
    /// False when it cannot be created (ERR_SYSTEM with errno, "Failed to create a new file
    /// beside '<path>' (<reason>)!").
    bool OpenReplacement(const char* path, const char* mode);
    /// Ends the replacement opened by OpenReplacement: flushes and closes the stream, then puts
    /// the new file in the place of the old one in one step (crt::replacefile: on the disk
    /// first, the old file's permission bits, a link replaced itself). False, with the new file
    /// removed and the old one untouched, when any step fails or no replacement is open
    /// (ERR_SYSTEM with errno, "Failed to replace the file '<path>' (<reason>)!").
    bool CommitReplacement();

    bool IsOpen() const { return stream != nullptr; }
    /// True when no stream is open or the stream's end-of-file indicator is set.
    bool AtEnd() const;
    /// One line of the open stream into `buffer` (`maximum` + 1 bytes): the status of the
    /// library's ReadLine: 0 a whole line, 1 the first `maximum` characters of a longer one,
    /// 2 the text after the last line feed, -1 failure (recorded). Only call it while open.
    int ReadLine(char* buffer, unsigned maximum);
    /// One whole line of the open stream into `line`, every byte kept (a NUL too), the line
    /// feed dropped: READLINE_LINE, READLINE_END for the text after the last line feed (which
    /// may be empty), or READLINE_FAILED with errno set and nothing recorded. Only call it
    /// while open.
    int ReadLine(std::string& line);

    /// Formatted write followed by Flush. False when no stream is open (ERR_WRITE, "File is not
    /// open!"), when the output fails (ERR_SYSTEM with errno, "Error outputting a formatted
    /// string to file!") or when the flush fails.
    bool Printf(const char* format, ...) __attribute__((format(printf, 2, 3)));
    bool VPrintf(const char* format, va_list args) __attribute__((format(printf, 2, 0)));
    /// Flushes the open stream. False when that fails (ERR_SYSTEM with errno, "Failed to flush
    /// file stream!").
    bool Flush();

private:
    FILE* stream = nullptr;   ///< null while closed
    std::string replacement;  ///< host path of the open replacement; empty when none
    std::string replacedPath; ///< the file that the replacement is to take the place of
};

/// The records of one Z.CFG file in file order, followed by those that Set or Add appended. Keys
/// are compared without regard to case and need not be unique (lookup finds the first); keys and
/// values are plain text, never interpreted.
///
/// The text format: a line is the text up to a line feed, and the text after the last line feed
/// is one more line unless it is empty. A line is trimmed of white space at both ends, then split
/// at its first space, or at its first tab when it has no space; the key loses its trailing white
/// space and the value starts at the first non-white-space character after the split. A line
/// without space and tab is a key without value; a blank line is a record with an empty key.
/// A record is written as "key value" or "key" and a line end. Files are read and written in DOS
/// text mode, so line ends on disk are CR LF and CR LF reads back as a line feed; a file written
/// by Write reads back as the same records and is written again byte for byte.
///
/// Keys and values never hold a control character (below 0x20, or 0x7F) other than a tab
/// between other characters, so no text can add or split a line: Read refuses a file whose
/// lines hold one, and Set, Add and Write refuse such a text.
class tcZCfgFile {
public:
    tcZCfgFile() = default;
    tcZCfgFile(const tcZCfgFile&) = delete;
    tcZCfgFile& operator=(const tcZCfgFile&) = delete;
    /// Releases every record and closes the stream.
    virtual ~tcZCfgFile();

    /// Releases every record (the store becomes empty) and closes the stream.
    virtual void Destroy();

    /// Replaces the content by the records of the file at `path`. Only a file that does not
    /// exist (ENOENT) gives CreateDefaults() when `createDefaults` is set, and false otherwise;
    /// the open failure stays recorded in both cases. A line longer than ZCFG_LINE_LENGTH is
    /// kept whole as one record; the empty text after a final line feed is no record.
    /// False, with the records read so far kept and the file never touched:
    /// - the file exists but cannot be opened (a write-only file, EACCES): ERR_SYSTEM with
    ///   errno, "The file '<path>' cannot be read (<reason>); it is kept as it is!";
    /// - a line cannot be read (a directory): ERR_SYSTEM with errno, "Failed to read the file
    ///   '<path>' (<reason>); it is kept as it is!";
    /// - a line holds a NUL byte or another control character: ERR_INPUT, "The file '<path>'
    ///   holds the control character 0x<hh> in line <n>; it is kept as it is!";
    /// - the file holds more lines than the store: each refused line leaves its ERR_MAXSIZE
    ///   incident from Add, followed by one ERR_MAXSIZE incident naming the file, so that
    ///   writing the store back cannot drop lines.
    bool Read(const char* path, bool createDefaults);

    /// Writes every record in order to a new file beside `path`, which then takes the place of
    /// the file at `path` in one step (keeping its permission bits; a link named `path` is
    /// replaced itself, never written through). False, with the file at `path` as it was and
    /// no new file left, when a record holds a control character (ERR_INPUT, "The Z.CFG
    /// record <n> ('<text>') cannot be written: <why>!", nothing created), when the new file
    /// cannot be created, written or put in place (ERR_SYSTEM with errno; the last incident
    /// names `path`). The store is not changed.
    bool Write(const char* path);

    /// Gives the first record whose key matches `key` (without regard to case) a copy of
    /// `value` (null for none), keeping its key and place; without a match the record is added
    /// at the end. False when it had to be added and the store is full, and when the key or
    /// value could break its line (as Add); the store is then unchanged.
    bool Set(const char* key, const char* value);

    /// Appends a record holding copies of `key` and `value` (null stays null); no check for an
    /// existing key. False, with the store unchanged, when `key` is null or it or `value`
    /// holds a control character other than a tab between other characters, or a tab in a key
    /// without value (ERR_INPUT, "The Z.CFG record '<text>' cannot be stored: <why>!"), and
    /// when the store already holds MAX_ZCFG_RECORDS records (ERR_MAXSIZE, "Exceeded the
    /// number of Z.CFG records (32)!").
    bool Add(const char* key, const char* value);

    /// Index of the first record whose key equals `key` without regard to case; -1 for no match
    /// and for a null key.
    int Find(const char* key) const;

    /// Replaces the content by the 14 built-in records ("type hmoor_huge" ... "cheatmode 1").
    /// True when all of them were added.
    bool CreateDefaults();

    /// Number of records in use, 0 to MAX_ZCFG_RECORDS.
    int GetRecordCount() const { return recordCount; }
    /// The record at `index`, or null when `index` is not in use. Borrowed until the store
    /// changes.
    const tcZCfgRecord* GetRecord(int index) const;

private:
    /// Add without the text check, for the lines of a file that Read has checked.
    bool AddRecord(const char* key, const char* value);
    /// Splits one line in place and adds it; false with an incident when it cannot be kept.
    bool AddLine(char* line, const char* path, int lineNumber, bool& refused);

    tcTextFile file;                             ///< used by Read and Write; closed between calls
    tcZCfgRecord records[MAX_ZCFG_RECORDS] = {}; ///< in use below recordCount
    int recordCount = 0;
};

#endif
